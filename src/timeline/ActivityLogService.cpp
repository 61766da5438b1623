#include "timeline/ActivityLogService.h"

#include "core/Characters.h"
#include "core/DebugLog.h"
#include "timeline/ActivityLogWriter.h"

namespace quenlith {

ActivityLogService& ActivityLogService::shared()
{
    static ActivityLogService* instance = new ActivityLogService(ActivityLogWriter::shared());
    return *instance;
}

ActivityLogService::ActivityLogService(ActivityLogWriter& writer, std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent), m_writer(writer), m_clock(std::move(clock))
{
    debugLog(QStringLiteral("📋 ActivityLogService: Initialized"));
    debugLog(QStringLiteral("📋 ActivityLogService: JSON log path: ") + m_writer.currentLogFilePath());
}

void ActivityLogService::log(ActivityLogEntry::EntryType type, const QString& message, const std::optional<QString>& details,
                             const std::optional<QUuid>& associatedTimelineObjectId)
{
    append({QUuid::createUuid(), m_clock->now(), type, message, details, associatedTimelineObjectId, std::nullopt});
}

void ActivityLogService::log(ActivityLogEntry::EntryType type, const QString& message, const std::optional<QString>& details,
                             const std::optional<QUuid>& associatedTimelineObjectId, const ExtendedActivityData& extendedData)
{
    append({QUuid::createUuid(), m_clock->now(), type, message, details, associatedTimelineObjectId, extendedData});
}

void ActivityLogService::append(ActivityLogEntry entry)
{
    m_entries.append(entry);
    Q_EMIT entriesChanged();
    // Every entry reaches the day file, also one that the trimming drops at once.
    m_writer.write(entry);
    if (m_entries.size() > maxEntries) {
        m_entries.remove(0, m_entries.size() - maxEntries);
        Q_EMIT entriesChanged();
    }
    if (!isDebugLoggingEnabled()) {
        return;
    }
    debugLog(ActivityLogEntry::icon(entry.type) + QStringLiteral(" ActivityLog: ") + entry.message);
    if (entry.details) {
        debugLog(QStringLiteral("   Details: ") + *entry.details);
    }
    if (entry.extendedData && entry.extendedData->memoryId) {
        debugLog(QStringLiteral("   Memory ID: ") + *entry.extendedData->memoryId);
    }
    if (entry.extendedData && entry.extendedData->toolName) {
        debugLog(QStringLiteral("   Tool: ") + *entry.extendedData->toolName);
    }
}

void ActivityLogService::logMemoryRecall(const QString& query, const QList<RecalledMemorySummary>& memories,
                                         const std::optional<ActivityInvocationContext>& invocationContext)
{
    ExtendedActivityData data;
    if (!memories.isEmpty()) {
        data.recalledMemories = memories;
    }
    data.recalledMemoryCount = memories.size();
    data.recallQuery = query;
    data.applyInvocationContext(invocationContext);
    log(ActivityLogEntry::EntryType::memoryRecall,
        QStringLiteral("Recalled ") + QString::number(memories.size()) + QStringLiteral(" memories for: \"") + query + u'"',
        std::nullopt, std::nullopt, data);
}

void ActivityLogService::logThought(const QString& thought, const std::optional<ActivityInvocationContext>& invocationContext)
{
    const QString message = QStringLiteral("Thinking...");
    if (!invocationContext) {
        log(ActivityLogEntry::EntryType::aiThought, message, thought);
        return;
    }
    ExtendedActivityData data;
    data.applyInvocationContext(invocationContext);
    log(ActivityLogEntry::EntryType::aiThought, message, thought, std::nullopt, data);
}

void ActivityLogService::logChatResponseFailed(const ActivityChatSession& session, const QString& errorDescription)
{
    ExtendedActivityData data;
    data.chatSessionId = uuidString(session.id);
    data.invocationOrigin = toRaw(session.invocationOrigin);
    data.chatMode = session.isManual ? QStringLiteral("manual") : QStringLiteral("voice");
    data.chatEventKind = toRaw(ActivityLogChatEventKind::responseFailed);
    log(ActivityLogEntry::EntryType::error, QStringLiteral("Chat response failed"), errorDescription, std::nullopt, data);
}

void ActivityLogService::logChatEvent(ActivityLogChatEventKind kind, const ActivityChatSession& session,
                                      std::optional<ActivityChatMessageRole> role, const std::optional<QString>& text)
{
    debugLog(QStringLiteral("💬 ActivityLogService: logChatEvent(") + toRaw(kind) + QStringLiteral(") for session ")
             + uuidString(session.id));
    QString message;
    switch (kind) {
    case ActivityLogChatEventKind::userMessageSent: message = QStringLiteral("User message sent"); break;
    case ActivityLogChatEventKind::assistantReplyReceived: message = QStringLiteral("Assistant reply received"); break;
    case ActivityLogChatEventKind::responseFailed: message = QStringLiteral("Chat response failed"); break;
    }
    log(ActivityLogEntry::EntryType::chatEvent, message, std::nullopt, std::nullopt,
        ExtendedActivityData::chatEvent(session.id, session.invocationOrigin, session.isManual, kind, role, text));
}

void ActivityLogService::clearEntries()
{
    m_entries.clear();
    Q_EMIT entriesChanged();
    debugLog(QStringLiteral("📋 ActivityLogService: Cleared all entries"));
}

QString ActivityLogService::llmUsageDetails(const QString& model, const QString& endpoint, bool usedCachedContent,
                                            const ActivityLLMUsage& usage)
{
    QStringList parts {
        QStringLiteral("model: ") + model,
        QStringLiteral("endpoint: ") + endpoint,
        QStringLiteral("usedCachedContent: ") + (usedCachedContent ? QStringLiteral("true") : QStringLiteral("false")),
        QStringLiteral("prompt: ") + QString::number(usage.promptTokenCount.value_or(0)),
    };
    const std::pair<const char16_t*, const std::optional<qint64>*> optionalCounts[] = {
        {u"cached: ", &usage.cachedContentTokenCount},
        {u"output: ", &usage.candidatesTokenCount},
        {u"toolUse: ", &usage.toolUsePromptTokenCount},
        {u"thoughts: ", &usage.thoughtsTokenCount},
        {u"total: ", &usage.totalTokenCount},
    };
    for (const auto& [label, count] : optionalCounts) {
        if (*count) {
            parts << QString::fromUtf16(label) + QString::number(**count);
        }
    }
    return parts.join(QStringLiteral(" | "));
}

} // namespace quenlith
