/*
 * Splits a streamed answer, a JSON array of objects arriving in arbitrary byte pieces, into whole
 * top-level objects, and turns each into at most one chunk. scan() keeps brace depth, string and
 * escape state between calls, so an object split across pieces waits in the buffer until its
 * closing brace. parseJSONObject decodes finished text into a GeminiResponse, and streamChunk
 * picks the one event that response yields. Bytes outside objects, such as the array's brackets
 * and commas, are dropped, so pieces must be fed in arrival order to the same parser.
 */
#include "llm/GeminiStreamParser.h"

#include "core/DebugLog.h"

using namespace Qt::StringLiterals;

namespace quenlith {

namespace {

const QString component = u"GeminiStreamParser"_s;

bool isJsonWhitespace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\v';
}

// Splits the decoder's "<kind> at <path>" text into labelled log lines. For example, "Type
// mismatch: expected a string at candidates[0].finishReason" logs the expected type as "a string".
void reportDecodingError(const QString& objectText, const QString& failure)
{
    if (!isDebugLoggingEnabled()) {
        return;
    }
    debugLog(u"❌", component, u"JSON decoding error"_s);
    debugLog(u"   Error: "_s + failure);
    debugLog(u"   Raw JSON that failed ("_s + QString::number(objectText.size()) + u" chars):");
    debugLog(u"   "_s + objectText);
    if (failure.startsWith(u"Type mismatch")) {
        debugLog(u"   Type mismatch: expected "_s + failure.section(u"expected "_s, 1).section(u" at "_s, 0, 0));
        debugLog(u"   Context: "_s + failure);
    } else if (failure.startsWith(u"Value not found")) {
        debugLog(u"   Value not found: "_s + failure.section(u" at "_s, 1));
        debugLog(u"   Context: "_s + failure);
    } else if (failure.startsWith(u"Key not found")) {
        debugLog(u"   Key not found: "_s + failure.section(u" at "_s, 1));
        debugLog(u"   Context: "_s + failure);
    } else if (failure.startsWith(u"Data corrupted")) {
        // Takes the text after the last " at ", because the embedded description from AnyCodable
        // may itself contain " at ".
        debugLog(u"   Data corrupted at: "_s + failure.section(u" at "_s, -1));
        debugLog(u"   Description: "_s + failure);
    } else {
        debugLog(u"   Unknown decoding error type"_s);
    }
}

} // namespace

// Returns the chunks of every object these bytes complete. A piece that ends mid-object adds
// nothing yet; its bytes stay buffered for the next call.
QList<GeminiStreamParser::StreamChunk> GeminiStreamParser::parse(QByteArrayView bytes)
{
    QList<StreamChunk> chunks;
    scan(bytes, chunks);
    return chunks;
}

void GeminiStreamParser::scan(QByteArrayView text, QList<StreamChunk>& chunks)
{
    const char* data = text.data();
    const qsizetype size = text.size();
    // Runs of ordinary string bytes are copied in one go rather than byte by byte.
    qsizetype i = 0;
    // Trace for `[{"a":"}"},`: '[' is outside and dropped, '{' raises the depth to 1, the quoted
    // '}' is string content, the last '}' brings the depth back to 0 and emits the object, and ','
    // is dropped.
    while (i < size) {
        const char c = data[i];
        const bool inside = m_braceDepth >= 1;
        // An escaped byte is taken literally, so \" does not close the string. The flag survives
        // the call when a piece ends right after the backslash.
        if (m_escaped) {
            if (inside) {
                m_objectBuffer.append(c);
            }
            m_escaped = false;
        } else if (c == '\\' && m_inString) {
            m_escaped = true;
            if (inside) {
                m_objectBuffer.append(c);
            }
        } else if (c == '"' && inside) {
            m_inString = !m_inString;
            m_objectBuffer.append(c);
        } else if (m_inString) {
            // Copies up to the next quote or backslash in one append, leaving those two bytes for
            // the next iteration to handle.
            qsizetype end = i + 1;
            while (end < size && data[end] != '"' && data[end] != '\\') {
                ++end;
            }
            if (inside) {
                m_objectBuffer.append(data + i, end - i);
            }
            i = end;
            continue;
        } else if (c == '[' || c == ']') {
            // Brackets inside an object are content; at depth zero they belong to the stream's
            // enclosing array and are dropped.
            if (inside) {
                m_objectBuffer.append(c);
            }
        } else if (c == '{') {
            // An opening brace at depth zero starts a new object in the freshly cleared buffer.
            ++m_braceDepth;
            m_objectBuffer.append(c);
        } else if (c == '}' && !inside) {
            // A stray closing brace between objects would wedge the depth below zero.
        } else if (c == '}') {
            m_objectBuffer.append(c);
            --m_braceDepth;
            if (m_braceDepth == 0 && !m_objectBuffer.isEmpty()) {
                m_inString = false;
                qsizetype begin = 0;
                qsizetype end = m_objectBuffer.size();
                while (begin < end && isJsonWhitespace(m_objectBuffer[begin])) {
                    ++begin;
                }
                while (end > begin && isJsonWhitespace(m_objectBuffer[end - 1])) {
                    --end;
                }
                if (end > begin) {
                    const QByteArray objectText = m_objectBuffer.mid(begin, end - begin);
                    // A decode failure comes back as an error chunk rather than an exception, so
                    // later objects in the same piece are still parsed. An object that yields no
                    // event is dropped.
                    if (auto chunk = parseJSONObject(objectText)) {
                        chunks.append(std::move(*chunk));
                    }
                }
                // Cleared after each object so the next one starts from an empty buffer.
                m_objectBuffer.clear();
            }
        } else if (inside) {
            m_objectBuffer.append(c);
        }
        ++i;
    }
}

std::optional<GeminiStreamParser::StreamChunk> GeminiStreamParser::parseJSONObject(const QByteArray& objectText)
{
    if (isDebugLoggingEnabled()) {
        // The count is in UTF-16 units of the decoded text, not in bytes.
        debugLog(u"📦", component,
                 u"Parsing complete JSON object ("_s + QString::number(QString::fromUtf8(objectText).size()) + u" chars)");
    }
    GeminiResponse response;
    try {
        response = GeminiResponse::fromJson(json::parse(objectText));
    } catch (const Error& e) {
        reportDecodingError(QString::fromUtf8(objectText), e.description());
        StreamChunk chunk;
        chunk.kind = StreamChunk::Kind::error;
        chunk.error = GeminiError::decodingError(e.description());
        return chunk;
    }
    return streamChunk(response);
}

// Picks one event per response, in this order: a prompt block, then usage alone when there are no
// candidates, then the first function call or text part of the first candidate, then the finish
// reason. Later candidates and any later parts are ignored.
std::optional<GeminiStreamParser::StreamChunk> GeminiStreamParser::streamChunk(const GeminiResponse& response)
{
    StreamChunk chunk;
    if (response.promptFeedback && response.promptFeedback->blockReason) {
        debugLog(u"⚠️", component, u"Content blocked: "_s + *response.promptFeedback->blockReason);
        chunk.kind = StreamChunk::Kind::error;
        chunk.error = GeminiError::contentFiltered();
        return chunk;
    }
    // With no candidates, usage alone makes a metadata chunk; otherwise nullopt, which scan drops.
    if (!response.candidates || response.candidates->isEmpty()) {
        if (response.usageMetadata) {
            chunk.kind = StreamChunk::Kind::metadata;
            chunk.usage = *response.usageMetadata;
            return chunk;
        }
        return std::nullopt;
    }
    const GeminiResponse::Candidate& candidate = response.candidates->first();
    if (candidate.content && candidate.content->parts) {
        for (const GeminiResponse::Part& part : *candidate.content->parts) {
            if (part.functionCall) {
                debugLog(u"🔧", component, u"Extracted function call: "_s + part.functionCall->name);
                if (part.thoughtSignature) {
                    debugLog(u"🧠", component, u"Found thoughtSignature for function call"_s);
                }
                chunk.kind = StreamChunk::Kind::functionCall;
                chunk.text = part.functionCall->name;
                // Rebuilds the arguments as one JSON object keyed by name; a call without
                // arguments gets an empty object.
                chunk.args = Json::object();
                for (const auto& [key, value] : part.functionCall->args) {
                    chunk.args[key.toStdString()] = value.value();
                }
                chunk.thoughtSignature = part.thoughtSignature;
                return chunk;
            }
            if (part.text) {
                if (isDebugLoggingEnabled()) {
                    // Mojibake check only: the text itself is passed on unchanged.
                    const QString& text = *part.text;
                    // Treats text as likely double-decoded when every character fits in Latin-1
                    // and re-reading those bytes as UTF-8 gives different valid text; for example,
                    // "Ã©" re-reads as "é".
                    bool latin1 = true;
                    for (const QChar ch : text) {
                        if (ch.unicode() > 0xFF) {
                            latin1 = false;
                            break;
                        }
                    }
                    if (latin1) {
                        const QByteArray bytes = text.toLatin1();
                        const QString redecoded = QString::fromUtf8(bytes);
                        if (!redecoded.contains(QChar::ReplacementCharacter) && redecoded != text) {
                            debugLog(u"⚠️", component, u"Detected double-encoded UTF-8 in response text"_s);
                        }
                    }
                }
                // A missing thought flag counts as false, so the part is plain text.
                if (part.thought.value_or(false)) {
                    debugLog(u"🧠", component, u"Extracted thought summary"_s);
                    chunk.kind = StreamChunk::Kind::thought;
                } else {
                    chunk.kind = StreamChunk::Kind::text;
                }
                chunk.text = *part.text;
                return chunk;
            }
        }
    }
    // Reached only when no part produced an event. With usage the chunk is metadata, otherwise
    // done, so done appears only for a final response without counts.
    if (candidate.finishReason) {
        debugLog(u"✅", component, u"Finish reason: "_s + *candidate.finishReason);
        if (response.usageMetadata) {
            chunk.kind = StreamChunk::Kind::metadata;
            chunk.usage = *response.usageMetadata;
        } else {
            chunk.kind = StreamChunk::Kind::done;
        }
        return chunk;
    }
    // A candidate with no usable part and no finish reason yields nothing.
    return std::nullopt;
}

} // namespace quenlith
