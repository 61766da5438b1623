#include "core/Json.h"

#include <gtest/gtest.h>

using namespace quenlith;

// Covers the json helpers. Required reads throw JsonError on a missing key, null or wrong type.
// Optional reads return empty for null or missing but still throw on a wrong type, and lenient
// reads also return empty on a wrong type. The tests also check that error text names the key and
// that invalid UTF-8 is replaced on parse and dump.
TEST(Json, IntegersAcceptIntegralFloatsAndRefuseFractions)
{
    // f is the int64 minimum and g the uint64 maximum. Only g is out of range, so g must throw
    // while f reads exactly.
    const Json doc = json::parse(R"({"a":3,"b":3.0,"c":3.5,"d":"3","e":null,"f":-9223372036854775808,"g":18446744073709551615})");
    EXPECT_EQ(json::required<std::int64_t>(doc, "a"), 3);
    // 3.0 is integral and accepted as an integer. 3.5 is refused, and the string "3" is never
    // coerced to a number.
    EXPECT_EQ(json::required<std::int64_t>(doc, "b"), 3);
    EXPECT_THROW(json::required<std::int64_t>(doc, "c"), JsonError);
    EXPECT_THROW(json::required<std::int64_t>(doc, "d"), JsonError);
    EXPECT_EQ(json::required<std::int64_t>(doc, "f"), std::numeric_limits<std::int64_t>::min());
    EXPECT_THROW(json::required<std::int64_t>(doc, "g"), JsonError);
    EXPECT_DOUBLE_EQ(json::required<double>(doc, "a"), 3.0);
    EXPECT_DOUBLE_EQ(json::required<double>(doc, "c"), 3.5);
}

TEST(Json, RequiredOptionalAndLenientReads)
{
    const Json doc = json::parse(R"({"s":"x","n":null,"list":["a","b"],"bad":["a",1]})");
    EXPECT_EQ(json::required<QString>(doc, "s"), QStringLiteral("x"));
    EXPECT_THROW(json::required<QString>(doc, "n"), JsonError);
    EXPECT_THROW(json::required<QString>(doc, "missing"), JsonError);
    // Null and missing both give empty here, while a string read as bool throws. lenient gives
    // empty in that case too.
    EXPECT_FALSE(json::optional<QString>(doc, "n"));
    EXPECT_FALSE(json::optional<QString>(doc, "missing"));
    EXPECT_THROW(json::optional<bool>(doc, "s"), JsonError);
    EXPECT_FALSE(json::lenient<bool>(doc, "s"));
    EXPECT_EQ(json::required<QStringList>(doc, "list"), (QStringList {QStringLiteral("a"), QStringLiteral("b")}));
    // A single non-string element makes the whole list read fail.
    EXPECT_THROW(json::required<QStringList>(doc, "bad"), JsonError);
    EXPECT_EQ(json::value<QString>(doc, "missing", QStringLiteral("d")), QStringLiteral("d"));
}

TEST(Json, ErrorsNameTheKey)
{
    const Json doc = json::parse(R"({"count":"seven"})");
    try {
        json::required<std::int64_t>(doc, "count");
        FAIL();
    } catch (const JsonError& error) {
        EXPECT_TRUE(error.description().contains(QStringLiteral("\"count\""))) << error.what();
        EXPECT_TRUE(error.description().contains(QStringLiteral("string")));
    }
}

TEST(Json, InvalidUtf8IsReplacedNotThrown)
{
    // The byte 0xff cannot occur in valid UTF-8. The parser replaces it with U+FFFD instead of
    // rejecting the document.
    const QByteArray text = QByteArray("{\"s\":\"a") + char(0xff) + QByteArray("b\"}");
    const Json doc = json::parse(text);
    EXPECT_EQ(json::required<QString>(doc, "s"), QStringLiteral("a\uFFFDb"));
    EXPECT_THROW(json::parse("{not json"), JsonError);
    // dump replaces the bad byte the same way instead of throwing.
    EXPECT_EQ(json::dump(Json {{"k", std::string("x\xff")}}), QByteArray("{\"k\":\"x\xef\xbf\xbd\"}"));
}
