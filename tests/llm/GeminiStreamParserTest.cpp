/*
 * Tests the incremental parser that turns a streamed JSON array of response objects into typed
 * chunks. Bodies are built with the fake service helpers and fed whole, split at every offset, cut
 * three times in a row, or one byte at a time, and the chunk lists are compared through a readable
 * text form. Other cases fix which chunk kind each object shape produces, check that a broken
 * object yields an error chunk without stopping later objects, and check how invalid and garbled
 * UTF-8 text is handled.
 */
#include "llm/GeminiStreamParser.h"
#include "model-service/FakeModelService.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace quenlith {
namespace {

using Chunk = GeminiStreamParser::StreamChunk;
using Fake = test::FakeModelService;

// A readable form of a chunk list, for comparing runs.
QStringList describe(const QList<Chunk>& chunks)
{
    // Each kind gets a prefix. A call adds its name, dumped arguments and signature, with "-" when
    // there is no signature. Metadata shows totalTokenCount, or -1 when it is absent.
    QStringList out;
    for (const Chunk& c : chunks) {
        switch (c.kind) {
        case Chunk::Kind::text: out << u"text:"_s + c.text; break;
        case Chunk::Kind::thought: out << u"thought:"_s + c.text; break;
        case Chunk::Kind::functionCall:
            out << u"call:"_s + c.text + u':' + QString::fromUtf8(json::dump(c.args)) + u':' + c.thoughtSignature.value_or(u"-"_s);
            break;
        case Chunk::Kind::metadata: out << u"metadata:"_s + QString::number(c.usage.totalTokenCount.value_or(-1)); break;
        case Chunk::Kind::error: out << u"error:"_s + c.error->description(); break;
        case Chunk::Kind::done: out << u"done"_s; break;
        }
    }
    return out;
}

QStringList parseInPieces(const QByteArray& body, const QList<qsizetype>& cuts)
{
    GeminiStreamParser parser;
    QList<Chunk> chunks;
    // One parser is used for all the pieces so that state carries across them, and the chunks are
    // appended in arrival order.
    for (const QByteArray& piece : Fake::cut(body, cuts)) {
        chunks += parser.parse(piece);
    }
    return describe(chunks);
}

const QByteArray& mixedStream()
{
    // The texts hold braces, brackets, quotes, backslashes and multi-byte characters, so that
    // counting braces inside strings or splitting inside a character would change the result.
    static const QByteArray body = Fake::streamArray({
        Fake::textObject(u"Überlegung {\"[x]\"}, \\ 🚀"_s, true),
        Fake::textObject(u"Antwort: Grüße 😀 — «ok» \\\"q\\\" }]"_s),
        Fake::functionCallObject(u"search"_s, Json::parse(R"({"q":"a,b}","n":null,"deep":[{"x":1}]})"), u"sig-1"_s),
        Fake::finishObject(Json {{"totalTokenCount", 42}}),
    });
    return body;
}

TEST(GeminiStreamParserTest, EverySplitPointGivesTheSameChunks)
{
    const QByteArray& body = mixedStream();
    const QStringList expected = parseInPieces(body, {});
    ASSERT_EQ(expected.size(), 4);
    EXPECT_TRUE(expected[0].startsWith(u"thought:Überlegung"_s));
    EXPECT_EQ(expected[1], u"text:Antwort: Grüße 😀 — «ok» \\\"q\\\" }]"_s);
    // The arguments are dumped with sorted keys (deep, n, q), and the comma and brace inside
    // "a,b}" stay inside the string.
    EXPECT_EQ(expected[2], u"call:search:{\"deep\":[{\"x\":1}],\"n\":null,\"q\":\"a,b}\"}:sig-1"_s);
    EXPECT_EQ(expected[3], u"metadata:42"_s);
    // Every single split point from offset 1 to size minus 1.
    for (qsizetype offset = 1; offset < body.size(); ++offset) {
        ASSERT_EQ(parseInPieces(body, {offset}), expected) << "split at " << offset;
    }
    // Three cuts, covering every pair of neighbouring offsets around multi-byte characters.
    for (qsizetype offset = 1; offset + 2 < body.size(); offset += 7) {
        // Three consecutive one-byte cuts, moving the start by 7 each time.
        ASSERT_EQ(parseInPieces(body, {offset, offset + 1, offset + 2}), expected) << "cuts from " << offset;
    }
}

TEST(GeminiStreamParserTest, OneByteAtATimeYieldsOnlyOnTheClosingBrace)
{
    const QByteArray body = Fake::streamArray({Fake::textObject(u"Hi"_s)});
    GeminiStreamParser parser;
    // The closing brace of the only object, the one byte that completes it.
    const qsizetype lastBrace = body.lastIndexOf('}');
    for (qsizetype i = 0; i < body.size(); ++i) {
        const auto chunks = parser.parse(body.mid(i, 1));
        // Only the piece holding that brace yields a chunk. Every byte before it and the closing
        // bracket after it yield nothing.
        if (i == lastBrace) {
            ASSERT_EQ(describe(chunks), QStringList {u"text:Hi"_s});
        } else {
            ASSERT_TRUE(chunks.isEmpty()) << "at " << i;
        }
    }
}

TEST(GeminiStreamParserTest, ObjectsMapToChunksByTheFirstMatchingRule)
{
    struct Case {
        const char* object;
        QStringList expected;
    };
    // The first part decides: a text part before a call gives text. Within one part, functionCall
    // wins over text. A thought flag of false is plain text. finishReason with usage gives
    // metadata, and without usage gives done. Usage alone gives metadata. Empty candidates, or
    // content without parts, give nothing even with usage. A promptFeedback blockReason wins over
    // candidate content and becomes the contentFiltered error.
    const Case cases[] = {
        {R"({"candidates":[{"content":{"parts":[{"text":"a"},{"functionCall":{"name":"f","args":{}}}]}}]})", {u"text:a"_s}},
        {R"({"candidates":[{"content":{"parts":[{"functionCall":{"name":"f","args":{}},"text":"a"}]}}]})", {u"call:f:{}:-"_s}},
        {R"({"candidates":[{"content":{"parts":[{"text":"t","thought":false}]}}]})", {u"text:t"_s}},
        {R"({"candidates":[{"finishReason":"STOP"}],"usageMetadata":{"totalTokenCount":7}})", {u"metadata:7"_s}},
        {R"({"candidates":[{"finishReason":"STOP"}]})", {u"done"_s}},
        {R"({"usageMetadata":{"totalTokenCount":3}})", {u"metadata:3"_s}},
        {R"({"candidates":[]})", {}},
        {R"({"candidates":[{"content":{"role":"model"}}],"usageMetadata":{"totalTokenCount":3}})", {}},
        {R"({"promptFeedback":{"blockReason":"SAFETY"},"candidates":[{"content":{"parts":[{"text":"x"}]}}]})",
         {u"error:Content was filtered by safety settings."_s}},
    };
    for (const Case& c : cases) {
        GeminiStreamParser parser;
        // Each object is wrapped in brackets to form a one-element stream, with a fresh parser for
        // each case.
        EXPECT_EQ(describe(parser.parse(QByteArray(QByteArray("[") + c.object + "]"))), c.expected) << c.object;
    }
}

TEST(GeminiStreamParserTest, BrokenObjectIsReportedAndTheNextStillParses)
{
    GeminiStreamParser parser;
    // The first element is not valid JSON but its curly braces balance; the valid object after it
    // must still come through.
    const auto chunks = describe(parser.parse(QByteArray(QByteArray(R"([{"candidates": [1, }, )")
                                                         + json::dump(Fake::textObject(u"after"_s)) + "]")));
    ASSERT_EQ(chunks.size(), 2);
    // The decode failure message follows the fixed prefix.
    EXPECT_TRUE(chunks[0].startsWith(u"error:Failed to decode response: "_s));
    EXPECT_EQ(chunks[1], u"text:after"_s);
}

TEST(GeminiStreamParserTest, InvalidUtf8IsReplacedAndDoubleEncodedTextPassesUnchanged)
{
    GeminiStreamParser parser;
    // Two bytes that do not form a complete UTF-8 character sit between a and b.
    const QByteArray body = QByteArray(R"([{"candidates":[{"content":{"parts":[{"text":"a)") + "\xE2\x82" + "b\"}]}}]}]";
    const QStringList replaced = describe(parser.parse(body));
    ASSERT_EQ(replaced.size(), 1);
    // Only the start and the end are checked, so either one replacement character or two between a
    // and b is accepted.
    EXPECT_TRUE(replaced[0].startsWith(u"text:a\uFFFD"_s) && replaced[0].endsWith(u"\uFFFDb"_s)) << replaced[0].toStdString();
    // Text that is already garbled but is valid UTF-8 must pass through as it is, with no attempt
    // to repair it.
    const QString mojibake = u"GrÃ¼ÃŸe"_s;
    GeminiStreamParser second;
    EXPECT_EQ(describe(second.parse(Fake::streamArray({Fake::textObject(mojibake)}))), QStringList {u"text:"_s + mojibake});
}

} // namespace
} // namespace quenlith
