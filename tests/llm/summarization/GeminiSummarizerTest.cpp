/*
 * Tests of the Gemini summarizer, directly and through SummarizationRouter, against the fake model
 * service. They check the request shape (path, key header, inline JPEG, golden system instructions
 * and bodies) and the parsing of a tagged reply into summary fields. They also cover moving to a
 * fallback model on missing-model errors, heuristic answers on a rate limit or an empty key, and
 * sending nothing when the image cannot be encoded. The fixture seeds the legend's source tags,
 * reads model names from request paths and can script a handler that fails for one model only.
 */
#include "SummarizationTestFixture.h"

#include "llm/GeminiError.h"
#include "llm/summarization/SummarizationRouter.h"

#include <QCoreApplication>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace quenlith::test {
namespace {

using Operation = FakeModelService::Operation;

// The tests expect DETAILED to fill detailed, the title tag shortSummary, the tags to come back
// lowercased ("Reviewing, testing" gives reviewing, testing), the JSON list to become one
// reference, and "none" to leave the privacy categories empty.
const QString kReply = u"DETAILED: Reviewing the login form in the staging app.\n"_s
                       u"<timeline-title>Reviewing the login form of the staging app</timeline-title>\n"_s
                       u"<activity-tags>Reviewing, testing</activity-tags>\n"_s
                       u"<integration-refs>[{\"type\":\"linear\",\"reference\":\"QNL-248\",\"confidence\":0.9}]</integration-refs>\n"_s
                       u"<privacy-category>none</privacy-category>"_s;

// Left half red, right half white, so the decoded JPEG can be probed at (40,100) in the red half
// and (280,100) in the white half.
QImage drawnScreenshot()
{
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, 160, 200), QColor(200, 20, 20));
    return image;
}

class GeminiSummarizerTest : public SummarizationTest {
protected:
    GeminiSummarizerTest()
    {
        // coding is recorded twice and reading once; the instructions later list preferred tags as
        // "coding, reading".
        legend->recordSources(std::nullopt, std::nullopt, {u"coding"_s, u"coding"_s, u"reading"_s});
    }

    QString modelOf(const FakeModelService::RecordedRequest& request) const
    {
        // Example: "/v1beta/models/gemini-2.5-flash:generateContent" gives the last segment
        // "gemini-2.5-flash:generateContent", and the part before ':' is "gemini-2.5-flash".
        const QString tail = request.path.section(u'/', -1);
        return tail.section(u':', 0, 0);
    }
    QStringList requestedModels() const
    {
        QStringList models;
        for (const auto& request : fake.requests(Operation::generate)) {
            models << modelOf(request);
        }
        return models;
    }
    // Answers 404 for `missing`, the reply for every other model.
    void missingModel(const QString& missing, const FakeModelService::Response& missingAnswer)
    {
        // The missing name and its answer are captured by value, so each request's model alone
        // decides the reply.
        fake.setHandler(Operation::generate, [this, missing, missingAnswer](const FakeModelService::RecordedRequest& r) {
            return modelOf(r) == missing ? missingAnswer : FakeModelService::generated(kReply);
        });
    }
};

TEST_F(GeminiSummarizerTest, ScreenshotGoesOutAsInlineJpegAndTheAnswerIsParsed)
{
    fake.enqueue(Operation::generate, FakeModelService::generated(kReply));
    SummarizationRouter router([this] { return makeSummarizer(); }, SummarizationRouter::defaultModeProvider(), *feed);
    const ScreenshotSummaryContext context {u"Slack"_s, u"general"_s, ScreenshotContentKind::directActivity};
    const auto routed = run(router.summarizeScreenshot(drawnScreenshot(), u"Sign in\nPassword"_s, context, std::nullopt));

    EXPECT_EQ(routed.mode, SummarizationRouter::SummarizationMode::gemini());
    EXPECT_EQ(routed.summary.detailed, u"Reviewing the login form in the staging app."_s);
    EXPECT_EQ(routed.summary.shortSummary, u"Reviewing the login form of the staging app"_s);
    EXPECT_EQ(routed.summary.activityTags, (QStringList {u"reviewing"_s, u"testing"_s}));
    EXPECT_EQ(routed.summary.integrationReferences,
              (QList<IntegrationReference> {{u"linear"_s, u"QNL-248"_s, 0.9}}));
    EXPECT_TRUE(routed.summary.privacyCategories.isEmpty());

    const auto requests = fake.requests(Operation::generate);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].path, u"/v1beta/models/gemini-2.5-flash:generateContent"_s);
    EXPECT_EQ(requests[0].apiKeyHeader, apiKey);
    const Json body = requests[0].bodyJson();
    const Json& parts = body["contents"][0]["parts"];
    EXPECT_EQ(body["contents"][0]["role"], "user");
    ASSERT_EQ(parts.size(), 2u);
    // A directActivity screenshot gets this fixed prefix, with the OCR text appended after a blank
    // line.
    EXPECT_EQ(parts[0]["text"], "[Image shows user activity - label it]\n\nVisible text: Sign in\nPassword");
    EXPECT_EQ(parts[1]["inline_data"]["mime_type"], "image/jpeg");
    const QByteArray jpeg = QByteArray::fromBase64(QByteArray::fromStdString(parts[1]["inline_data"]["data"]),
                                                   QByteArray::AbortOnBase64DecodingErrors);
    // An invalid base64 payload decodes to empty because of the abort flag and so fails this
    // check; FF D8 FF opens every JPEG file.
    ASSERT_TRUE(jpeg.startsWith("\xFF\xD8\xFF"));
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(jpeg, "JPEG"));
    EXPECT_EQ(decoded.size(), QSize(320, 200));
    const QColor left = decoded.pixelColor(40, 100);
    // JPEG is lossy, so the colours are checked against loose bounds rather than exact values.
    EXPECT_GT(left.red(), 150);
    EXPECT_LT(left.green(), 70);
    EXPECT_GT(decoded.pixelColor(280, 100).green(), 200);

    // The system instruction carries the app hints and the legend's top tags.
    const QString instruction =
        QString::fromStdString(body["systemInstruction"]["parts"][0]["text"].get<std::string>());
    EXPECT_EQ(instruction, goldenText(u"activity-screenshot-slack.txt"_s));
    // The summarizer asks for deterministic output with temperature 0.
    EXPECT_EQ(body["generationConfig"]["temperature"], 0.0);
}

TEST_F(GeminiSummarizerTest, TextRequestBodyMatchesTheGolden)
{
    fake.enqueue(Operation::generate, FakeModelService::generated(kReply));
    // 2100 characters go in, but the expected body carries only the first 2000 after the "Page
    // content:" header.
    const QString page = QString(2100, u'x');
    const SummaryResult summary = run(makeSummarizer()->summarizeText(page, u"Web page: Login"_s));
    EXPECT_EQ(summary.shortSummary, u"Reviewing the login form of the staging app"_s);

    ASSERT_EQ(fake.requestCount(Operation::generate), 1);
    const auto request = fake.requests(Operation::generate).first();
    // Text summaries go to flash-lite, while screenshots go to flash.
    EXPECT_EQ(modelOf(request), u"gemini-2.5-flash-lite"_s);
    Json expected = json::parse(goldenText(u"text-request.json"_s).toUtf8());
    expected["contents"][0]["parts"][0]["text"] = QString(u"Web page: Login\n\nPage content:\n"_s + QString(2000, u'x')).toStdString();
    expected["systemInstruction"]["parts"][0]["text"] = goldenText(u"activity-text-with-tags.txt"_s).toStdString();
    EXPECT_EQ(request.bodyJson(), expected);
}

TEST_F(GeminiSummarizerTest, MissingPrimaryModelMovesToTheFallbackOnce)
{
    // With two attempts per model the primary is asked twice, both 404, then the fallback once:
    // three requests in all.
    maxRetries = 2;
    missingModel(u"gemini-2.5-flash"_s, FakeModelService::error(404, u"models/gemini-2.5-flash is gone"_s, u"NOT_FOUND"_s));
    const SummaryResult summary = run(makeSummarizer()->summarizeScreenshot(drawnScreenshot(), std::nullopt, std::nullopt));
    EXPECT_EQ(summary.activityTags, (QStringList {u"reviewing"_s, u"testing"_s}));
    // The client retries the primary on its own before the summarizer switches.
    EXPECT_EQ(requestedModels(), (QStringList {u"gemini-2.5-flash"_s, u"gemini-2.5-flash"_s, u"gemini-3-flash-preview"_s}));
    const Json body = fake.requests(Operation::generate).last().bodyJson();
    EXPECT_EQ(body["contents"][0]["parts"][0]["text"], "[Image shows user activity - label it]");
    // The no-context golden differs only by the preferred-tags line from the legend, added after
    // the specificity rule.
    EXPECT_EQ(QString::fromStdString(body["systemInstruction"]["parts"][0]["text"].get<std::string>()),
              goldenText(u"activity-screenshot-no-context.txt"_s)
                  .replace(u"- Be specific to the actual content (e.g., \"refactoring\" not just \"coding\")\n\n"_s,
                           u"- Be specific to the actual content (e.g., \"refactoring\" not just \"coding\")\n"_s
                           u"Prefer tags from this list when applicable: coding, reading\n"_s));

    // The service's missing-model 400 qualifies too; another 400 does not.
    missingModel(u"gemini-2.5-flash-lite"_s,
                 FakeModelService::error(400, u"Model gemini-2.5-flash-lite is NOT FOUND for API version v1beta"_s,
                                         u"INVALID_ARGUMENT"_s));
    // One attempt per model: flash-lite gets the 400 whose message says NOT FOUND, then the
    // summarizer moves to gemini-2.5-flash, which answers with kReply.
    maxRetries = 1;
    const int before = fake.requestCount(Operation::generate);
    run(makeSummarizer()->summarizeText(u"t"_s, u"c"_s));
    EXPECT_EQ(requestedModels().mid(before), (QStringList {u"gemini-2.5-flash-lite"_s, u"gemini-2.5-flash"_s}));

    // A 400 without the missing-model wording is rethrown with no fallback, so the last requested
    // model is still flash-lite.
    fake.setHandler(Operation::generate, [](const auto&) {
        return FakeModelService::error(400, u"Invalid JSON payload"_s, u"INVALID_ARGUMENT"_s);
    });
    try {
        run(makeSummarizer()->summarizeText(u"t"_s, u"c"_s));
        ADD_FAILURE() << "summary made";
    } catch (const GeminiError& error) {
        EXPECT_EQ(error.code(), 400);
    }
    EXPECT_EQ(requestedModels().last(), u"gemini-2.5-flash-lite"_s);
}

TEST_F(GeminiSummarizerTest, SameFallbackNameOrFailingFallbackRethrows)
{
    fake.setHandler(Operation::generate, [](const auto&) {
        return FakeModelService::error(404, u"gone"_s, u"NOT_FOUND"_s);
    });
    // All four model names are the same, so there is nothing different to fall back to: one
    // request, then the 404 is rethrown.
    GeminiSummarizer same(clientFactory(), u"gemini-2.5-flash"_s, u"gemini-2.5-flash"_s, u"gemini-2.5-flash"_s,
                          u"gemini-2.5-flash"_s, *legend);
    EXPECT_THROW(run(same.summarizeText(u"t"_s, u"c"_s)), GeminiError);
    EXPECT_EQ(fake.requestCount(Operation::generate), 1);

    auto summarizer = makeSummarizer();
    try {
        run(summarizer->summarizeText(u"t"_s, u"c"_s));
        ADD_FAILURE() << "summary made";
    } catch (const GeminiError& error) {
        EXPECT_EQ(error.code(), 404); // the fallback's own error
    }
    // mid(1) skips the request made by `same`; the default summarizer tries flash-lite then flash,
    // and both fail with 404.
    EXPECT_EQ(requestedModels().mid(1), (QStringList {u"gemini-2.5-flash-lite"_s, u"gemini-2.5-flash"_s}));
}

TEST_F(GeminiSummarizerTest, RateLimitOrMissingKeyGiveTheHeuristicAnswer)
{
    maxRetries = 2;
    // A 429 is retried by the client (two requests with maxRetries 2) but never sent to a fallback
    // model; the router then answers from heuristics built from the app and window context.
    fake.setDefault(Operation::generate, FakeModelService::error(429, u"slow down"_s, u"RESOURCE_EXHAUSTED"_s));
    SummarizationRouter router([this] { return makeSummarizer(); }, SummarizationRouter::defaultModeProvider(), *feed);
    const ScreenshotSummaryContext context {u"Mail"_s, u"Inbox"_s, ScreenshotContentKind::directActivity};
    auto routed = run(router.summarizeScreenshot(drawnScreenshot(), std::nullopt, context, std::nullopt));
    const QString rateLimited = u"Gemini failed: "_s + GeminiError::rateLimitExceeded().description();
    EXPECT_EQ(routed.mode, SummarizationRouter::SummarizationMode::heuristics(rateLimited));
    EXPECT_EQ(routed.summary.shortSummary, u"Working with Inbox in Mail"_s);
    EXPECT_EQ(fake.requestCount(Operation::generate), 2); // no fallback model for a 429
    // Pumps the event loop before the feed is read.
    QCoreApplication::processEvents();
    QStringList messages = activityMessages();
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_EQ(messages.last(), u"⚠️ SummarizationRouter: Using heuristic fallback for summarizeScreenshot: "_s + rateLimited);
    // The first retry notice is second in the feed, and four messages are expected in all, ending
    // with the router's fallback warning.
    EXPECT_EQ(messages.indexOf(u"LLM retry 1/2"_s), 1) << messages.join(u" | ").toStdString();
    EXPECT_EQ(messages.size(), 4);

    // With an empty key no request is sent; the heuristic answer joins the page title from the
    // context with the text, "Planning. Agenda".
    apiKey.clear();
    const int sent = fake.requests().size();
    routed = run(router.summarizeText(u"Agenda"_s, u"Web page: Planning"_s, std::nullopt));
    QCoreApplication::processEvents();
    EXPECT_EQ(fake.requests().size(), sent);
    const QString noKey = u"Gemini failed: "_s + GeminiError::invalidAPIKey().description();
    EXPECT_EQ(routed.mode, SummarizationRouter::SummarizationMode::heuristics(noKey));
    EXPECT_EQ(routed.summary.detailed, u"Planning. Agenda"_s);
    messages = activityMessages();
    EXPECT_EQ(messages.last(), u"⚠️ SummarizationRouter: Using heuristic fallback for summarizeText: "_s + noKey);
}

TEST_F(GeminiSummarizerTest, UnencodableImageSendsNothing)
{
    try {
        // A null QImage cannot be encoded, so the error comes before any client is built or any
        // request is sent.
        run(makeSummarizer()->summarizeScreenshot(QImage(), std::nullopt, std::nullopt));
        ADD_FAILURE() << "summary made";
    } catch (const Error& error) {
        EXPECT_EQ(error.description(), u"Failed to convert screenshot image to JPEG format"_s);
    }
    EXPECT_EQ(fake.requests().size(), 0);
    EXPECT_EQ(clientsBuilt, 0);
}

} // namespace
} // namespace quenlith::test
