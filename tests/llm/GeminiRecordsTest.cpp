/*
 * Unit tests for the records that decode Gemini responses, the generic JSON value wrapper and the
 * fixed error messages. Responses are parsed from JSON text into records whose fields are all
 * optional, through one small decode helper. Malformed objects must make the whole decode throw
 * JsonError. Function-call arguments must keep their integer, float and null kinds and be written
 * back unchanged. Non-finite numbers must refuse encoding, and each error factory must give a
 * fixed description that what() repeats byte for byte.
 */
#include "llm/AnyCodable.h"
#include "llm/GeminiError.h"
#include "llm/GeminiResponse.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace quenlith {
namespace {

// Parses the text with json::parse and hands the tree to GeminiResponse::fromJson, so a parse
// failure and a decode failure both surface as exceptions from this one call.
GeminiResponse decode(const char* text)
{
    return GeminiResponse::fromJson(json::parse(QByteArray(text)));
}

TEST(GeminiResponseTest, DecodesPartsCandidatesAndUsage)
{
    // The third part is an empty object, finishReason is an arbitrary string, and an unknown
    // top-level key is present, so unrecognised values and keys must be accepted rather than
    // rejected.
    const auto response = decode(R"({"candidates":[{"content":{"role":"model","parts":[
        {"text":"thinking","thought":true},
        {"functionCall":{"name":"search","args":{}},"thoughtSignature":"sig"},
        {}]},"finishReason":"ANY_REASON","safetyRatings":[{"category":"C","probability":"LOW"}]}],
        "usageMetadata":{"promptTokenCount":12,"totalTokenCount":null},"unknown":{"x":1}})");
    ASSERT_TRUE(response.candidates);
    const auto& parts = *response.candidates->first().content->parts;
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(*parts[0].text, u"thinking"_s);
    EXPECT_TRUE(*parts[0].thought);
    EXPECT_EQ(parts[1].functionCall->name, u"search"_s);
    EXPECT_TRUE(parts[1].functionCall->args.empty());
    EXPECT_EQ(*parts[1].thoughtSignature, u"sig"_s);
    // An empty part decodes with every optional field absent instead of failing.
    EXPECT_FALSE(parts[2].text || parts[2].functionCall || parts[2].functionResponse || parts[2].thoughtSignature || parts[2].thought);
    EXPECT_EQ(*response.candidates->first().finishReason, u"ANY_REASON"_s);
    EXPECT_EQ(*response.usageMetadata->promptTokenCount, 12);
    // An explicit JSON null for a count decodes as absent, not as zero.
    EXPECT_FALSE(response.usageMetadata->totalTokenCount);
    EXPECT_FALSE(response.promptFeedback);

    // An empty object is a valid response in which every top-level field is absent.
    const auto empty = decode("{}");
    EXPECT_FALSE(empty.candidates || empty.promptFeedback || empty.usageMetadata);
}

TEST(GeminiResponseTest, RejectsMalformedObjectsAsAWhole)
{
    // Each case has exactly one flaw: a required field missing, a count that is fractional, a
    // string, or as large as 2^64-1, or an array given as an object. Any one of them fails the
    // whole decode, not just the field.
    const char* cases[] = {
        R"({"candidates":[{"content":{"parts":[{"functionCall":{"name":"x"}}]}}]})",            // no args
        R"({"candidates":[{"content":{"parts":[{"functionResponse":{"name":"x"}}]}}]})",        // no response
        R"({"candidates":[{"safetyRatings":[{"category":"C"}]}]})",                            // no probability
        R"({"usageMetadata":{"promptTokenCount":1.5}})",
        R"({"usageMetadata":{"promptTokenCount":"3"}})",
        R"({"usageMetadata":{"promptTokenCount":18446744073709551615}})",
        R"({"candidates":{"content":{}}})",
    };
    for (const char* text : cases) {
        EXPECT_THROW(decode(text), JsonError) << text;
    }
}

TEST(GeminiResponseTest, ArgumentsKeepKindsAndNullsAndRoundTrip)
{
    const char* text = R"({"candidates":[{"content":{"parts":[{"functionCall":{"name":"f","args":{
        "whole":3,"fraction":2.5,"text":"a","flag":false,"list":[1,"b",null],"object":{"on":true},
        "nothing":null,"huge":18446744073709551615}}}]}}]})";
    const auto response = decode(text);
    const auto& args = response.candidates->first().content->parts->first().functionCall->args;
    // Integers stay integers, fractions stay floats, and nulls stay null, even inside an array.
    EXPECT_TRUE(args.at(u"whole"_s).value().is_number_integer());
    EXPECT_TRUE(args.at(u"fraction"_s).value().is_number_float());
    EXPECT_TRUE(args.at(u"nothing"_s).value().is_null());
    EXPECT_TRUE(args.at(u"list"_s).value()[2].is_null());
    // The same 2^64-1 that is refused as a token count is accepted in arguments and kept as a
    // float.
    EXPECT_TRUE(args.at(u"huge"_s).value().is_number_float());
    const Json written = response.toJson()["candidates"][0]["content"]["parts"][0]["functionCall"]["args"];
    // The dump must be exactly "3", so an integer argument is written back as an integer, not as
    // 3.0.
    EXPECT_EQ(json::dump(written["whole"]), QByteArray("3"));
    EXPECT_EQ(written["list"], Json::parse(R"([1,"b",null])"));
    EXPECT_TRUE(written["nothing"].is_null());
    // Absent optional fields are not written at all.
    EXPECT_FALSE(response.toJson()["candidates"][0].contains("finishReason"));
}

TEST(AnyCodableTest, NonFiniteNumbersCannotBeEncoded)
{
    Json value = Json::object();
    value["deep"] = Json::array({std::numeric_limits<double>::infinity()});
    try {
        // The infinity sits inside an array inside an object, so the encoder must check nested
        // values and not only the top level.
        AnyCodable(value).toJson();
        // Reaching this line means toJson returned without throwing.
        FAIL();
    } catch (const JsonError& e) {
        EXPECT_EQ(e.description(), u"AnyCodable value cannot be encoded"_s);
    }
}

TEST(GeminiErrorTest, DescriptionsAreFixed)
{
    // Empty messages and zero or negative status codes are formatted verbatim, with nothing
    // substituted or dropped.
    const std::pair<GeminiError, QString> cases[] = {
        {GeminiError::networkError(u"offline"_s), u"Network error: offline"_s},
        {GeminiError::networkError(QString()), u"Network error: "_s},
        {GeminiError::streamingError(u"s"_s), u"Streaming error: s"_s},
        {GeminiError::decodingError(u"d"_s), u"Failed to decode response: d"_s},
        {GeminiError::apiError(u"Bad request"_s, 400), u"API error (400): Bad request"_s},
        {GeminiError::apiError(QString(), 0), u"API error (0): "_s},
        {GeminiError::apiError(u"m"_s, -7), u"API error (-7): m"_s},
        {GeminiError::invalidAPIKey(), u"Invalid Gemini API key. Please check your configuration."_s},
        {GeminiError::invalidURL(), u"Invalid API URL configuration."_s},
        {GeminiError::invalidResponse(), u"Invalid response from Gemini API."_s},
        {GeminiError::rateLimitExceeded(), u"Rate limit exceeded. Please try again later."_s},
        {GeminiError::contentFiltered(), u"Content was filtered by safety settings."_s},
        {GeminiError::timeout(), u"Request timed out."_s},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(error.description(), text);
        // what() must give the UTF-8 bytes of the same text as description().
        EXPECT_EQ(QString::fromUtf8(error.what()), text);
    }
}

} // namespace
} // namespace quenlith
