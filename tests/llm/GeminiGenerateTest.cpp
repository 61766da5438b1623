/*
 * Tests GeminiClient's generation against FakeModelService. It covers retries and backoff, mapping
 * of HTTP statuses to GeminiError kinds and activity messages, and choosing answer text from the
 * first candidate. It also covers usage recording, idle and total time-outs, and keeping the API
 * key out of logs, activity and errors. Each case queues fake responses and builds a client whose
 * first makeClient argument bounds the attempts. It then reads back the fake's request counts, the
 * activity feed and the sleeper's requested delays.
 */
#include "LlmTestFixture.h"

using namespace Qt::StringLiterals;

namespace quenlith::test {
namespace {

using Operation = FakeModelService::Operation;
using Kind = GeminiError::Kind;

const Json userTurn = Json::parse(R"([{"role":"user","parts":[{"text":"Summarise"}]}])");

class GeminiGenerateTest : public LlmTest {
protected:
    // The error a generation ends with (the test fails when it succeeds).
    GeminiError failure(GeminiClient& client)
    {
        // Returns the GeminiError the call throws. A success records a test failure and returns a
        // placeholder error so the caller can go on.
        try {
            awaitReleasing(client.generateText(u"sys"_s, userTurn, 0.0));
        } catch (const GeminiError& e) {
            return e;
        }
        ADD_FAILURE() << "generation succeeded";
        return GeminiError::invalidResponse();
    }
};

TEST_F(GeminiGenerateTest, ServiceThatAlwaysFailsIsRetriedWithBackoff)
{
    // Every request fails with 503. Three attempts give three requests and two retries, logged as
    // 1/3 and 2/3, with the delay doubling from 2 s to 4 s. The final error carries a generic
    // server-error text, not the service's own message.
    fake.setDefault(Operation::generate, FakeModelService::error(503, u"overloaded"_s, u"UNAVAILABLE"_s));
    auto client = makeClient(3);
    const GeminiError error = failure(*client);
    EXPECT_EQ(error.kind(), Kind::apiError);
    EXPECT_EQ(error.description(), u"API error (503): Server error"_s);
    EXPECT_EQ(fake.requestCount(Operation::generate), 3);
    EXPECT_EQ(activityMessages(), (QStringList {u"LLM retry 1/3"_s, u"LLM retry 2/3"_s}));
    EXPECT_EQ(feed->entries().first().details, u"API error (503): Server error"_s);
    ASSERT_EQ(sleeper->requested().size(), 2u);
    EXPECT_EQ(sleeper->requested()[0], std::chrono::seconds(2));
    EXPECT_EQ(sleeper->requested()[1], std::chrono::seconds(4));
}

TEST_F(GeminiGenerateTest, RetryBoundsAndRecovery)
{
    fake.setDefault(Operation::generate, FakeModelService::error(500, u"x"_s, u"INTERNAL"_s));
    auto once = makeClient(1);
    // A single attempt means no retry and no retry message.
    EXPECT_EQ(failure(*once).kind(), Kind::apiError);
    EXPECT_EQ(fake.requestCount(Operation::generate), 1);
    EXPECT_TRUE(activityMessages().isEmpty());

    // Zero attempts send no request (the count stays at 1 from before), and the failure is
    // reported as a network error.
    auto never = makeClient(0);
    EXPECT_EQ(failure(*never).kind(), Kind::networkError);
    EXPECT_EQ(fake.requestCount(Operation::generate), 1);

    // Queued responses are served before the default, so the second attempt gets the success.
    fake.enqueue(Operation::generate, FakeModelService::error(500, u"x"_s, u"INTERNAL"_s));
    fake.enqueue(Operation::generate, FakeModelService::generated(u"second time lucky"_s));
    auto twice = makeClient(2);
    EXPECT_EQ(awaitReleasing(twice->generateText(u"sys"_s, userTurn, 0.0)), u"second time lucky"_s);
}

TEST_F(GeminiGenerateTest, HttpStatusesMapToErrors)
{
    struct Case {
        FakeModelService::Response response;
        Kind kind;
        QString description;
        std::optional<QString> activity;
    };
    // A 400 without a JSON body falls back to a generic "Bad request" text. 401 and 403 both map
    // to an invalid key and 429 to rate limiting, while 404 and 304 get a generic text and no
    // activity entry.
    FakeModelService::Response plain400;
    plain400.status = 400;
    plain400.body = "not json";
    FakeModelService::Response notModified;
    notModified.status = 304;
    const Case cases[] = {
        {FakeModelService::error(400, u"Invalid argument: contents"_s, u"INVALID_ARGUMENT"_s), Kind::apiError,
         u"API error (400): Invalid argument: contents"_s, u"LLM API error (400)"_s},
        {plain400, Kind::apiError, u"API error (400): Bad request"_s, u"LLM API error (400)"_s},
        {FakeModelService::error(401, u"API key not valid"_s, u"UNAUTHENTICATED"_s), Kind::invalidAPIKey,
         u"Invalid Gemini API key. Please check your configuration."_s, u"LLM API error (auth 401)"_s},
        {FakeModelService::error(403, u"denied"_s, u"PERMISSION_DENIED"_s), Kind::invalidAPIKey,
         u"Invalid Gemini API key. Please check your configuration."_s, u"LLM API error (auth 403)"_s},
        {FakeModelService::error(429, u"slow down"_s, u"RESOURCE_EXHAUSTED"_s), Kind::rateLimitExceeded,
         u"Rate limit exceeded. Please try again later."_s, u"LLM rate limited (429)"_s},
        {FakeModelService::error(404, u"no model"_s, u"NOT_FOUND"_s), Kind::apiError, u"API error (404): HTTP error"_s, {}},
        {notModified, Kind::apiError, u"API error (304): HTTP error"_s, {}},
    };
    for (const Case& c : cases) {
        feed->clearEntries();
        fake.enqueue(Operation::generate, c.response);
        // One attempt per case, so each status is seen once without retries.
        auto client = makeClient(1);
        const GeminiError error = failure(*client);
        EXPECT_EQ(error.kind(), c.kind) << c.description.toStdString();
        EXPECT_EQ(error.description(), c.description);
        EXPECT_EQ(activityMessages(), c.activity ? QStringList {*c.activity} : QStringList());
    }
}

TEST_F(GeminiGenerateTest, AnswerTextFollowsTheFirstCandidate)
{
    struct Case {
        const char* body;
        std::optional<QString> text;
        std::optional<Kind> kind;
        QString logLine;
    };
    // Thought parts are skipped, and a function call in the first candidate is a streaming error
    // that names the function. An empty text is returned as an empty string, not an error. Only
    // the first candidate counts, so "2nd" is never used.
    const Case cases[] = {
        {R"({"candidates":[{"content":{"parts":[{"text":"hmm","thought":true},{"text":"answer"}]}}]})", u"answer"_s, {}, {}},
        {R"({"candidates":[{"content":{"parts":[{"functionCall":{"name":"search_web","args":{}}},{"text":"x"}]}}]})", {},
         Kind::streamingError, {}},
        {R"({"candidates":[]})", {}, Kind::invalidResponse, u"Response structure invalid: No candidates returned"_s},
        {R"({"candidates":[{"finishReason":"STOP"}]})", {}, Kind::invalidResponse, u"First candidate has no content"_s},
        {R"({"candidates":[{"content":{"parts":[]}}]})", {}, Kind::invalidResponse, u"First candidate content has no parts"_s},
        {R"({"candidates":[{"content":{"parts":[{"text":"t","thought":true}]}},{"content":{"parts":[{"text":"2nd"}]}}]})", {},
         Kind::invalidResponse, u"All parts are thinking blocks or have no text"_s},
        {R"({"candidates":[{"content":{"parts":[{"text":""}]}}]})", QString(), {}, {}},
    };
    // Debug logging is switched on so the reasons for invalid responses reach the captured log
    // lines.
    debugLoggingSwitch() = true;
    for (const Case& c : cases) {
        LogCapture logs;
        FakeModelService::Response response;
        response.body = c.body;
        fake.enqueue(Operation::generate, response);
        auto client = makeClient(1);
        if (c.text) {
            EXPECT_EQ(test::await(client->generateText(u"s"_s, userTurn, 0.0)), *c.text) << c.body;
            continue;
        }
        const GeminiError error = failure(*client);
        EXPECT_EQ(error.kind(), *c.kind) << c.body;
        if (*c.kind == Kind::streamingError) {
            EXPECT_TRUE(error.description().endsWith(u"search_web"_s));
        }
        // Cases with an empty logLine check only the error kind.
        if (!c.logLine.isEmpty()) {
            EXPECT_TRUE(logs.lines().join(u'\n').contains(c.logLine)) << c.body;
        }
    }
}

TEST_F(GeminiGenerateTest, UsageIsAccountedOnlyWhenReported)
{
    FakeModelService::Response response;
    // Only promptTokenCount is reported, so the details string and extended data carry just that.
    // The total and iteration fields stay empty.
    response.body = R"({"candidates":[{"content":{"parts":[{"text":"ok"}]}}],"usageMetadata":{"promptTokenCount":12}})";
    fake.enqueue(Operation::generate, response);
    auto client = makeClient(1);
    test::await(client->generateText(u"s"_s, userTurn, 0.0));
    ASSERT_EQ(activityMessages(), QStringList {u"Gemini usage recorded"_s});
    const auto& entry = feed->entries().first();
    EXPECT_EQ(*entry.details, u"model: gemini-2.5-flash | endpoint: generateContent | usedCachedContent: false | prompt: 12"_s);
    EXPECT_EQ(*entry.extendedData->llmPromptTokenCount, 12);
    EXPECT_FALSE(entry.extendedData->llmTotalTokenCount);
    EXPECT_FALSE(entry.extendedData->llmIteration);

    feed->clearEntries();
    // A reply with no usage metadata records no usage entry.
    fake.enqueue(Operation::generate, FakeModelService::generated(u"no usage"_s));
    test::await(client->generateText(u"s"_s, userTurn, 0.0));
    EXPECT_TRUE(activityMessages().isEmpty());
}

TEST_F(GeminiGenerateTest, IdleAndTotalLimitsEndRequestsWithTimeout)
{
    // The dependencies are built by hand so the time-outs can be set per client.
    GeminiClientDependencies deps;
    deps.config = config.get();
    deps.activityLog = feed.get();
    deps.cacheManager = cache.get();
    // Idle: no byte for longer than the request time-out.
    FakeModelService::Response silent = FakeModelService::generated(u"late"_s);
    silent.delayBeforeHead = std::chrono::milliseconds(1000);
    fake.enqueue(Operation::generate, silent);
    // The head is delayed well past the idle limit passed here, so the request ends with a timeout
    // instead of the late text.
    GeminiClient idle(u"k"_s, fake.baseURL(), u"gemini-2.5-flash"_s, 0.2, 1, deps);
    EXPECT_EQ(failure(idle).kind(), Kind::timeout);

    // Total: bytes keep coming, but the whole request may not take longer than the limit.
    FakeModelService::Response trickle = FakeModelService::streamed({FakeModelService::textObject(u"start"_s)});
    // holdOpen keeps the stream open after the first chunk, so only the 300 ms resourceTimeout can
    // end it. The text already received is still delivered before the error.
    trickle.holdOpen = true;
    fake.enqueue(Operation::stream, trickle);
    deps.resourceTimeout = std::chrono::milliseconds(300);
    GeminiClient total(u"k"_s, fake.baseURL(), u"gemini-2.5-flash"_s, 30, 1, deps);
    const StreamResult result = test::await(collect(total.streamGenerate(u"s"_s, userTurn, false, false, std::nullopt,
                                                                         std::nullopt, std::nullopt, 0.0)));
    EXPECT_EQ(result.texts(AgentResponse::Kind::streamingText), QStringList {u"start"_s});
    ASSERT_TRUE(result.error);
    try {
        std::rethrow_exception(result.error);
    } catch (const GeminiError& e) {
        EXPECT_EQ(e.kind(), Kind::timeout);
    }
}

TEST_F(GeminiGenerateTest, KeyNeverReachesLogsActivityOrErrors)
{
    const QString key = u"AIzaSECRET-key-0123456789"_s;
    debugLoggingSwitch() = true;
    LogCapture logs;
    // A reply that echoes the key back, and a base address that carries it in its query.
    fake.enqueue(Operation::generate, FakeModelService::error(400, u"bad ?key="_s + key, u"INVALID_ARGUMENT"_s));
    fake.enqueue(Operation::generate, FakeModelService::error(403, u"key "_s + key, u"PERMISSION_DENIED"_s));
    QStringList errors;
    for (int i = 0; i < 2; ++i) {
        auto client = makeClient(1, u"gemini-2.5-flash"_s, key);
        errors << failure(*client).description();
    }
    GeminiClientDependencies deps;
    deps.config = config.get();
    deps.activityLog = feed.get();
    // Nothing is expected to answer at this address, and the key sits in the base URL's query. The
    // network error text must therefore not quote the URL as given.
    GeminiClient unreachable(key, u"http://127.0.0.1:1/v1beta?key="_s + key, u"gemini-2.5-flash"_s, 5, 1, deps);
    try {
        test::await(unreachable.generateText(u"s"_s, userTurn, 0.0));
    } catch (const GeminiError& e) {
        errors << e.description();
    }
    ASSERT_EQ(errors.size(), 3);
    // Every captured log line, returned error, and activity message and detail is scanned for the
    // key's marker text.
    QStringList everything = logs.lines() + errors;
    for (const auto& entry : feed->entries()) {
        everything << entry.message << entry.details.value_or(QString());
    }
    for (const QString& text : everything) {
        EXPECT_FALSE(text.contains(u"SECRET"_s)) << text.toStdString();
    }
    // The debug log still mentions the key, but only in masked form.
    EXPECT_TRUE(logs.lines().join(u'\n').contains(u"API key: ***"_s));
}

} // namespace
} // namespace quenlith::test
