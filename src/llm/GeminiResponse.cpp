/*
 * Converts between the JSON objects of a cloud model answer and the GeminiResponse structs, in
 * both directions. Decoding runs through a Decoder whose readers call one another through
 * member-function pointers; each checks the JSON type and descends into nested fields. While a
 * field is read, a Scope adds a path segment, so a failure names its place, e.g. "Key not found at
 * candidates[0].content.parts[1].functionCall.name". Encoding goes through put(), which writes a
 * key only for a set optional. The usage counts use one key table for both directions.
 */
#include "llm/GeminiResponse.h"

#include <string>

namespace quenlith {

namespace {

// Decoding with the failing path in the error text ("candidates[0].content.parts[1].text").
class Decoder {
public:
    // An absent key and an explicit null both give nullopt, so a field sent as null decodes the
    // same as one left out. Only a present value is read, with its key on the path.
    template <typename T>
    std::optional<T> optional(const Json& object, const char* key, T (Decoder::*read)(const Json&))
    {
        const auto it = object.find(key);
        if (it == object.end() || it->is_null()) {
            return std::nullopt;
        }
        Scope scope(*this, std::string(".") + key);
        return (this->*read)(*it);
    }

    // The scope opens before the checks so the missing key's own name ends the failure path.
    // Absence ("Key not found") and null ("Value not found") are reported apart.
    template <typename T>
    T required(const Json& object, const char* key, T (Decoder::*read)(const Json&))
    {
        const auto it = object.find(key);
        Scope scope(*this, std::string(".") + key);
        if (it == object.end()) {
            fail("Key not found");
        }
        if (it->is_null()) {
            fail("Value not found");
        }
        return (this->*read)(*it);
    }

    // Each element is read under its index segment, so the first bad element stops decoding and
    // names its position. An empty array gives an empty list.
    template <typename T>
    QList<T> list(const Json& value, T (Decoder::*read)(const Json&))
    {
        if (!value.is_array()) {
            fail("Type mismatch: expected an array");
        }
        QList<T> result;
        for (size_t i = 0; i < value.size(); ++i) {
            Scope scope(*this, "[" + std::to_string(i) + "]");
            result.append((this->*read)(value[i]));
        }
        return result;
    }

    QString text(const Json& value)
    {
        if (!value.is_string()) {
            fail("Type mismatch: expected a string");
        }
        // Converts the UTF-8 bytes with their explicit length, so embedded zero bytes are kept
        // rather than ending the text.
        const auto& s = value.get_ref<const std::string&>();
        return QString::fromUtf8(s.data(), qsizetype(s.size()));
    }
    bool boolean(const Json& value)
    {
        if (!value.is_boolean()) {
            fail("Type mismatch: expected a Boolean");
        }
        return value.get<bool>();
    }
    qint64 integer(const Json& value)
    {
        // The library's integer test also holds for unsigned values, so those are excluded here
        // and range-checked below.
        if (value.is_number_integer() && !value.is_number_unsigned()) {
            return value.get<std::int64_t>();
        }
        // Unsigned values up to INT64_MAX are accepted; 2^63 or any floating-point value falls
        // through to the failure.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() <= std::uint64_t(INT64_MAX)) {
            return qint64(value.get<std::uint64_t>());
        }
        fail("Type mismatch: expected a 64-bit integer");
    }
    // Only validates. Each structured reader calls it first, so a non-object fails at its own path
    // before any key lookup.
    void object(const Json& value)
    {
        if (!value.is_object()) {
            fail("Type mismatch: expected an object");
        }
    }
    // Each key of the object becomes one entry, held in a std::map and so ordered by key. A value
    // AnyCodable rejects turns its JsonError into a "Data corrupted" failure at that key's path.
    GeminiResponse::Arguments arguments(const Json& value)
    {
        object(value);
        GeminiResponse::Arguments result;
        for (auto it = value.begin(); it != value.end(); ++it) {
            Scope scope(*this, "." + it.key());
            try {
                result.emplace(QString::fromStdString(it.key()), AnyCodable::fromJson(it.value()));
            } catch (const JsonError& e) {
                fail("Data corrupted: " + e.description().toStdString());
            }
        }
        return result;
    }

    // Both name and args must be present and non-null, so a call without arguments must still
    // carry an empty args object.
    GeminiResponse::FunctionCall functionCall(const Json& value)
    {
        object(value);
        return {required(value, "name", &Decoder::text), required(value, "args", &Decoder::arguments)};
    }
    GeminiResponse::FunctionResponse functionResponse(const Json& value)
    {
        object(value);
        return {required(value, "name", &Decoder::text), required(value, "response", &Decoder::arguments)};
    }
    // All five fields are optional, so an empty object decodes to a part with nothing set.
    GeminiResponse::Part part(const Json& value)
    {
        object(value);
        GeminiResponse::Part p;
        p.text = optional(value, "text", &Decoder::text);
        p.functionCall = optional(value, "functionCall", &Decoder::functionCall);
        p.functionResponse = optional(value, "functionResponse", &Decoder::functionResponse);
        p.thoughtSignature = optional(value, "thoughtSignature", &Decoder::text);
        p.thought = optional(value, "thought", &Decoder::boolean);
        return p;
    }
    QList<GeminiResponse::Part> parts(const Json& value) { return list(value, &Decoder::part); }
    GeminiResponse::Content content(const Json& value)
    {
        object(value);
        return {optional(value, "role", &Decoder::text), optional(value, "parts", &Decoder::parts)};
    }
    GeminiResponse::SafetyRating safetyRating(const Json& value)
    {
        object(value);
        // Unlike most fields, both strings are required; a rating missing either one fails the
        // whole response.
        return {required(value, "category", &Decoder::text), required(value, "probability", &Decoder::text)};
    }
    QList<GeminiResponse::SafetyRating> safetyRatings(const Json& value) { return list(value, &Decoder::safetyRating); }
    GeminiResponse::Citation citation(const Json& value)
    {
        object(value);
        return {optional(value, "startIndex", &Decoder::integer), optional(value, "endIndex", &Decoder::integer),
                optional(value, "uri", &Decoder::text), optional(value, "license", &Decoder::text)};
    }
    QList<GeminiResponse::Citation> citations(const Json& value) { return list(value, &Decoder::citation); }
    GeminiResponse::CitationMetadata citationMetadata(const Json& value)
    {
        object(value);
        return {optional(value, "citations", &Decoder::citations)};
    }
    GeminiResponse::Candidate candidate(const Json& value)
    {
        object(value);
        GeminiResponse::Candidate c;
        c.content = optional(value, "content", &Decoder::content);
        c.finishReason = optional(value, "finishReason", &Decoder::text);
        c.safetyRatings = optional(value, "safetyRatings", &Decoder::safetyRatings);
        c.citationMetadata = optional(value, "citationMetadata", &Decoder::citationMetadata);
        return c;
    }
    QList<GeminiResponse::Candidate> candidates(const Json& value) { return list(value, &Decoder::candidate); }
    GeminiResponse::PromptFeedback promptFeedback(const Json& value)
    {
        object(value);
        return {optional(value, "safetyRatings", &Decoder::safetyRatings), optional(value, "blockReason", &Decoder::text)};
    }
    // Reads the counts through the shared key table, so decoding and usageToJson use the same
    // keys; any count may be absent.
    GeminiResponse::UsageMetadata usage(const Json& value)
    {
        object(value);
        GeminiResponse::UsageMetadata u;
        for (const auto& [key, field] : GeminiResponse::usageFields()) {
            u.*field = optional(value, key, &Decoder::integer);
        }
        return u;
    }
    // Only the three named keys are looked up, which is why unknown top-level keys pass without
    // error.
    GeminiResponse response(const Json& value)
    {
        object(value);
        GeminiResponse r;
        r.candidates = optional(value, "candidates", &Decoder::candidates);
        r.promptFeedback = optional(value, "promptFeedback", &Decoder::promptFeedback);
        r.usageMetadata = optional(value, "usageMetadata", &Decoder::usage);
        return r;
    }

private:
    // Records the path length on entry and truncates back to it on exit. The destructor also runs
    // while a failure unwinds, so sibling fields never see a stale segment.
    struct Scope {
        Scope(Decoder& d, std::string segment) : decoder(d), size(d.m_path.size()) { d.m_path += segment; }
        ~Scope() { decoder.m_path.resize(size); }
        Decoder& decoder;
        size_t size;
    };

    [[noreturn]] void fail(const std::string& kind)
    {
        // Drops the leading dot of a top-level key, so ".candidates[0]" reads "candidates[0]". A
        // failure before any segment, such as a root that is not an object, reports "(root)".
        const std::string path = m_path.empty() ? std::string("(root)") : m_path.substr(m_path[0] == '.' ? 1 : 0);
        throw JsonError(QString::fromStdString(kind + " at " + path));
    }

    std::string m_path;
};

// An unset optional leaves the key out instead of writing null, which keeps the shape fromJson
// accepted.
template <typename T, typename F>
void put(Json& object, const char* key, const std::optional<T>& value, F convert)
{
    if (value) {
        object[key] = convert(*value);
    }
}

Json text(const QString& value)
{
    // toStdString yields UTF-8, matching how text() decodes strings.
    return value.toStdString();
}

Json arguments(const GeminiResponse::Arguments& args)
{
    Json result = Json::object();
    for (const auto& [key, value] : args) {
        result[key.toStdString()] = value.toJson();
    }
    return result;
}

Json ratings(const QList<GeminiResponse::SafetyRating>& list)
{
    Json result = Json::array();
    for (const auto& r : list) {
        // Both keys are written unconditionally because category and probability are plain
        // strings, mirroring their required status when decoding.
        result.push_back({{"category", text(r.category)}, {"probability", text(r.probability)}});
    }
    return result;
}

Json partJson(const GeminiResponse::Part& p)
{
    Json result = Json::object();
    put(result, "text", p.text, text);
    put(result, "functionCall", p.functionCall, [](const auto& c) {
        return Json {{"name", text(c.name)}, {"args", arguments(c.args)}};
    });
    put(result, "functionResponse", p.functionResponse, [](const auto& r) {
        return Json {{"name", text(r.name)}, {"response", arguments(r.response)}};
    });
    put(result, "thoughtSignature", p.thoughtSignature, text);
    // An explicit false is kept as false; only an unset flag is left out.
    put(result, "thought", p.thought, [](bool b) { return Json(b); });
    return result;
}

Json candidateJson(const GeminiResponse::Candidate& c)
{
    Json result = Json::object();
    put(result, "content", c.content, [](const GeminiResponse::Content& content) {
        Json object = Json::object();
        put(object, "role", content.role, text);
        put(object, "parts", content.parts, [](const QList<GeminiResponse::Part>& parts) {
            Json array = Json::array();
            for (const auto& p : parts) {
                array.push_back(partJson(p));
            }
            return array;
        });
        return object;
    });
    put(result, "finishReason", c.finishReason, text);
    put(result, "safetyRatings", c.safetyRatings, ratings);
    put(result, "citationMetadata", c.citationMetadata, [](const GeminiResponse::CitationMetadata& m) {
        Json object = Json::object();
        put(object, "citations", m.citations, [](const QList<GeminiResponse::Citation>& list) {
            Json array = Json::array();
            for (const auto& c : list) {
                Json item = Json::object();
                // Citation indices are written as signed 64-bit numbers, the same range integer()
                // accepts when reading back.
                const auto integer = [](qint64 v) { return Json(v); };
                put(item, "startIndex", c.startIndex, integer);
                put(item, "endIndex", c.endIndex, integer);
                put(item, "uri", c.uri, text);
                put(item, "license", c.license, text);
                array.push_back(item);
            }
            return array;
        });
        return object;
    });
    return result;
}

} // namespace

// A fresh Decoder per call starts with an empty path, so no state carries between decodes.
GeminiResponse GeminiResponse::fromJson(const Json& json)
{
    return Decoder().response(json);
}

GeminiResponse::UsageMetadata GeminiResponse::usageFromJson(const Json& json)
{
    return Decoder().usage(json);
}

// Built once on first use; it pairs each JSON key with the member pointer that both usageFromJson
// and usageToJson walk.
const std::array<std::pair<const char*, GeminiResponse::UsageCount>, 6>& GeminiResponse::usageFields()
{
    static const std::array<std::pair<const char*, UsageCount>, 6> fields {{
        {"promptTokenCount", &UsageMetadata::promptTokenCount},
        {"cachedContentTokenCount", &UsageMetadata::cachedContentTokenCount},
        {"candidatesTokenCount", &UsageMetadata::candidatesTokenCount},
        {"toolUsePromptTokenCount", &UsageMetadata::toolUsePromptTokenCount},
        {"thoughtsTokenCount", &UsageMetadata::thoughtsTokenCount},
        {"totalTokenCount", &UsageMetadata::totalTokenCount},
    }};
    return fields;
}

Json GeminiResponse::usageToJson(const UsageMetadata& u)
{
    Json result = Json::object();
    for (const auto& [key, field] : usageFields()) {
        put(result, key, u.*field, [](qint64 v) { return Json(v); });
    }
    return result;
}

// Each section is written only when present, so a default-constructed response encodes as an empty
// object.
Json GeminiResponse::toJson() const
{
    Json result = Json::object();
    put(result, "candidates", candidates, [](const QList<Candidate>& list) {
        Json array = Json::array();
        for (const auto& c : list) {
            array.push_back(candidateJson(c));
        }
        return array;
    });
    put(result, "promptFeedback", promptFeedback, [](const PromptFeedback& f) {
        Json object = Json::object();
        put(object, "safetyRatings", f.safetyRatings, ratings);
        put(object, "blockReason", f.blockReason, text);
        return object;
    });
    put(result, "usageMetadata", usageMetadata, usageToJson);
    return result;
}

} // namespace quenlith
