/*
 * Builds the cloud client's error values and turns each kind into the text a user sees. The
 * factory functions fill kind, carried text and code through the one private constructor.
 * description() prefixes the carried text for the four kinds built with one, and returns a fixed
 * sentence for the rest.
 */
#include "llm/GeminiError.h"

using namespace Qt::StringLiterals;

namespace quenlith {

GeminiError::GeminiError(Kind kind, QString message, qint64 code)
    : m_kind(kind), m_message(std::move(message)), m_code(code)
{
}

GeminiError GeminiError::networkError(const QString& underlyingDescription)
{
    return GeminiError(Kind::networkError, underlyingDescription);
}

GeminiError GeminiError::decodingError(const QString& underlyingDescription)
{
    return GeminiError(Kind::decodingError, underlyingDescription);
}

GeminiError GeminiError::streamingError(const QString& message)
{
    return GeminiError(Kind::streamingError, message);
}

GeminiError GeminiError::apiError(const QString& message, qint64 code)
{
    return GeminiError(Kind::apiError, message, code);
}

QString GeminiError::description() const
{
    switch (m_kind) {
    // Text-carrying kinds only add a label. For example, networkError("connection refused") reads
    // "Network error: connection refused".
    case Kind::networkError: return u"Network error: "_s + m_message;
    case Kind::streamingError: return u"Streaming error: "_s + m_message;
    case Kind::decodingError: return u"Failed to decode response: "_s + m_message;
    // The code goes in parentheses before the message, so code 429 with message "quota" gives "API
    // error (429): quota".
    case Kind::apiError: return u"API error ("_s + QString::number(m_code) + u"): " + m_message;
    case Kind::invalidAPIKey: return QStringLiteral("Invalid Gemini API key. Please check your configuration.");
    case Kind::invalidURL: return QStringLiteral("Invalid API URL configuration.");
    case Kind::invalidResponse: return QStringLiteral("Invalid response from Gemini API.");
    case Kind::rateLimitExceeded: return QStringLiteral("Rate limit exceeded. Please try again later.");
    case Kind::contentFiltered: return QStringLiteral("Content was filtered by safety settings.");
    case Kind::timeout: return QStringLiteral("Request timed out.");
    }
    // Reached only when m_kind holds a value outside the enumerators, since every listed case
    // returns; the result is then an empty string.
    return {};
}

} // namespace quenlith
