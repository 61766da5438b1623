/*
 * Checks the router that chooses between a summarizer built for each request and heuristic
 * summaries. The fixture gives the router three things: a factory that counts each summarizer it
 * builds, a callback that reads the current mode, and an activity feed where fallbacks are logged.
 * In Gemini mode the scripted summarizer's answer passes through unchanged. A skip reason,
 * heuristics-only mode or a thrown error instead gives a heuristic summary built from the page
 * title, the text or the screenshot context, marked with the reason and logged. The heuristics are
 * also tested directly for length limits, punctuation and blank input.
 */
#include "llm/summarization/SummarizationRouter.h"

#include "core/Error.h"
#include "support/TestEnvironment.h"
#include "support/Wait.h"
#include "timeline/ActivityLogService.h"
#include "timeline/ActivityLogWriter.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace quenlith::test {
namespace {

using Mode = SummarizationRouter::SummarizationMode;

// Answers with its scripted summary, or throws.
class ScriptedSummarizer final : public SummarizerProtocol {
public:
    // Records the text and the context, joined by "|", before any failure, so calls are counted
    // even when they throw.
    QCoro::Task<SummaryResult> summarizeText(QString text, QString context) override
    {
        texts.append(text + u'|' + context);
        if (failure) {
            throw Error(*failure);
        }
        SummaryResult copy = answer; // QCoro moves from what co_return names
        co_return copy;
    }
    QCoro::Task<SummaryResult> summarizeScreenshot(QImage image, std::optional<QString> ocrText,
                                                   std::optional<ScreenshotSummaryContext> context) override
    {
        screenshots.append({image.size(), ocrText, context});
        if (failure) {
            throw Error(*failure);
        }
        SummaryResult copy = answer; // QCoro moves from what co_return names
        co_return copy;
    }

    struct Screenshot {
        QSize size;
        std::optional<QString> ocrText;
        std::optional<ScreenshotSummaryContext> context;
    };
    SummaryResult answer {u"Editing code."_s, u"Editing code"_s, {u"coding"_s}, {}, {}};
    // When set, both methods throw an Error with this text. The router is expected to report it as
    // "Gemini failed: " followed by the text.
    std::optional<QString> failure;
    QStringList texts;
    QList<Screenshot> screenshots;
};

class SummarizationRouterTest : public ::testing::Test {
protected:
    // The factory counts each build in provided, and the mode callback reads mode when called, so
    // tests can switch modes between requests. The router is declared last, so the feed and the
    // captured members exist before it is built.
    SummarizationRouterTest()
        : router([this] { ++provided; return summarizer; }, [this] { return mode; }, feed)
    {
    }

    // Each entry must be an agent activity entry; the messages are returned in feed order.
    QStringList logged()
    {
        QCoreApplication::processEvents(); // the fallback entry is queued, not awaited
        QStringList messages;
        for (const auto& entry : feed.entries()) {
            EXPECT_EQ(entry.type, ActivityLogEntry::EntryType::agentActivity);
            messages << entry.message;
        }
        return messages;
    }

    TemporaryHome home;
    ActivityLogWriter writer {Clock::system(), [] { return false; }, [] { return false; }};
    ActivityLogService feed {writer};
    std::shared_ptr<ScriptedSummarizer> summarizer = std::make_shared<ScriptedSummarizer>();
    // Starts in Gemini mode; tests switch to heuristicsOnly to skip the summarizer.
    SummarizationRouter::SummarizerMode mode = SummarizationRouter::SummarizerMode::gemini();
    int provided = 0;
    SummarizationRouter router;
};

TEST_F(SummarizationRouterTest, SummarizerAnswerIsPassedOnWithGeminiMode)
{
    const QImage image(64, 32, QImage::Format_RGB32);
    const ScreenshotSummaryContext context {u"Code"_s, u"main.cpp"_s, ScreenshotContentKind::directActivity};
    // The last argument is the skip reason. Without one, the request reaches the summarizer with
    // its image size, OCR text and context unchanged.
    const auto routed = test::await(router.summarizeScreenshot(image, u"int main"_s, context, std::nullopt));
    EXPECT_EQ(routed.summary, summarizer->answer);
    EXPECT_EQ(routed.mode, Mode::gemini());
    ASSERT_EQ(summarizer->screenshots.size(), 1);
    EXPECT_EQ(summarizer->screenshots[0].size, QSize(64, 32));
    EXPECT_EQ(summarizer->screenshots[0].ocrText, u"int main"_s);
    EXPECT_EQ(summarizer->screenshots[0].context, context);

    const SummaryResult viaProtocol = test::await(router.summarizeText(u"page"_s, u"Web page: T"_s));
    EXPECT_EQ(viaProtocol, summarizer->answer);
    EXPECT_EQ(summarizer->texts, QStringList {u"page|Web page: T"_s});
    EXPECT_EQ(provided, 2); // a summarizer per request
    // A successful summarizer answer writes nothing to the feed.
    EXPECT_TRUE(logged().isEmpty());
}

TEST_F(SummarizationRouterTest, SkipReasonAndHeuristicsModeNeverBuildASummarizer)
{
    const QString stale = u"queued screenshot became stale before processing started"_s;
    const ScreenshotSummaryContext mail {u"Mail"_s, u"Inbox"_s, ScreenshotContentKind::directActivity};
    // A skip reason alone forces heuristics, even in Gemini mode. An empty image is accepted
    // because the description comes from the app and window names.
    auto routed = test::await(router.summarizeScreenshot(QImage(), std::nullopt, mail, stale));
    EXPECT_EQ(routed.summary.shortSummary, u"Working with Inbox in Mail"_s);
    EXPECT_EQ(routed.summary.detailed, u"Working with Inbox in Mail."_s);
    EXPECT_EQ(routed.mode, Mode::heuristics(stale));

    mode = SummarizationRouter::SummarizerMode::heuristicsOnly(u"offline"_s);
    // In heuristics-only mode, text requests use the page title from the context and then the
    // text, joined by ". ".
    routed = test::await(router.summarizeText(u"Agenda"_s, u"Web page: Sync"_s, std::nullopt));
    EXPECT_EQ(routed.mode, Mode::heuristics(u"offline"_s));
    EXPECT_EQ(routed.summary.detailed, u"Sync. Agenda"_s);

    // Neither fallback built a summarizer, and each one logged one warning naming the method and
    // the reason.
    EXPECT_EQ(provided, 0);
    EXPECT_EQ(logged(), (QStringList {u"⚠️ SummarizationRouter: Using heuristic fallback for summarizeScreenshot: "_s + stale,
                                      u"⚠️ SummarizationRouter: Using heuristic fallback for summarizeText: offline"_s}));
}

TEST_F(SummarizationRouterTest, FailingSummarizerGivesTheHeuristicAnswer)
{
    summarizer->failure = u"API error (503): Server error"_s;
    // The title after "Web page: " has its inner runs of spaces collapsed and its ends trimmed in
    // both summaries.
    const auto routed = test::await(router.summarizeText(u"Agenda items for today"_s, u"Web page: Weekly   sync  "_s,
                                                         std::nullopt));
    EXPECT_EQ(routed.mode, Mode::heuristics(u"Gemini failed: API error (503): Server error"_s));
    EXPECT_EQ(routed.summary.shortSummary, u"Weekly sync"_s);
    EXPECT_EQ(routed.summary.detailed, u"Weekly sync. Agenda items for today"_s);
    EXPECT_TRUE(routed.summary.activityTags.isEmpty());
    EXPECT_EQ(logged(), QStringList {u"⚠️ SummarizationRouter: Using heuristic fallback for summarizeText: "_s
                                     u"Gemini failed: API error (503): Server error"_s});

    // With no context, the screenshot heuristic falls back to its generic wording.
    const auto shot = test::await(router.summarizeScreenshot(QImage(), std::nullopt, std::nullopt, std::nullopt));
    EXPECT_EQ(shot.summary.shortSummary, u"Viewing screen content"_s);
    EXPECT_FALSE(shot.mode.isGemini());
}

TEST_F(SummarizationRouterTest, HeuristicTextSummaries)
{
    QStringList hundred;
    for (int i = 1; i <= 100; ++i) {
        hundred << u"w%1"_s.arg(i);
    }
    // words(n) gives the first n of w1 to w100, joined by single spaces.
    const auto words = [&](int n) { return hundred.mid(0, n).join(u' '); };
    struct Case {
        QString context;
        QString text;
        QString detailed;
        QString shortSummary;
    };
    // A title alone is its own summary. A title ending in "?" or "!" gets no extra period. With a
    // title, 41 words of text are cut to 40 plus "...". With no title, detailed keeps up to 48
    // words and the short summary 15, each gaining "..." when cut. A blank title counts as none,
    // and blank text with no title gives a fixed wording.
    const QList<Case> cases {
        {u"Web page: Quarterly report"_s, QString(), u"Quarterly report"_s, u"Quarterly report"_s},
        {u"Web page: Done?"_s, u"yes"_s, u"Done? yes"_s, u"Done?"_s},
        {u"Web page: Wow!"_s, u"a  b"_s, u"Wow! a b"_s, u"Wow!"_s},
        {u"Web page: T"_s, words(41), u"T. "_s + words(40) + u"..."_s, u"T"_s},
        {QString(), words(100), words(48) + u"..."_s, words(15) + u"..."_s},
        {u"   "_s, words(40), words(40), words(15) + u"..."_s},
        {QString(), u" \n\t "_s, u"Viewing web content."_s, u"Viewing web content."_s},
    };
    for (const Case& c : cases) {
        const SummaryResult r = SummarizationRouter::heuristicTextSummary(c.text, c.context);
        EXPECT_EQ(r.detailed, c.detailed) << c.context.toStdString();
        EXPECT_EQ(r.shortSummary, c.shortSummary) << c.context.toStdString();
    }
}

TEST_F(SummarizationRouterTest, HeuristicScreenshotDescriptions)
{
    using Kind = ScreenshotContentKind;
    // A blank app name gives the generic wording. A blank or missing window becomes "content". The
    // content kind picks "Viewing" or "Working with".
    const QList<std::pair<std::optional<ScreenshotSummaryContext>, QString>> cases {
        {std::nullopt, u"Viewing screen content"_s},
        {ScreenshotSummaryContext {u"   "_s, u"Doc"_s, Kind::directActivity}, u"Viewing screen content"_s},
        {ScreenshotSummaryContext {u"Preview"_s, u" "_s, Kind::viewedContent}, u"Viewing content in Preview"_s},
        {ScreenshotSummaryContext {u"Preview"_s, u"invoice.pdf"_s, Kind::viewedContent}, u"Viewing invoice.pdf in Preview"_s},
        {ScreenshotSummaryContext {u"Calendar"_s, std::nullopt, Kind::directActivity}, u"Working with content in Calendar"_s},
    };
    for (const auto& [context, expected] : cases) {
        const SummaryResult r = SummarizationRouter::heuristicScreenshotDescription(context);
        EXPECT_EQ(r.shortSummary, expected);
        EXPECT_EQ(r.detailed, expected + u'.');
        // Heuristic descriptions never carry tags, privacy categories or integration references.
        EXPECT_TRUE(r.activityTags.isEmpty() && r.privacyCategories.isEmpty() && r.integrationReferences.isEmpty());
    }
}

} // namespace
} // namespace quenlith::test
