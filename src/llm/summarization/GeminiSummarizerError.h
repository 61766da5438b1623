/*
 * Defines the error the cloud summarizer throws when a screenshot cannot be encoded as JPEG. The
 * constructor is private, so the factory is the only way to build one, and its kind and message
 * always match.
 */
#pragma once

#include "core/Error.h"

namespace quenlith {

class GeminiSummarizerError : public Error {
public:
    enum class Kind { imageConversionFailed };

    static GeminiSummarizerError imageConversionFailed()
    {
        return GeminiSummarizerError(Kind::imageConversionFailed,
                                     QStringLiteral("Failed to convert screenshot image to JPEG format"));
    }
    Kind kind() const { return m_kind; }

private:
    GeminiSummarizerError(Kind kind, QString description) : Error(std::move(description)), m_kind(kind) { }
    Kind m_kind;
};

} // namespace quenlith
