/*
 * Turns the optional details of an activity entry into the JSON object of one log line, and fills
 * the chat fields from an invocation context or a chat event. The file-local put writes a key only
 * when its field is set, and picks the conversion through the toJsonValue overloads, so an absent
 * field is missing from the object rather than null. applyInvocationContext and chatEvent set the
 * origin, session and mode fields that jsonObject writes later. jsonObject leaves the long texts
 * out unless verbose is on, and it has no line for memoryMetadata.
 */
#include "timeline/ExtendedActivityData.h"

#include "core/Characters.h"

#include <QCryptographicHash>

namespace quenlith {

namespace {

// There is one overload per field type, and put chooses among them by the optional's value type;
// qint64 is passed on as std::int64_t.
Json toJsonValue(const QString& value) { return json::toJson(value); }
Json toJsonValue(const QStringList& value) { return json::toJson(value); }
Json toJsonValue(double value) { return value; }
Json toJsonValue(qint64 value) { return std::int64_t(value); }
Json toJsonValue(bool value) { return value; }
Json toJsonValue(const Json& value) { return value; }

// Each name becomes a key holding its count, and QMap walks the names in key order.
Json toJsonValue(const QMap<QString, qint64>& counts)
{
    Json object = Json::object();
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        object[it.key().toStdString()] = std::int64_t(it.value());
    }
    return object;
}

// An absent optional adds no key at all; a present one replaces any earlier value under the same
// key.
template <typename T>
void put(Json& object, const char* key, const std::optional<T>& value)
{
    if (value) {
        object[key] = toJsonValue(*value);
    }
}

} // namespace

QString sha256Hex(const QString& text)
{
    // The hash covers the UTF-8 encoding of the text; toHex emits two characters for each of the
    // 32 digest bytes.
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

void ExtendedActivityData::applyInvocationContext(const std::optional<ActivityInvocationContext>& context)
{
    if (!context) {
        return;
    }
    // The origin is set even without a chat session; in that case the session id and mode keep
    // whatever they held before.
    invocationOrigin = toRaw(context->origin);
    if (!context->chatSessionID) {
        return;
    }
    chatSessionId = uuidString(*context->chatSessionID);
    // The mode follows the origin: manual chat and notification replies give "manual", voice
    // queries give "voice", and an automatic agent clears any mode set earlier.
    switch (context->origin) {
    case ActivityInvocationOrigin::manualChat:
    case ActivityInvocationOrigin::notificationReply:
        chatMode = QStringLiteral("manual");
        break;
    case ActivityInvocationOrigin::voiceQuery:
        chatMode = QStringLiteral("voice");
        break;
    case ActivityInvocationOrigin::automaticAgent:
        chatMode.reset();
        break;
    }
}

// Unlike applyInvocationContext, the mode here comes from isManual alone, so origin voiceQuery
// with isManual true still gives "manual".
ExtendedActivityData ExtendedActivityData::chatEvent(const QUuid& sessionId, ActivityInvocationOrigin origin, bool isManual,
                                                     ActivityLogChatEventKind kind, std::optional<ActivityChatMessageRole> role,
                                                     const std::optional<QString>& text)
{
    ExtendedActivityData data;
    data.chatSessionId = uuidString(sessionId);
    data.invocationOrigin = toRaw(origin);
    data.chatMode = isManual ? QStringLiteral("manual") : QStringLiteral("voice");
    data.chatEventKind = toRaw(kind);
    if (role) {
        data.chatMessageRole = toRaw(*role);
    }
    // Text, hash and character count are set together, and without text none of the three appear;
    // an empty text is still present and gets a hash.
    if (text) {
        data.chatMessageText = *text;
        data.chatMessageHash = sha256Hex(*text);
        data.chatMessageCharCount = Characters::count(*text);
    }
    return data;
}

// Verbose controls memoryContent, toolResult, fullResponse, the recalledMemories list and the
// thought texts; the other set fields are written either way.
Json ExtendedActivityData::jsonObject(bool verbose) const
{
    Json object = Json::object();
    put(object, "memoryId", memoryId);
    if (verbose) {
        put(object, "memoryContent", memoryContent);
    }
    put(object, "memoryTags", memoryTags);
    put(object, "memoryImportance", memoryImportance);
    put(object, "contextItemCount", contextItemCount);
    put(object, "contextSummary", contextSummary);
    put(object, "agentId", agentId);
    put(object, "triggerReason", triggerReason);
    put(object, "timelineEntryTypes", timelineEntryTypes);
    put(object, "toolName", toolName);
    put(object, "toolArguments", toolArguments);
    if (verbose) {
        put(object, "toolResult", toolResult);
    }
    put(object, "toolDuration", toolDuration);
    // The full response and its length exclude each other. With verbose on and fullResponse set,
    // only the text is written. Otherwise responseCharCount is written if it is set.
    const bool writesFullResponse = verbose && fullResponse;
    if (writesFullResponse) {
        put(object, "fullResponse", fullResponse);
    }
    // An empty thoughts list writes nothing; with verbose off, three thoughts become {"count": 3}.
    if (thoughts && !thoughts->isEmpty()) {
        object["thoughts"] = verbose ? toJsonValue(*thoughts) : Json {{"count", std::int64_t(thoughts->size())}};
    }
    if (!writesFullResponse) {
        put(object, "responseCharCount", responseCharCount);
    }
    // An explicit count wins over the list size, so recalledMemoryCount 7 with 2 listed memories
    // writes 7.
    if (recalledMemoryCount) {
        object["recalledMemoryCount"] = std::int64_t(*recalledMemoryCount);
    } else if (recalledMemories) {
        object["recalledMemoryCount"] = std::int64_t(recalledMemories->size());
    }
    // Each listed memory writes its id, preview, tags and importance; createdAt is not written.
    if (verbose && recalledMemories) {
        Json list = Json::array();
        for (const RecalledMemorySummary& memory : *recalledMemories) {
            list.push_back(Json {{"id", json::toJson(memory.id)},
                                 {"preview", json::toJson(memory.contentPreview)},
                                 {"tags", json::toJson(memory.tags)},
                                 {"importance", memory.importance}});
        }
        object["recalledMemories"] = std::move(list);
    }
    put(object, "recallQuery", recallQuery);
    put(object, "triggerOutcome", triggerOutcome);
    // Two keys differ from their field names: selectedPersona is written as "persona" and
    // patternImportance as "importance".
    put(object, "persona", selectedPersona);
    put(object, "activityType", activityType);
    put(object, "importance", patternImportance);
    put(object, "thresholdsPassed", thresholdsPassed);
    put(object, "llmProvider", llmProvider);
    put(object, "llmModel", llmModel);
    put(object, "llmEndpoint", llmEndpoint);
    put(object, "llmIteration", llmIteration);
    put(object, "llmUsedCachedContent", llmUsedCachedContent);
    put(object, "llmPromptTokenCount", llmPromptTokenCount);
    put(object, "llmCachedContentTokenCount", llmCachedContentTokenCount);
    put(object, "llmCandidatesTokenCount", llmCandidatesTokenCount);
    put(object, "llmToolUsePromptTokenCount", llmToolUsePromptTokenCount);
    put(object, "llmThoughtsTokenCount", llmThoughtsTokenCount);
    put(object, "llmTotalTokenCount", llmTotalTokenCount);
    put(object, "tokenEstimate", tokenEstimate);
    put(object, "chatSessionId", chatSessionId);
    put(object, "invocationOrigin", invocationOrigin);
    put(object, "chatMode", chatMode);
    put(object, "chatEventKind", chatEventKind);
    put(object, "chatMessageRole", chatMessageRole);
    // The chat message text is written whether or not verbose is on.
    put(object, "chatMessageText", chatMessageText);
    put(object, "chatMessageHash", chatMessageHash);
    put(object, "chatMessageCharCount", chatMessageCharCount);
    return object;
}

} // namespace quenlith
