/*
 * Checks the on-device summarizer service, which runs prompts through a vision-language model
 * runtime. A runtime built without a model container turns every request into a modelNotReady
 * error. A runtime built around RecordingContainer captures each system prompt, user message,
 * image size and parameter set, so the test can compare them with golden files and exact strings.
 * The model's reply goes back through tag parsing into a title, tags and paragraph. A last test
 * checks that setting an equal model state again sends no second change signal, and that the
 * snapshot mirrors the state.
 */
#include "SummarizationTestFixture.h"

#include "llm/summarization/DefaultMLXSummarizerRuntime.h"
#include "llm/summarization/MLXSummarizerError.h"
#include "llm/summarization/MLXSummarizerService.h"

#include <QThread>

#include <mutex>

using namespace Qt::StringLiterals;

namespace quenlith::test {
namespace {

// A model that answers with a fixed text and remembers what it was given.
class RecordingContainer final : public VisionLanguageModelContainer {
public:
    // Records each call under the mutex because the service calls generate off the test's thread,
    // then returns the fixed answer. A call without an image stores an invalid QSize, which the
    // test reads as "no image passed".
    QString generate(const QString& systemText, const QString& userText, const std::optional<QImage>& image,
                     const VisionLanguageGenerationParameters& parameters) override
    {
        std::lock_guard lock(mutex);
        systemTexts << systemText;
        userTexts << userText;
        imageSizes << (image ? image->size() : QSize());
        lastParameters = parameters;
        thread = QThread::currentThread();
        return answer;
    }

    std::mutex mutex;
    // A paragraph followed by title and tags blocks. The test expects the title as shortSummary,
    // the tag lowercased to "reading", and only the paragraph as detailed.
    QString answer = u"A paragraph.\n<timeline-title>Reading the release notes</timeline-title>\n"_s
                     u"<activity-tags>Reading</activity-tags>"_s;
    QStringList systemTexts;
    QStringList userTexts;
    QList<QSize> imageSizes;
    VisionLanguageGenerationParameters lastParameters;
    // Set to the thread of the latest call, so the test can check that generation ran away from
    // the test thread.
    QThread* thread = nullptr;
};

class MLXSummarizerTest : public SummarizationTest {
};

TEST_F(MLXSummarizerTest, WithoutAModelEveryRequestIsNotReady)
{
    MLXSummarizerService service(std::make_shared<DefaultMLXSummarizerRuntime>(), *legend);
    service.setModelState({MLXSummarizerService::MLXModelState::Kind::ready, {}}); // the state is not consulted
    // Pass 0 sends text and pass 1 sends a screenshot. Both must fail with the same kind and
    // message, even though the state says ready.
    for (int op = 0; op < 2; ++op) {
        try {
            if (op == 0) {
                test::await(service.summarizeText(u"t"_s, u"c"_s));
            } else {
                test::await(service.summarizeScreenshot(QImage(8, 8, QImage::Format_RGB32), std::nullopt, std::nullopt));
            }
            ADD_FAILURE() << "summary made";
        } catch (const MLXSummarizerError& error) {
            EXPECT_EQ(error.kind(), MLXSummarizerError::Kind::modelNotReady);
            EXPECT_EQ(error.description(), u"MLX summarizer model is not ready (still loading or failed)"_s);
        }
    }
}

TEST_F(MLXSummarizerTest, PromptsMessagesAndParsingAroundTheModel)
{
    // The recorded tags repeat "coding", yet the first system prompt must still equal the golden
    // file, which is built from a tags line naming coding and reading once each.
    legend->recordSources(std::nullopt, std::nullopt, {u"coding"_s, u"coding"_s, u"reading"_s});
    auto container = std::make_shared<RecordingContainer>();
    MLXSummarizerService service(std::make_shared<DefaultMLXSummarizerRuntime>(container), *legend);

    // The page text is 2500 characters long, but the user message must hold only the first 2000,
    // after the context and a "Page content:" header.
    const SummaryResult text = test::await(service.summarizeText(QString(2500, u'p'), u"Web page: Notes"_s));
    EXPECT_EQ(text.shortSummary, u"Reading the release notes"_s);
    EXPECT_EQ(text.activityTags, QStringList {u"reading"_s});
    EXPECT_EQ(text.detailed, u"A paragraph."_s);
    EXPECT_NE(container->thread, QThread::currentThread());

    const ScreenshotSummaryContext context {u"Photos"_s, std::nullopt, ScreenshotContentKind::viewedContent};
    // The 600 characters of OCR text are cut to 500 under "Visible text:", and the context hints
    // come after the fixed image marker line.
    test::await(service.summarizeScreenshot(QImage(40, 30, QImage::Format_RGB32), QString(600, u'o'), context));
    // An empty OCR string with no context leaves only the marker line, with no Context or Visible
    // text sections.
    test::await(service.summarizeScreenshot(QImage(4, 3, QImage::Format_RGB32), QString(), std::nullopt));

    ASSERT_EQ(container->userTexts.size(), 3);
    EXPECT_EQ(container->systemTexts[0], goldenText(u"on-device-text.txt"_s));
    EXPECT_EQ(container->userTexts[0], u"Web page: Notes\n\nPage content:\n"_s + QString(2000, u'p'));
    EXPECT_EQ(container->imageSizes[0], QSize());
    EXPECT_EQ(container->userTexts[1], u"[Image shows user activity - label it]\n\nContext: "_s
                                           + context.appContextHints() + u"\n\nVisible text: "_s + QString(500, u'o'));
    EXPECT_EQ(container->imageSizes[1], QSize(40, 30));
    EXPECT_EQ(container->userTexts[2], u"[Image shows user activity - label it]"_s);
    // Clearing the legend removes the known tags, so the next system prompt must match the golden
    // screenshot prompt built with an empty tags line.
    legend->clearAll();
    test::await(service.summarizeScreenshot(QImage(4, 3, QImage::Format_RGB32), std::nullopt, std::nullopt));
    EXPECT_EQ(container->systemTexts[3], goldenText(u"on-device-screenshot.txt"_s));
    EXPECT_EQ(container->lastParameters.maxTokens, 512);
    EXPECT_EQ(container->lastParameters.repetitionContextSize, 20);
}

TEST_F(MLXSummarizerTest, ModelStateIsPublishedAndMirrored)
{
    MLXSummarizerService service(std::make_shared<DefaultMLXSummarizerRuntime>(), *legend);
    QSignalSpy changes(&service, &MLXSummarizerService::modelStateChanged);
    EXPECT_EQ(service.modelState().kind, MLXSummarizerService::MLXModelState::Kind::notStarted);
    // Setting the same failed state twice must emit modelStateChanged only once, so a state equal
    // to the current one is not published again.
    service.setModelState(MLXSummarizerService::MLXModelState::failed(u"no engine"_s));
    service.setModelState(MLXSummarizerService::MLXModelState::failed(u"no engine"_s));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(service.stateSnapshot(), MLXSummarizerService::MLXModelState::failed(u"no engine"_s));
    // Failed states compare by their message as well as their kind.
    EXPECT_FALSE(service.stateSnapshot() == MLXSummarizerService::MLXModelState::failed(u"other"_s));
}

} // namespace
} // namespace quenlith::test
