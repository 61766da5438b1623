/*
 * Defines the on-device summarizer's errors: modelNotReady while the model is loading or has
 * failed, and imageConversionFailed for the smoke-test image. The constructor is private, so each
 * error comes from its factory with a fixed message.
 */
#pragma once

#include "core/Error.h"

namespace quenlith {

class MLXSummarizerError : public Error {
public:
    enum class Kind { modelNotReady, imageConversionFailed };

    static MLXSummarizerError modelNotReady()
    {
        return MLXSummarizerError(Kind::modelNotReady,
                                  QStringLiteral("MLX summarizer model is not ready (still loading or failed)"));
    }
    static MLXSummarizerError imageConversionFailed()
    {
        return MLXSummarizerError(Kind::imageConversionFailed,
                                  QStringLiteral("Failed to create the smoke-test image for MLX summarization"));
    }
    Kind kind() const { return m_kind; }

private:
    MLXSummarizerError(Kind kind, QString description) : Error(std::move(description)), m_kind(kind) { }
    Kind m_kind;
};

} // namespace quenlith
