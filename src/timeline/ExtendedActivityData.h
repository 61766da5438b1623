#pragma once

#include "core/Json.h"
#include "timeline/ActivityChatSession.h"
#include "timeline/ActivityInvocationContext.h"
#include "timeline/ActivityLogChatEventKind.h"
#include "timeline/RecalledMemorySummary.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace quenlith {

// The structured details of an activity entry. Every field is optional and absent unless the
// caller sets it; callers fill only what applies to their entry.
struct ExtendedActivityData {
    std::optional<QString> memoryId;
    std::optional<QString> memoryContent;
    std::optional<QStringList> memoryTags;
    std::optional<double> memoryImportance;
    // A JSON object; never written to the day file.
    std::optional<Json> memoryMetadata;
    std::optional<qint64> contextItemCount;
    std::optional<QString> contextSummary;
    std::optional<QString> agentId;
    std::optional<QString> triggerReason;
    std::optional<QMap<QString, qint64>> timelineEntryTypes;
    std::optional<QString> toolName;
    // A JSON object: the arguments of a model's function call.
    std::optional<Json> toolArguments;
    std::optional<QString> toolResult;
    // Seconds.
    std::optional<double> toolDuration;
    std::optional<QString> fullResponse;
    std::optional<QStringList> thoughts;
    std::optional<qint64> responseCharCount;
    std::optional<QList<RecalledMemorySummary>> recalledMemories;
    std::optional<qint64> recalledMemoryCount;
    std::optional<QString> recallQuery;
    std::optional<QString> triggerOutcome;
    std::optional<QString> selectedPersona;
    std::optional<QString> activityType;
    std::optional<double> patternImportance;
    std::optional<bool> thresholdsPassed;
    std::optional<QString> llmProvider;
    std::optional<QString> llmModel;
    std::optional<QString> llmEndpoint;
    std::optional<qint64> llmIteration;
    std::optional<bool> llmUsedCachedContent;
    std::optional<qint64> llmPromptTokenCount;
    std::optional<qint64> llmCachedContentTokenCount;
    std::optional<qint64> llmCandidatesTokenCount;
    std::optional<qint64> llmToolUsePromptTokenCount;
    std::optional<qint64> llmThoughtsTokenCount;
    std::optional<qint64> llmTotalTokenCount;
    std::optional<qint64> tokenEstimate;
    // Upper-case UUID text.
    std::optional<QString> chatSessionId;
    std::optional<QString> invocationOrigin;
    // "manual" or "voice".
    std::optional<QString> chatMode;
    std::optional<QString> chatEventKind;
    std::optional<QString> chatMessageRole;
    std::optional<QString> chatMessageText;
    // SHA-256 of the text's UTF-8 bytes, 64 lower-case hexadecimal digits.
    std::optional<QString> chatMessageHash;
    // In characters (grapheme clusters).
    std::optional<qint64> chatMessageCharCount;

    // Sets the origin, and with a chat session its id and mode; nothing without a context.
    void applyInvocationContext(const std::optional<ActivityInvocationContext>& context);

    static ExtendedActivityData chatEvent(const QUuid& sessionId, ActivityInvocationOrigin origin, bool isManual,
                                          ActivityLogChatEventKind kind, std::optional<ActivityChatMessageRole> role,
                                          const std::optional<QString>& text);

    // The record as the day file writes it. With `verbose` off the long texts are left out.
    Json jsonObject(bool verbose) const;

    bool operator==(const ExtendedActivityData&) const = default;
};

// SHA-256 of the text's UTF-8 bytes as 64 lower-case hexadecimal digits.
QString sha256Hex(const QString& text);

} // namespace quenlith
