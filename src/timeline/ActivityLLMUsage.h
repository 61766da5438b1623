#pragma once

#include <QtGlobal>

#include <optional>

namespace quenlith {

// The token usage a model service reported with one response; any count may be missing.
struct ActivityLLMUsage {
    std::optional<qint64> promptTokenCount;
    std::optional<qint64> cachedContentTokenCount;
    std::optional<qint64> candidatesTokenCount;
    std::optional<qint64> toolUsePromptTokenCount;
    std::optional<qint64> thoughtsTokenCount;
    std::optional<qint64> totalTokenCount;
};

} // namespace quenlith
