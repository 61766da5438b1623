#pragma once

#include "llm/GeminiError.h"
#include "llm/GeminiResponse.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace quenlith {

// Splits a streamed generation body (one JSON array of response objects, arriving in pieces
// cut anywhere: inside strings, inside UTF-8 sequences) into chunks, one per completed
// object. Linear in the input: each byte is scanned once. Never throws.
class GeminiStreamParser {
public:
    struct StreamChunk {
        enum class Kind { text, thought, functionCall, metadata, error, done };
        Kind kind = Kind::done;
        // text / thought: the part's text; functionCall: the function name.
        QString text;
        // functionCall: the arguments object (plain JSON values, nulls kept).
        Json args;
        std::optional<QString> thoughtSignature;
        GeminiResponse::UsageMetadata usage;
        std::optional<GeminiError> error;
    };

    GeminiStreamParser() = default;

    QList<StreamChunk> parse(QByteArrayView bytes);

    // One complete object's text to its chunk, if any.
    static std::optional<StreamChunk> parseJSONObject(const QByteArray& objectText);
    static std::optional<StreamChunk> streamChunk(const GeminiResponse& response);

private:
    void scan(QByteArrayView text, QList<StreamChunk>& chunks);

    // The scan works on bytes: every structural character is ASCII, and no byte of a
    // multi-byte UTF-8 sequence is, so a piece may end anywhere. An object's bytes are
    // decoded (invalid sequences replaced) only once its closing brace has arrived.
    QByteArray m_objectBuffer;
    qint64 m_braceDepth = 0;
    bool m_inString = false;
    bool m_escaped = false;
};

} // namespace quenlith
