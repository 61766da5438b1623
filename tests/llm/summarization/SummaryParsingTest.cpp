/*
 * Checks the cloud summarizer's pure helpers and the shared text utilities. These split a model
 * reply into detailed text, timeline title, activity tags, privacy categories and integration
 * references. Other helpers clean filler out of titles, redact auto-reply content and decide which
 * errors should move a request to the fallback model. The tests also cover the first-sentence and
 * whitespace helpers and the hints line each application gets as screenshot context. No fixture is
 * needed, since each function here takes strings or errors and returns values.
 */
#include "llm/GeminiError.h"
#include "llm/summarization/GeminiSummarizer.h"
#include "llm/summarization/GeminiSummarizerError.h"
#include "llm/summarization/ScreenshotSummaryContext.h"
#include "llm/summarization/SummaryText.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace quenlith {
namespace {

TEST(SummaryParsing, FullReplyGivesEveryField)
{
    // The DETAILED label is matched in any case, and only the text on its own line is kept. The
    // title loses its bold marks and its leading filler. Tags are lowercased and trimmed, blank
    // tags are dropped and duplicates are kept. "none" is removed from the privacy categories.
    const QString reply = u"  detailed:  Editing the parser in Qt Creator.\nmore text that is not part of it\n"_s
                          u"<timeline-title> **Okay, so I am** fixing the reply parser </timeline-title>\n"_s
                          u"<activity-tags>Coding, , Debugging ,coding</activity-tags>\n"_s
                          u"<integration-refs>[{\"type\":\"linear\",\"reference\":\"QNL-248\",\"confidence\":0.9}]"_s
                          u"</integration-refs>\n<privacy-category> Adult, shopping, none </privacy-category>"_s;
    const SummaryResult result = GeminiSummarizer::parseSummaryResponse(reply);
    EXPECT_EQ(result.detailed, u"Editing the parser in Qt Creator."_s);
    EXPECT_EQ(result.shortSummary, u"fixing the reply parser"_s);
    EXPECT_EQ(result.activityTags, (QStringList {u"coding"_s, u"debugging"_s, u"coding"_s}));
    EXPECT_EQ(result.privacyCategories, (QStringList {u"adult"_s, u"shopping"_s}));
    ASSERT_EQ(result.integrationReferences.size(), 1);
    // The integer-free confidence 0.9 is read as a double and compared exactly.
    EXPECT_EQ(result.integrationReferences[0], (IntegrationReference {u"linear"_s, u"QNL-248"_s, 0.9}));
}

TEST(SummaryParsing, MissingPiecesFallBackWithoutError)
{
    // One DETAILED line without sentence marks and no tags: the same text twice.
    SummaryResult r = GeminiSummarizer::parseSummaryResponse(u"DETAILED: Reading mail about the offsite"_s);
    EXPECT_EQ(r.detailed, u"Reading mail about the offsite"_s);
    EXPECT_EQ(r.shortSummary, u"Reading mail about the offsite"_s);
    EXPECT_TRUE(r.activityTags.isEmpty());
    EXPECT_TRUE(r.integrationReferences.isEmpty());
    EXPECT_TRUE(r.privacyCategories.isEmpty());

    // An empty title tag stays empty rather than taking the first sentence.
    r = GeminiSummarizer::parseSummaryResponse(u"DETAILED: Reading. More.\n<timeline-title></timeline-title>"_s);
    EXPECT_EQ(r.shortSummary, QString());

    // Without a DETAILED line the tag blocks (and thinking) are cut out of the description.
    r = GeminiSummarizer::parseSummaryResponse(
        u"<think>hmm</think>Browsing the wiki. Then more.\n<ACTIVITY-TAGS>reading</ACTIVITY-TAGS>\n"_s
        u"<privacy-category>NONE</privacy-category>"_s);
    // With no DETAILED line, the think block and the tag blocks are cut, leaving both sentences.
    // Tag names match in any case, "NONE" is dropped from privacy, and the title falls back to the
    // first sentence without its period.
    EXPECT_EQ(r.detailed, u"Browsing the wiki. Then more."_s);
    EXPECT_EQ(r.shortSummary, u"Browsing the wiki"_s);
    EXPECT_EQ(r.activityTags, QStringList {u"reading"_s});
    EXPECT_TRUE(r.privacyCategories.isEmpty());

    // Nothing but tags: the whole reply is the description.
    r = GeminiSummarizer::parseSummaryResponse(u"  <activity-tags>a</activity-tags> "_s);
    // Cutting the tag block would leave nothing, so the trimmed reply is kept whole, tag markup
    // included.
    EXPECT_EQ(r.detailed, u"<activity-tags>a</activity-tags>"_s);
}

TEST(SummaryParsing, IntegrationReferencesAreAllOrNothing)
{
    // An array of complete objects parses, and the integer confidence 1 becomes 1.0.
    const QString good = u"<integration-refs>\n[{\"type\":\"slack\",\"reference\":\"#eng\",\"confidence\":1}]\n</integration-refs>"_s;
    EXPECT_EQ(GeminiSummarizer::parseIntegrationReferences(good),
              (QList<IntegrationReference> {{u"slack"_s, u"#eng"_s, 1.0}}));
    // Any bad entry rejects the whole list: a missing confidence, a string confidence, text that
    // is not JSON, a lone object instead of an array, or no tag at all.
    for (const QString& bad : {
             u"<integration-refs>[{\"type\":\"a\",\"reference\":\"b\",\"confidence\":0.8},{\"type\":\"a\",\"reference\":\"c\"}]</integration-refs>"_s,
             u"<integration-refs>[{\"type\":\"a\",\"reference\":\"b\",\"confidence\":\"high\"}]</integration-refs>"_s,
             u"<integration-refs>{not json}</integration-refs>"_s,
             u"<integration-refs>{\"type\":\"a\",\"reference\":\"b\",\"confidence\":1}</integration-refs>"_s,
             u"no tag"_s}) {
        EXPECT_TRUE(GeminiSummarizer::parseIntegrationReferences(bad).isEmpty()) << bad.toStdString();
    }
    // The dump must list the keys in the order type, reference, confidence.
    const OrderedJson written = IntegrationReference {u"gmail"_s, u"thread-1"_s, 0.75}.toJson();
    EXPECT_EQ(QByteArray::fromStdString(written.dump()), R"({"type":"gmail","reference":"thread-1","confidence":0.75})");
}

TEST(SummaryParsing, TimelineTitleCleanUp)
{
    const QList<std::pair<QString, QString>> cases {
        {u"**Okay, so I am fixing the build**"_s, u"fixing the build"_s},
        {u"So Debugging"_s, u"So Debugging"_s}, // one word would remain
        {u"Currently `reviewing` the_diff\nsecond line"_s, u"reviewing thediff"_s},
        {u"User is writing notes"_s, u"writing notes"_s},
        {u"My   plan  "_s, u"My   plan"_s}, // "plan" alone is one word
        {u"  So I am here now"_s, u"So I am here now"_s}, // leading spaces hide the filler
    };
    for (const auto& [raw, expected] : cases) {
        EXPECT_EQ(GeminiSummarizer::cleanTimelineTitle(raw), expected) << raw.toStdString();
    }
}

TEST(SummaryParsing, AutoReplyContentIsRedacted)
{
    // No text and empty text both give nullopt, while text of only spaces comes back unchanged.
    EXPECT_EQ(GeminiSummarizer::redactAutoReplyContent(std::nullopt), std::nullopt);
    EXPECT_EQ(GeminiSummarizer::redactAutoReplyContent(QString()), std::nullopt);
    EXPECT_EQ(GeminiSummarizer::redactAutoReplyContent(u"   "_s), u"   "_s);
    // Everything from the marker line up to the first blank line becomes one redaction line; the
    // blank line and everything after it are kept.
    EXPECT_EQ(GeminiSummarizer::redactAutoReplyContent(
                  u"Dana [Auto-reply via Quenlith]\nWe shipped $2M today\n\nBob said thanks\nlater line"_s),
              u"[Quenlith auto-reply content redacted]\n\nBob said thanks\nlater line"_s);
    // A line with "replied" ends the auto-reply too; the marker is case-sensitive.
    EXPECT_EQ(GeminiSummarizer::redactAutoReplyContent(u"[Auto-reply via Quenlith]\nx\nAna replied\ny"_s),
              u"[Quenlith auto-reply content redacted]\nAna replied\ny"_s);
    EXPECT_EQ(GeminiSummarizer::redactAutoReplyContent(u"[auto-reply via quenlith]\nx"_s),
              u"[auto-reply via quenlith]\nx"_s);
}

TEST(SummaryParsing, OnlyMissingModelErrorsTryTheFallback)
{
    // Each error is wrapped in an exception_ptr because the check inspects a caught exception.
    const auto wrap = [](auto error) { return std::make_exception_ptr(error); };
    // A 404 with a generic message qualifies. A 400 qualifies only when its message says the model
    // is not found or does not exist, in any case. The same words with a 500 do not, and neither
    // do rate-limit, timeout, key or image errors.
    EXPECT_TRUE(GeminiSummarizer::shouldTryFallbackModel(wrap(GeminiError::apiError(u"HTTP error"_s, 404))));
    EXPECT_TRUE(GeminiSummarizer::shouldTryFallbackModel(wrap(GeminiError::apiError(u"models/x is NOT FOUND"_s, 400))));
    EXPECT_TRUE(GeminiSummarizer::shouldTryFallbackModel(wrap(GeminiError::apiError(u"Model does not exist"_s, 400))));
    EXPECT_FALSE(GeminiSummarizer::shouldTryFallbackModel(wrap(GeminiError::apiError(u"Invalid argument"_s, 400))));
    EXPECT_FALSE(GeminiSummarizer::shouldTryFallbackModel(wrap(GeminiError::apiError(u"not found"_s, 500))));
    EXPECT_FALSE(GeminiSummarizer::shouldTryFallbackModel(wrap(GeminiError::rateLimitExceeded())));
    EXPECT_FALSE(GeminiSummarizer::shouldTryFallbackModel(wrap(GeminiError::timeout())));
    EXPECT_FALSE(GeminiSummarizer::shouldTryFallbackModel(wrap(GeminiError::invalidAPIKey())));
    EXPECT_FALSE(GeminiSummarizer::shouldTryFallbackModel(wrap(GeminiSummarizerError::imageConversionFailed())));
}

TEST(SummaryText, FirstSentenceAndCollapse)
{
    // The text is trimmed and cut at the first sentence mark. Text with no mark, or text that
    // opens with "...", is only trimmed.
    EXPECT_EQ(firstSentence(u"  Reading docs. Then coding!"_s), u"Reading docs"_s);
    EXPECT_EQ(firstSentence(u"Why? Because"_s), u"Why"_s);
    EXPECT_EQ(firstSentence(u"\tno marks here "_s), u"no marks here"_s);
    EXPECT_EQ(firstSentence(u"...  tail  "_s), u"...  tail"_s);
    // Tabs, newlines and the no-break space U+00A0 all count as whitespace, and the result is
    // trimmed.
    EXPECT_EQ(collapseWhitespace(u"\t a \n\n b  c \u00a0"_s), u"a b c"_s);
}

TEST(ScreenshotContextHints, PicksTheFirstLineThatApplies)
{
    using Kind = ScreenshotContentKind;
    const QString communication =
        u"The user is in a communication app. Content on screen may be authored by OTHER people. Attribute messages, "_s
        u"posts, and updates to their actual author when visible — the user is READING them unless they are clearly "_s
        u"composing a reply."_s;
    const QString viewing = u"The user is VIEWING media content (image, video, PDF, etc.) — not creating it."_s;
    const QString media = u"The user is viewing media content — not creating it."_s;
    struct Case {
        ScreenshotSummaryContext context;
        QString expected;
    };
    // Mail, chat and messaging apps, including one given as a reverse-domain Linux id, get the
    // communication line. Viewed content gets the VIEWING line, and a media app in direct activity
    // gets the shorter media line. Other apps get only the application line. The window title is
    // quoted as given, spaces included.
    const QList<Case> cases {
        {{u"Slack"_s, u"general"_s, Kind::directActivity},
         u"Active application: Slack (window: \"general\")\n"_s + communication},
        {{u"Photos"_s, std::nullopt, Kind::viewedContent}, u"Active application: Photos\n"_s + viewing},
        {{u"Photos"_s, std::nullopt, Kind::directActivity}, u"Active application: Photos\n"_s + media},
        {{u"Gmail"_s, std::nullopt, Kind::directActivity}, u"Active application: Gmail\n"_s + communication},
        {{u"Safari"_s, u"  padded"_s, Kind::directActivity}, u"Active application: Safari (window: \"  padded\")"_s},
        // Linux application ids.
        {{u"org.telegram.desktop"_s, std::nullopt, Kind::directActivity},
         u"Active application: org.telegram.desktop\n"_s + communication},
        {{u"org.gnome.Totem"_s, std::nullopt, Kind::directActivity}, u"Active application: org.gnome.Totem\n"_s + media},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.context.appContextHints(), c.expected) << c.context.appName.toStdString();
    }
}

} // namespace
} // namespace quenlith
