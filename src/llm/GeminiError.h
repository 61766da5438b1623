#pragma once

#include "core/Error.h"

#include <QString>

namespace quenlith {

// The failures of the cloud model client. Each kind has a fixed user-readable description;
// callers tell kinds apart with kind(). Texts never carry the API key.
class GeminiError : public Error {
public:
    enum class Kind {
        networkError,
        streamingError,
        decodingError,
        apiError,
        invalidAPIKey,
        invalidURL,
        invalidResponse,
        rateLimitExceeded,
        contentFiltered,
        timeout,
    };

    // networkError / decodingError: the underlying error's description.
    static GeminiError networkError(const QString& underlyingDescription);
    static GeminiError decodingError(const QString& underlyingDescription);
    static GeminiError streamingError(const QString& message);
    static GeminiError apiError(const QString& message, qint64 code);
    static GeminiError invalidAPIKey() { return GeminiError(Kind::invalidAPIKey); }
    static GeminiError invalidURL() { return GeminiError(Kind::invalidURL); }
    static GeminiError invalidResponse() { return GeminiError(Kind::invalidResponse); }
    static GeminiError rateLimitExceeded() { return GeminiError(Kind::rateLimitExceeded); }
    static GeminiError contentFiltered() { return GeminiError(Kind::contentFiltered); }
    static GeminiError timeout() { return GeminiError(Kind::timeout); }

    Kind kind() const { return m_kind; }
    // The carried text: the underlying description, the streaming text or the API message.
    QString message() const { return m_message; }
    // The apiError code (an HTTP status, or 0 for a request that could not be encoded).
    qint64 code() const { return m_code; }

    // Same as errorDescription().
    QString description() const override;
    QString errorDescription() const { return description(); }

private:
    explicit GeminiError(Kind kind, QString message = {}, qint64 code = 0);

    Kind m_kind;
    QString m_message;
    qint64 m_code;
};

// The streaming loop's internal signal that tools ran but no text reached the caller; it is
// caught inside the loop and never reaches a caller.
class ForceTextGenerationError : public Error {
};

} // namespace quenlith
