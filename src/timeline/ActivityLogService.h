#pragma once

#include "core/Clock.h"
#include "timeline/ActivityChatSession.h"
#include "timeline/ActivityInvocationContext.h"
#include "timeline/ActivityLLMUsage.h"
#include "timeline/ActivityLogChatEventKind.h"
#include "timeline/ActivityLogEntry.h"
#include "timeline/ExtendedActivityData.h"
#include "timeline/RecalledMemorySummary.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace quenlith {

class ActivityLogWriter;

// The program's running account of what it does: every visible step of every subsystem is
// appended here (main thread). It keeps the newest 1000 entries in memory for the views and
// hands every entry to the day-file writer. Logging never fails to its caller.
class ActivityLogService : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype maxEntries = 1000;

    // The one feed of the process, created on first use with the shared writer.
    static ActivityLogService& shared();

    explicit ActivityLogService(ActivityLogWriter& writer, std::shared_ptr<Clock> clock = Clock::system(),
                                QObject* parent = nullptr);

    // Oldest first, newest last; at most 1000.
    const QList<ActivityLogEntry>& entries() const { return m_entries; }
    ActivityLogWriter& jsonWriter() const { return m_writer; }

    void log(ActivityLogEntry::EntryType type, const QString& message, const std::optional<QString>& details = std::nullopt,
             const std::optional<QUuid>& associatedTimelineObjectId = std::nullopt);
    void log(ActivityLogEntry::EntryType type, const QString& message, const std::optional<QString>& details,
             const std::optional<QUuid>& associatedTimelineObjectId, const ExtendedActivityData& extendedData);

    // `memories` in the order of the recall (see RecalledMemorySummary::fromMemory).
    void logMemoryRecall(const QString& query, const QList<RecalledMemorySummary>& memories,
                         const std::optional<ActivityInvocationContext>& invocationContext = std::nullopt);
    void logThought(const QString& thought, const std::optional<ActivityInvocationContext>& invocationContext = std::nullopt);
    void logChatResponseFailed(const ActivityChatSession& session, const QString& errorDescription);
    void logChatEvent(ActivityLogChatEventKind kind, const ActivityChatSession& session,
                      std::optional<ActivityChatMessageRole> role, const std::optional<QString>& text);
    // Empties the list; the day files stay as they are.
    void clearEntries();

    // The details line of a model-usage entry.
    static QString llmUsageDetails(const QString& model, const QString& endpoint, bool usedCachedContent,
                                   const ActivityLLMUsage& usage);

Q_SIGNALS:
    // The list changed: once for an append, once more when the oldest entries were dropped.
    void entriesChanged();

private:
    void append(ActivityLogEntry entry);

    ActivityLogWriter& m_writer;
    std::shared_ptr<Clock> m_clock;
    QList<ActivityLogEntry> m_entries;
};

} // namespace quenlith
