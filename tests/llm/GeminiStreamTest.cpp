/*
 * Tests the streaming agent turn of GeminiClient end to end against the fake model service, using
 * the fixture's fake tool registry, activity feed and sleeper. Each test queues fake responses per
 * operation and runs streamGenerate through run or startHeldOpenTurn. It then checks the emitted
 * events, the recorded request bodies, the registry's calls and the activity entries. Covered are
 * text and thought streaming that does not depend on where the body splits, tools run side by side
 * with results sent back in call order, the iteration budget with its notes and forced final
 * answer, retry and cache-miss recovery, and dropped consumers or clients closing the connection.
 */
#include "LlmTestFixture.h"
#include "llm/GeminiStreamTurn.h"

using namespace Qt::StringLiterals;

namespace quenlith::test {
namespace {

using Operation = FakeModelService::Operation;
using Fake = FakeModelService;
using EventKind = AgentResponse::Kind;

const Json userTurn = Json::parse(R"([{"role":"user","parts":[{"text":"Find it"}]}])");

// Returns the text of the first systemInstruction part, or an empty string when the body has no
// systemInstruction, as happens when it refers to cached content.
QString instructionOf(const FakeModelService::RecordedRequest& request)
{
    const Json body = request.bodyJson();
    if (!body.contains("systemInstruction")) {
        return {};
    }
    return QString::fromStdString(body["systemInstruction"]["parts"][0]["text"].get<std::string>());
}

// Reads the names from the first tools entry's function_declarations; the list is empty when the
// body offers no tools.
QStringList offeredTools(const FakeModelService::RecordedRequest& request)
{
    QStringList names;
    const Json body = request.bodyJson();
    if (body.contains("tools")) {
        for (const auto& d : body["tools"][0]["function_declarations"]) {
            names << QString::fromStdString(d["name"].get<std::string>());
        }
    }
    return names;
}

class GeminiStreamTest : public LlmTest {
protected:
    // A turn whose body stays open after its first text; returns once that text arrived.
    AgentResponseStream startHeldOpenTurn(GeminiClient& client)
    {
        // One text object, followed by a connection that holdOpen keeps open, so the turn stays
        // mid-stream.
        Fake::Response held = Fake::streamed({Fake::textObject(u"first"_s)});
        held.holdOpen = true;
        fake.enqueue(Operation::stream, held);
        AgentResponseStream stream = client.streamGenerate(u"s"_s, userTurn, false, false, std::nullopt, std::nullopt,
                                                           std::nullopt, 0.0);
        // Only the first event is awaited; the stream is handed back still open, for the caller to
        // drop or drain.
        auto next = stream.next();
        const auto first = test::await(std::move(next));
        EXPECT_TRUE(first && first->text == u"first"_s);
        return stream;
    }

    StreamResult run(GeminiClient& client, bool includeTools, std::optional<qint64> maxIterations = std::nullopt,
                     std::optional<ModelInvocationContext> context = std::nullopt)
    {
        // Fixed instruction, the single user turn and temperature 0.3 in every run; only the tools
        // flag, iteration limit and context vary.
        return awaitReleasing(collect(client.streamGenerate(u"Base instruction."_s, userTurn, includeTools, true,
                                                            std::nullopt, std::nullopt, context, 0.3, maxIterations)));
    }
};

TEST_F(GeminiStreamTest, ThoughtsAndTextAreTheSameForEverySplitOfTheBody)
{
    const QList<Json> objects {Fake::textObject(u"Considering «Grüße» "_s, true), Fake::textObject(u"and 🚀."_s, true),
                               Fake::textObject(u"Hello, "_s), Fake::textObject(u"wörld {\"ok\"} 😀"_s),
                               Fake::finishObject(Json {{"promptTokenCount", 5}, {"totalTokenCount", 9}})};
    const QByteArray body = Fake::streamArray(objects);
    auto client = makeClient();
    const QStringList expectedThoughts {u"Considering «Grüße» "_s, u"and 🚀."_s};
    const QStringList expectedText {u"Hello, "_s, u"wörld {\"ok\"} 😀"_s};
    // A separate turn for every split offset of the body; the feed is cleared each time so the
    // activity checks see only that turn.
    for (qsizetype offset = 1; offset < body.size(); offset += 1) {
        Fake::Response response;
        response.chunks = Fake::cut(body, {offset});
        fake.enqueue(Operation::stream, response);
        feed->clearEntries();
        const StreamResult result = run(*client, false);
        ASSERT_FALSE(result.error) << "split at " << offset;
        ASSERT_EQ(result.texts(EventKind::thought), expectedThoughts) << "split at " << offset;
        ASSERT_EQ(result.texts(EventKind::streamingText), expectedText) << "split at " << offset;
        // The thoughts are logged once, joined, when the text starts; usage once.
        ASSERT_EQ(activityMessages(), (QStringList {u"Thinking..."_s, u"Gemini usage recorded"_s})) << offset;
        // The first entry's details join both thought texts exactly as streamed, adding no
        // separator.
        ASSERT_EQ(feed->entries().first().details, u"Considering «Grüße» and 🚀."_s);
    }
}

TEST_F(GeminiStreamTest, EmptyFirstResponseFinishesWithoutEvents)
{
    // A response holding only a finish object, with no text or calls.
    fake.enqueue(Operation::stream, Fake::streamed({Fake::finishObject()}));
    auto client = makeClient();
    const StreamResult result = run(*client, false);
    EXPECT_FALSE(result.error);
    // No events at all, not even an empty text event.
    EXPECT_TRUE(result.events.isEmpty());
}

TEST_F(GeminiStreamTest, ToolCallsRunSideBySideAndGoBackInCallOrder)
{
    config->setUseGeminiCaching(false);
    registry->addTool(u"slow_a"_s);
    registry->addTool(u"slow_b"_s);
    // slow_a waits 300 ms and slow_b 100 ms, so running them one after the other would have slow_a
    // report first.
    registry->behaviours[u"slow_a"_s] = {std::chrono::milliseconds(300), Json {{"a", 1}}, {}, false};
    registry->behaviours[u"slow_b"_s] = {std::chrono::milliseconds(100), Json {{"b", nullptr}}, {}, false};
    fake.enqueue(Operation::stream,
                 Fake::streamed({Fake::functionCallObject(u"slow_a"_s, Json {{"x", nullptr}, {"n", 1}}, u"sig-a"_s),
                                 Fake::functionCallObject(u"slow_b"_s, Json::object(), u"sig-b"_s), Fake::finishObject()}));
    fake.enqueue(Operation::stream, Fake::streamed({Fake::textObject(u"Both done."_s), Fake::finishObject()}));
    auto client = makeClient();
    ModelInvocationContext context;
    context.origin = ActivityInvocationOrigin::manualChat;
    context.chatSessionID = QUuid::createUuid();
    // Tools on, an iteration limit of 8 and a manual-chat context that must reach both the
    // registry and the activity entries.
    const StreamResult result = run(*client, true, 8, context);
    ASSERT_FALSE(result.error);
    EXPECT_EQ(result.text(), u"Both done."_s);

    // Both started before either finished; the faster one reported first.
    ASSERT_EQ(registry->events.size(), 4);
    EXPECT_TRUE(registry->events[0].startsWith(u"start:"_s) && registry->events[1].startsWith(u"start:"_s));
    // Executed events follow completion order, slow_b first, while the request contents below keep
    // call order.
    EXPECT_EQ(result.texts(EventKind::toolExecution), (QStringList {u"[✓ Executed: slow_b]"_s, u"[✓ Executed: slow_a]"_s}));
    EXPECT_EQ(registry->calls[0].context.origin, ActivityInvocationOrigin::manualChat);
    // A null argument reaches the tool as null, not as a missing key.
    EXPECT_TRUE(registry->calls[0].arguments["x"].is_null());

    // The second request holds the user turn, a model turn replaying both calls, and a user turn
    // with both answers.
    const auto second = fake.requests(Operation::stream)[1].bodyJson()["contents"];
    ASSERT_EQ(second.size(), 3u);
    // Only the first call keeps its thoughtSignature; sig-b is not replayed on slow_b. The null
    // and numeric argument values pass through as streamed.
    EXPECT_EQ(second[1], Json::parse(R"({"role":"model","parts":[
        {"functionCall":{"name":"slow_a","args":{"x":null,"n":1}},"thoughtSignature":"sig-a"},
        {"functionCall":{"name":"slow_b","args":{}}}]})"));
    // Each answer is wrapped under "result" and placed in call order, though slow_b finished
    // first.
    EXPECT_EQ(second[2], Json::parse(R"({"role":"user","parts":[
        {"functionResponse":{"name":"slow_a","response":{"result":{"a":1}}}},
        {"functionResponse":{"name":"slow_b","response":{"result":{"b":null}}}}]})"));

    QStringList toolEntries;
    for (const auto& entry : feed->entries()) {
        if (entry.type == ActivityLogEntry::EntryType::toolResult) {
            toolEntries << entry.message;
            // Every tool result entry carries the origin of the turn's context by name.
            EXPECT_EQ(entry.extendedData->invocationOrigin, u"manualChat"_s);
        }
    }
    // The activity entries follow completion order, like the executed events.
    EXPECT_EQ(toolEntries, (QStringList {u"Tool 'slow_b' returned data"_s, u"Tool 'slow_a' returned data"_s}));
}

TEST_F(GeminiStreamTest, SameToolTwiceGetsEachItsOwnAnswerAndFailuresStayInside)
{
    config->setUseGeminiCaching(false);
    registry->addTool(u"lookup"_s);
    registry->addTool(u"explode"_s);
    // lookup answers id 1 on its first call in the turn and id 2 on its second.
    registry->resultsInTurn[u"lookup"_s] = {Json {{"id", 1}}, Json {{"id", 2}}};
    registry->behaviours[u"explode"_s].throws = true;
    // No finish object; the stream simply ends after the three calls.
    fake.enqueue(Operation::stream, Fake::streamed({Fake::functionCallObject(u"lookup"_s, Json {{"id", 1}}),
                                                    Fake::functionCallObject(u"explode"_s, Json::object()),
                                                    Fake::functionCallObject(u"lookup"_s, Json {{"id", 2}})}));
    fake.enqueue(Operation::stream, Fake::streamed({Fake::textObject(u"ok"_s)}));
    auto client = makeClient();
    const StreamResult result = run(*client, true, 8);
    ASSERT_FALSE(result.error);
    const Json parts = fake.requests(Operation::stream)[1].bodyJson()["contents"][2]["parts"];
    EXPECT_EQ(parts[0]["functionResponse"]["response"], Json::parse(R"({"result":{"id":1}})"));
    // The throwing tool gets a fixed error answer instead of failing the turn, and each answer
    // stays at its call's position.
    EXPECT_EQ(parts[1]["functionResponse"]["response"], Json::parse(R"({"error":"Function execution failed"})"));
    EXPECT_EQ(parts[2]["functionResponse"]["response"], Json::parse(R"({"result":{"id":2}})"));
    // All three calls appear as functionCall events, but only the two that succeeded get an
    // executed event.
    EXPECT_EQ(result.texts(EventKind::functionCall).size(), 3);
    EXPECT_EQ(result.texts(EventKind::toolExecution), (QStringList {u"[✓ Executed: lookup]"_s, u"[✓ Executed: lookup]"_s}));
    // Without debug logging the failure leaves no activity entry.
    EXPECT_FALSE(activityMessages().contains(u"Tool execution failed: explode"_s));
}

TEST_F(GeminiStreamTest, FetchProgressAndToolResultEntries)
{
    config->setUseGeminiCaching(false);
    registry->addTool(u"fetch_url"_s);
    // The first result has a url, a size and a duration; the second has none of these.
    registry->resultsInTurn[u"fetch_url"_s] = {
        Json {{"url", "https://example.org/a"}, {"content_length", 2048}, {"duration_seconds", 1.26}},
        Json {{"title", "no figures"}}};
    fake.enqueue(Operation::stream, Fake::streamed({Fake::functionCallObject(u"fetch_url"_s, Json {{"url", "https://example.org/a"}}),
                                                    Fake::functionCallObject(u"fetch_url"_s, Json {{"link", 3}})}));
    fake.enqueue(Operation::stream, Fake::streamed({Fake::textObject(u"Read it."_s)}));
    auto client = makeClient();
    const StreamResult result = run(*client, true, 8);
    ASSERT_FALSE(result.error);
    QStringList progress = result.texts(EventKind::toolExecution);
    progress.sort();
    // Sorted because the two calls run side by side. Only the call with a url argument gets a
    // Fetching line. 2048 bytes show as 2.0 kB, and 1.26 s rounds to 1.3s. Missing fields give 0
    // bytes, "unknown" and 0.0s.
    EXPECT_EQ(progress, (QStringList {u"\n✓ [Fetched 0 bytes from unknown in 0.0s]\n"_s,
                                      u"\n✓ [Fetched 2.0 kB from https://example.org/a in 1.3s]\n"_s,
                                      u"\n🌐 [Fetching: https://example.org/a]\n"_s}));
    QStringList entries;
    for (const auto& entry : feed->entries()) {
        if (entry.type == ActivityLogEntry::EntryType::toolResult) {
            entries << entry.message;
            EXPECT_EQ(*entry.extendedData->toolName, u"fetch_url"_s);
            EXPECT_TRUE(entry.extendedData->toolArguments->is_object());
        }
    }
    entries.sort();
    // The entry messages carry the duration to one decimal place, and 0.0s when the result has no
    // duration.
    EXPECT_EQ(entries, (QStringList {u"Tool 'fetch_url' returned data (0.0s)"_s, u"Tool 'fetch_url' returned data (1.3s)"_s}));
}

TEST_F(GeminiStreamTest, ForcedAnswerRunsOnlyNotificationCalls)
{
    registry->addTool(u"search"_s);
    registry->addTool(GeminiClient::notificationToolName);
    // With a limit of 0 the answer is forced from the start. Only the two notification calls run,
    // search is skipped, and the text after the finish object is never read.
    fake.enqueue(Operation::stream,
                 Fake::streamed({Fake::functionCallObject(GeminiClient::notificationToolName, Json {{"n", 1}}),
                                 Fake::functionCallObject(u"search"_s, Json::object()),
                                 Fake::functionCallObject(GeminiClient::notificationToolName, Json {{"n", 2}}),
                                 Fake::textObject(u"Done."_s), Fake::finishObject(), Fake::textObject(u"never read"_s)}));
    auto client = makeClient();
    const StreamResult result = run(*client, true, 0);
    ASSERT_FALSE(result.error);
    // The registry saw exactly the two notification calls, in order, with their own arguments.
    ASSERT_EQ(registry->calls.size(), 2);
    EXPECT_EQ(registry->calls[0].arguments, Json({{"n", 1}}));
    EXPECT_EQ(registry->calls[1].arguments, Json({{"n", 2}}));
    // search yields no functionCall event either; only the notification calls are reported.
    EXPECT_EQ(result.texts(EventKind::functionCall), QStringList(2, GeminiClient::notificationToolName));
    EXPECT_EQ(result.text(), u"Done."_s);
}

TEST_F(GeminiStreamTest, ImageResultsTravelAsInlineData)
{
    // Builds a successful tool response with an optional result and an optional error.
    const auto response = [](std::optional<Json> result, std::optional<QString> error = std::nullopt) {
        ModelToolResponse r;
        r.success = true;
        if (result) {
            r.result = AnyCodable(*result);
        }
        r.error = error;
        return std::optional<ModelToolResponse>(r);
    };
    const std::vector<GeminiStreamTurn::PendingCall> calls {
        {u"fetch_image"_s, Json::object(), {}}, {u"no_mime"_s, Json::object(), {}},
        {u"only_error"_s, Json::object(), {}}, {u"nothing"_s, Json::object(), {}}};
    const std::vector<std::optional<ModelToolResponse>> outcomes {
        response(Json {{"image_data", "AAAA"}, {"mime_type", "image/jpeg"}, {"width", 2}}),
        response(Json {{"image_data", "BBBB"}}), response(std::nullopt, u"nope"_s), response(std::nullopt)};
    // image_data together with mime_type moves out into an inline_data part right after the
    // response, and the rest of the result stays. Without a mime_type the image stays in the
    // result. A response holding only an error becomes a result of {"error": ...}, and one with
    // neither gets the fixed success text.
    EXPECT_EQ(GeminiStreamTurn::userTurn(calls, outcomes), Json::parse(R"({"role":"user","parts":[
        {"functionResponse":{"name":"fetch_image","response":{"result":{"mime_type":"image/jpeg","width":2}}}},
        {"inline_data":{"mime_type":"image/jpeg","data":"AAAA"}},
        {"functionResponse":{"name":"no_mime","response":{"result":{"image_data":"BBBB"}}}},
        {"functionResponse":{"name":"only_error","response":{"result":{"error":"nope"}}}},
        {"functionResponse":{"name":"nothing","response":{"result":"Function executed successfully"}}}]})"));
}

TEST_F(GeminiStreamTest, IterationBudgetNotesCacheAndForcedFinalAnswer)
{
    registry->addTool(u"search"_s);
    registry->addTool(GeminiClient::notificationToolName);
    registry->behaviours[u"search"_s].result = Json {{"hits", 0}};
    // The default answers any stream request beyond the queue, so an extra request would get one
    // more search call instead of nothing.
    fake.setDefault(Operation::stream, Fake::streamed({Fake::functionCallObject(u"search"_s, Json {{"q", "x"}})}));
    fake.enqueue(Operation::stream, Fake::streamed({Fake::functionCallObject(u"search"_s, Json {{"q", "x"}})}));
    fake.enqueue(Operation::stream, Fake::streamed({Fake::functionCallObject(u"search"_s, Json {{"q", "x"}})}));
    fake.enqueue(Operation::stream, Fake::streamed({Fake::functionCallObject(u"search"_s, Json {{"q", "x"}})}));
    fake.enqueue(Operation::stream, Fake::streamed({Fake::functionCallObject(u"search"_s, Json {{"q", "x"}})}));
    fake.enqueue(Operation::stream, Fake::streamed({Fake::textObject(u"Summary."_s), Fake::finishObject()}));
    auto client = makeClient();
    // Limit 4: four search iterations, then a fifth, forced request that gets the summary.
    const StreamResult result = run(*client, true, 4);
    ASSERT_FALSE(result.error);
    EXPECT_EQ(result.text(), u"Summary."_s);
    const auto requests = fake.requests(Operation::stream);
    ASSERT_EQ(requests.size(), 5);
    // One cache entry is created for the turn and used by the first two requests only.
    EXPECT_EQ(fake.requestCount(Operation::cachedContents), 1);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(requests[i].bodyJson().contains("cachedContent")) << i;
    }
    // For iterations 2 and 3 the cache is dropped and the instruction gains a usage note: "2/4" on
    // the third request and "3/4" on the fourth.
    for (int i = 2; i < 4; ++i) {
        EXPECT_FALSE(requests[i].bodyJson().contains("cachedContent")) << i;
        EXPECT_EQ(instructionOf(requests[i]),
                  u"Base instruction.\n\n[System: You have used "_s + QString::number(i)
                      + u"/4 tool iterations. If you have useful information, prioritize sending a notification now rather than doing more research.]");
    }
    // The fifth request replaces the note with the IMPORTANT text and offers only the notification
    // tool.
    EXPECT_EQ(instructionOf(requests[4]),
              u"Base instruction.\n\nIMPORTANT: You have used all your research tool calls. If you have gathered useful information for the user, send a notification using provide_suggestion_notification NOW. Otherwise, provide a brief text summary."_s);
    EXPECT_EQ(offeredTools(requests[4]), QStringList {GeminiClient::notificationToolName});
    // The user turn plus one model call turn and one user answer turn for each of four iterations:
    // 1 + 4 × 2 = 9.
    EXPECT_EQ(requests[4].bodyJson()["contents"].size(), 9u);
    // The forced request at iteration 4 gets the 2048 budget that flash uses from iteration 2 on.
    EXPECT_EQ(requests[4].bodyJson()["generationConfig"]["thinkingConfig"]["thinkingBudget"], 2048);
}

TEST_F(GeminiStreamTest, BudgetsOfZeroAndOne)
{
    registry->addTool(u"search"_s);
    registry->addTool(GeminiClient::notificationToolName);
    auto client = makeClient();

    // Limit 0: the first request is already forced, the notification call runs, and the text after
    // it is the answer.
    fake.enqueue(Operation::stream, Fake::streamed({Fake::functionCallObject(GeminiClient::notificationToolName, Json {{"title", "t"}}),
                                                    Fake::textObject(u"Sent."_s), Fake::finishObject()}));
    const StreamResult zero = run(*client, true, 0);
    ASSERT_FALSE(zero.error);
    ASSERT_EQ(fake.requestCount(Operation::stream), 1);
    EXPECT_TRUE(instructionOf(fake.requests(Operation::stream)[0]).contains(u"IMPORTANT:"_s));
    EXPECT_EQ(zero.texts(EventKind::toolExecution), QStringList {u"[✓ Executed: provide_suggestion_notification]"_s});
    EXPECT_EQ(zero.text(), u"Sent."_s);
    ASSERT_EQ(registry->calls.size(), 1);

    // The request list keeps counting across turns, so this turn's requests start at index 1.
    fake.enqueue(Operation::stream, Fake::streamed({Fake::functionCallObject(u"search"_s, Json::object())}));
    fake.enqueue(Operation::stream, Fake::streamed({Fake::textObject(u"Final."_s)}));
    const StreamResult one = run(*client, true, 1);
    ASSERT_FALSE(one.error);
    const auto requests = fake.requests(Operation::stream);
    ASSERT_EQ(requests.size(), 3);
    // With a limit of 1 even the first request carries the 0/1 note and skips the cache, whereas
    // with a limit of 4 the first two used the cache.
    EXPECT_TRUE(instructionOf(requests[1]).endsWith(u"[System: You have used 0/1 tool iterations. If you have useful information, prioritize sending a notification now rather than doing more research.]"_s));
    EXPECT_FALSE(requests[1].bodyJson().contains("cachedContent"));
    EXPECT_TRUE(instructionOf(requests[2]).contains(u"IMPORTANT:"_s));
    // The forced request carries only the IMPORTANT text, with no usage note.
    EXPECT_FALSE(instructionOf(requests[2]).contains(u"[System:"_s));
    EXPECT_EQ(one.text(), u"Final."_s);
}

TEST_F(GeminiStreamTest, FailedForcedRequestGivesTheFallbackAnswer)
{
    const QString fallback =
        u"I searched for information but encountered an issue generating a complete response. Please try asking again."_s;
    config->setUseGeminiCaching(false);
    auto client = makeClient();
    // A 500 answer to the request that is forced from the start.
    fake.enqueue(Operation::stream, Fake::error(500, u"boom"_s, u"INTERNAL"_s));
    const StreamResult status = run(*client, true, 0);
    // No error is reported; the turn ends with the fixed fallback text as its streaming text.
    EXPECT_FALSE(status.error);
    EXPECT_EQ(status.texts(EventKind::streamingText), QStringList {fallback});

    GeminiClientDependencies deps;
    deps.config = config.get();
    deps.activityLog = feed.get();
    GeminiClient unreachable(u"k"_s, u"http://127.0.0.1:1/v1beta"_s, u"gemini-2.5-flash"_s, 5, 1, deps);
    const StreamResult unsent = run(unreachable, true, 0);
    EXPECT_FALSE(unsent.error);
    EXPECT_EQ(unsent.texts(EventKind::streamingText), QStringList {fallback});
}

TEST_F(GeminiStreamTest, NoTextAfterToolsLeadsToTheForcedAnswerUnlessTextWasShown)
{
    config->setUseGeminiCaching(false);
    registry->addTool(u"search"_s);
    // A search call, then an empty finish response, then the text for the forced request.
    fake.enqueue(Operation::stream, Fake::streamed({Fake::functionCallObject(u"search"_s, Json::object())}));
    fake.enqueue(Operation::stream, Fake::streamed({Fake::finishObject()}));
    fake.enqueue(Operation::stream, Fake::streamed({Fake::textObject(u"Forced."_s)}));
    auto client = makeClient();
    const StreamResult forced = run(*client, true, 8);
    EXPECT_EQ(forced.text(), u"Forced."_s);
    // The third request, the last one, is the forced one.
    EXPECT_TRUE(instructionOf(fake.requests(Operation::stream).last()).contains(u"IMPORTANT:"_s));

    // This time text is shown before the tool call.
    fake.enqueue(Operation::stream, Fake::streamed({Fake::textObject(u"Let me look. "_s),
                                                    Fake::functionCallObject(u"search"_s, Json::object())}));
    fake.enqueue(Operation::stream, Fake::streamed({Fake::finishObject()}));
    const int before = fake.requestCount(Operation::stream);
    const StreamResult shown = run(*client, true, 8);
    EXPECT_FALSE(shown.error);
    EXPECT_EQ(shown.text(), u"Let me look. "_s);
    // Only two requests: text was already shown, so no forced request follows the empty response.
    EXPECT_EQ(fake.requestCount(Operation::stream), before + 2);
}

TEST_F(GeminiStreamTest, RetriedOnlyWhileNothingWasDelivered)
{
    auto client = makeClient(3);
    // A 503 first, then a successful stream.
    fake.enqueue(Operation::stream, Fake::error(503, u"busy"_s, u"UNAVAILABLE"_s));
    fake.enqueue(Operation::stream, Fake::streamed({Fake::textObject(u"second attempt"_s)}));
    const StreamResult retried = run(*client, false);
    EXPECT_FALSE(retried.error);
    EXPECT_EQ(retried.texts(EventKind::streamingText), QStringList {u"second attempt"_s});
    // A single wait of 2 seconds before the second attempt.
    ASSERT_EQ(sleeper->requested().size(), 1u);
    EXPECT_EQ(sleeper->requested()[0], std::chrono::seconds(2));

    Fake::Response cut = Fake::streamed({Fake::textObject(u"partial "_s), Fake::textObject(u"never"_s)});
    // Up to the line feed after the first object; the connection drops a little later, once
    // the text has surely been read.
    cut.chunks = {cut.chunks[0].left(cut.chunks[0].indexOf("},") + 4), QByteArray()};
    // The 200 ms gap before the empty second chunk gives the first text time to be delivered
    // before the abort.
    cut.delayBetweenChunks = std::chrono::milliseconds(200);
    cut.abortAfterChunks = true;
    fake.enqueue(Operation::stream, cut);
    const int before = fake.requestCount(Operation::stream);
    const StreamResult broken = run(*client, false);
    EXPECT_TRUE(broken.error);
    EXPECT_EQ(broken.texts(EventKind::streamingText), QStringList {u"partial "_s});
    // Only one request: once text has been delivered the failure is not retried and is returned as
    // the turn's error.
    EXPECT_EQ(fake.requestCount(Operation::stream), before + 1);
}

TEST_F(GeminiStreamTest, ErrorChunkEndsTheStreamWithoutRetry)
{
    auto client = makeClient(3);
    // A safety block arrives after some text has already streamed.
    fake.enqueue(Operation::stream, Fake::streamed({Fake::textObject(u"Some text"_s),
                                                    Json::parse(R"({"promptFeedback":{"blockReason":"SAFETY"}})")}));
    const StreamResult result = run(*client, false);
    ASSERT_TRUE(result.error);
    try {
        std::rethrow_exception(result.error);
    } catch (const GeminiError& e) {
        EXPECT_EQ(e.kind(), GeminiError::Kind::contentFiltered);
    }
    // Text delivered before the block is kept in the result.
    EXPECT_EQ(result.text(), u"Some text"_s);
    // An error chunk is never retried, even though the client was made with 3.
    EXPECT_EQ(fake.requestCount(Operation::stream), 1);
}

TEST_F(GeminiStreamTest, StaleCacheIsInvalidatedAndTheIterationResentWithoutIt)
{
    registry->addTool(u"search"_s);
    // A 400 whose message names a missing cached content entry.
    fake.enqueue(Operation::stream, Fake::error(400, u"CachedContent not found (or permission denied)"_s, u"NOT_FOUND"_s));
    fake.enqueue(Operation::stream, Fake::streamed({Fake::textObject(u"fresh"_s)}));
    auto client = makeClient();
    const StreamResult result = run(*client, true, 8);
    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.text(), u"fresh"_s);
    const auto requests = fake.requests(Operation::stream);
    ASSERT_EQ(requests.size(), 2);
    EXPECT_TRUE(requests[0].bodyJson().contains("cachedContent"));
    EXPECT_FALSE(requests[1].bodyJson().contains("cachedContent"));
    // The resent request is the same iteration without the cache, carrying the plain instruction
    // and no usage note.
    EXPECT_EQ(instructionOf(requests[1]), u"Base instruction."_s);
    EXPECT_TRUE(activityMessages().contains(u"GeminiCache invalidated"_s));

    // A second miss in one turn is an ordinary error.
    fake.enqueue(Operation::stream, Fake::error(400, u"NOT_FOUND again"_s, u"NOT_FOUND"_s));
    // Both queued responses miss; after the first miss is handled, the second one ends the turn
    // with an error.
    fake.enqueue(Operation::stream, Fake::error(400, u"NOT_FOUND again"_s, u"NOT_FOUND"_s));
    const StreamResult twice = run(*client, true, 8);
    ASSERT_TRUE(twice.error);
}

TEST_F(GeminiStreamTest, CancellingTheConsumerClosesTheConnection)
{
    auto client = makeClient();
    // The returned stream is discarded at once, which drops the consumer while its body is held
    // open.
    startHeldOpenTurn(*client);
    // The fake service must see exactly one client disconnect.
    EXPECT_TRUE(waitUntil([&] { return fake.clientDisconnects() == 1; }));
}

TEST_F(GeminiStreamTest, ClientThatGoesAwayStopsItsTurn)
{
    auto client = makeClient();
    AgentResponseStream stream = startHeldOpenTurn(*client);
    // The client is destroyed while its turn is still mid-stream.
    client.reset();
    const StreamResult rest = test::await(collect(stream));
    // Nothing arrives after the first event, and the stream ends with an error.
    EXPECT_TRUE(rest.events.isEmpty());
    EXPECT_TRUE(rest.error);
    EXPECT_TRUE(waitUntil([&] { return fake.clientDisconnects() == 1; }));
}

} // namespace
} // namespace quenlith::test
