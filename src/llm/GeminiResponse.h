#pragma once

#include "llm/AnyCodable.h"
#include "timeline/ActivityLLMUsage.h"

#include <QList>
#include <QString>

#include <array>
#include <map>
#include <optional>

namespace quenlith {

// One JSON object of a cloud model answer (the non-streamed answer, or one element of the
// streamed array). Keys are the field names exactly; unknown keys are ignored. fromJson
// throws JsonError naming the kind of failure and the path; toJson leaves absent fields out.
struct GeminiResponse {
    using Arguments = std::map<QString, AnyCodable>;

    struct FunctionCall {
        QString name;
        Arguments args;
    };
    struct FunctionResponse {
        QString name;
        Arguments response;
    };
    struct Part {
        std::optional<QString> text;
        std::optional<FunctionCall> functionCall;
        std::optional<FunctionResponse> functionResponse;
        std::optional<QString> thoughtSignature;
        std::optional<bool> thought;
    };
    struct Content {
        std::optional<QString> role;
        std::optional<QList<Part>> parts;
    };
    struct SafetyRating {
        QString category;
        QString probability;
    };
    struct Citation {
        std::optional<qint64> startIndex;
        std::optional<qint64> endIndex;
        std::optional<QString> uri;
        std::optional<QString> license;
    };
    struct CitationMetadata {
        std::optional<QList<Citation>> citations;
    };
    struct Candidate {
        std::optional<Content> content;
        std::optional<QString> finishReason;
        std::optional<QList<SafetyRating>> safetyRatings;
        std::optional<CitationMetadata> citationMetadata;
    };
    struct PromptFeedback {
        std::optional<QList<SafetyRating>> safetyRatings;
        std::optional<QString> blockReason;
    };
    // The six token counts, the same record the activity feed reports.
    using UsageMetadata = ActivityLLMUsage;
    using UsageCount = std::optional<qint64> UsageMetadata::*;
    // Each count with its JSON key, in the record's order.
    static const std::array<std::pair<const char*, UsageCount>, 6>& usageFields();

    std::optional<QList<Candidate>> candidates;
    std::optional<PromptFeedback> promptFeedback;
    std::optional<UsageMetadata> usageMetadata;

    static GeminiResponse fromJson(const Json& json);
    Json toJson() const;
    static UsageMetadata usageFromJson(const Json& json);
    static Json usageToJson(const UsageMetadata& usage);
};

} // namespace quenlith
