/*
 * Tests the on-device model client and the fallback service. It covers how conversation contents
 * are flattened into one prompt, how an unavailable runtime fails, and that each call sends a
 * fresh prompt. It also checks which primary client the fallback service keeps or builds.
 * EchoModel and RecordingObserver capture prompts and notes so the tests can inspect them.
 */
#include "llm/FoundationModelsClient.h"
#include "llm/LLMFallbackService.h"
#include "LlmTestFixture.h"

using namespace Qt::StringLiterals;

namespace quenlith::test {
namespace {

TEST(FoundationModelsClientTest, FlattensTextPartsByRole)
{
    EXPECT_EQ(FoundationModelsClient::buildPrompt(u"S"_s, Json::array()), u"S\n\n[ASSISTANT]: "_s);
    // Only text parts survive: the image and function-call parts are dropped, and the role-less
    // and empty entries add nothing. Roles are upper-cased inside brackets, and the prompt always
    // ends with an open assistant turn.
    const Json contents = Json::parse(R"([
        {"role":"user","parts":[{"inline_data":{"mime_type":"image/jpeg","data":"x"}},{"text":"T"}]},
        {"parts":[{"text":"no role"}]},
        {"role":"model","parts":[{"text":"M"},{"functionCall":{"name":"f","args":{}}}]},
        {}])");
    EXPECT_EQ(FoundationModelsClient::buildPrompt(u"S"_s, contents), u"S\n\n[USER]: T\n\n[MODEL]: M\n\n[ASSISTANT]: "_s);
}

class RecordingObserver final : public ModelContextObserver {
public:
    QStringList notes;
    void note(const QString& text) override { notes << text; }
};

TEST(FoundationModelsClientTest, UnavailableRuntimeFailsWithOneNote)
{
    // The rest of this test relies on the system model being unavailable where tests run.
    EXPECT_FALSE(OnDeviceLanguageModel::system()->isAvailable());
    auto observer = std::make_shared<RecordingObserver>();
    // No model is passed in. The single failure must yield both the generationFailed error and
    // exactly one observer note.
    FoundationModelsClient client(nullptr, observer);
    try {
        test::await(client.generateLocally(u"S"_s, Json::array()));
        FAIL();
    } catch (const FoundationModelsError& e) {
        EXPECT_EQ(e.kind(), FoundationModelsError::Kind::generationFailed);
        EXPECT_EQ(e.description(),
                  u"Foundation Models generation failed: Foundation Models are not available on this system."_s);
    }
    EXPECT_EQ(observer->notes,
              QStringList {u"🍎 Foundation Models generation error: Foundation Models are not available on this system."_s});
}

class EchoModel final : public OnDeviceLanguageModel {
public:
    QStringList prompts;
    bool isAvailable() const override { return true; }
    // Answers are numbered by how many prompts have arrived, so two calls give "answer 1" and
    // "answer 2".
    QCoro::Task<QString> respond(QString prompt) override
    {
        prompts << prompt;
        co_return u"answer "_s + QString::number(prompts.size());
    }
};

TEST(FoundationModelsClientTest, EachCallIsAFreshPrompt)
{
    auto model = std::make_shared<EchoModel>();
    FoundationModelsClient client(model);
    const Json contents = Json::parse(R"([{"role":"user","parts":[{"text":"hi"}]}])");
    EXPECT_EQ(test::await(client.generateLocally(u"S"_s, contents)), u"answer 1"_s);
    EXPECT_EQ(test::await(client.generateLocally(u"S"_s, contents)), u"answer 2"_s);
    // Identical prompts show that the second call carries nothing over from the first exchange.
    EXPECT_EQ(model->prompts[0], model->prompts[1]);
}

class LLMFallbackServiceTest : public LlmTest {
};

TEST_F(LLMFallbackServiceTest, KeepsTheGivenClientOrBuildsOneFromSettings)
{
    std::shared_ptr<LLMClientProtocol> given = makeClient();
    LLMFallbackService withClient(given, config.get());
    EXPECT_EQ(withClient.primaryClient(), given);
    // A client passed in is kept as is, and no flash fallback is created.
    EXPECT_FALSE(withClient.flashFallbackClient());

    // The model setting is changed after construction to show that the built client took the value
    // in force at construction.
    config->setGeminiModel(u"gemini-test-model"_s);
    LLMFallbackService built(nullptr, config.get());
    config->setGeminiModel(u"changed-later"_s);
    auto* client = dynamic_cast<GeminiClient*>(built.primaryClient().get());
    ASSERT_TRUE(client);
    EXPECT_EQ(client->model(), u"gemini-test-model"_s);
    EXPECT_EQ(client->baseURL(), config->geminiBaseURL());
    EXPECT_FALSE(built.flashFallbackClient());
}

} // namespace
} // namespace quenlith::test
