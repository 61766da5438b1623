/*
 * Tests how GeminiClient builds request bodies. Bodies captured by the fake service from generate,
 * stream and cache-creation calls are compared with golden JSON files. buildRequest is also called
 * directly to check key and URL validation, thinking budgets, output limits, tool filtering and
 * declaration order. The tests share the LlmTest fixture's registry, config, fake service and
 * makeClient helper, and registerTools must run before a client lists declarations. The static
 * helpers that scrub secrets from text and make JSON values serializable are checked on their own.
 */
#include "LlmTestFixture.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace quenlith::test {
namespace {

using Operation = FakeModelService::Operation;

// Builds a schema property with only its type and description set; every other field keeps its
// default.
ModelToolProperty property(const QString& type, const QString& description = {})
{
    ModelToolProperty p;
    p.type = type;
    p.description = description;
    return p;
}

// Tools in a deliberately unsorted order, with schema parts the service refuses.
void registerTools(FakeToolRegistry& registry)
{
    ModelToolSchema search;
    ModelToolProperty query = property(u"string"_s, u"What to look for"_s);
    // A string property that also sets items and an empty enum list, fields a string type has no
    // use for.
    query.items = std::make_shared<ModelToolProperty>(property(u"string"_s));
    query.enumValues = QStringList();
    ModelToolProperty count = property(u"integer"_s, u"How many"_s);
    count.minimum = 1;
    count.maximum = 10;
    // std::map keeps its keys sorted, so properties come out in name order whatever order they are
    // listed in.
    search.properties = std::map<QString, ModelToolProperty> {{u"query"_s, query}, {u"max_results"_s, count}};
    search.required = QStringList {u"query"_s};
    registry.addTool(u"web_search"_s, search, u"Search the web"_s);

    ModelToolSchema broken;
    // An array property with no items schema.
    broken.properties = std::map<QString, ModelToolProperty> {{u"ids"_s, property(u"array"_s, u"no items"_s)}};
    registry.addTool(u"broken_tool"_s, broken);

    ModelToolSchema team;
    ModelToolProperty filter = property(u"object"_s, u"Filter"_s);
    ModelToolProperty mode = property(u"string"_s, u"Mode"_s);
    mode.enumValues = QStringList {u"all"_s, u"mine"_s};
    // A nested object whose ids array also lacks an items schema, with required naming one of its
    // own properties.
    filter.properties = std::map<QString, ModelToolProperty> {{u"ids"_s, property(u"array"_s)}, {u"mode"_s, mode}};
    filter.required = QStringList {u"mode"_s};
    ModelToolProperty loose = property(u"object"_s, u"Loose"_s);
    // required names x although this object has no properties at all.
    loose.required = QStringList {u"x"_s};
    ModelToolProperty tags = property(u"array"_s, u"Tags"_s);
    tags.items = std::make_shared<ModelToolProperty>(property(u"string"_s, u"tag"_s));
    team.properties = std::map<QString, ModelToolProperty> {{u"filter"_s, filter}, {u"loose"_s, loose}, {u"tags"_s, tags}};
    registry.addTool(u"team_lookup"_s, team, u"Look up the team"_s);

    // Registered with a default-constructed schema, so the tool takes no parameters.
    registry.addTool(u"fetch_url"_s, {}, u"Fetch a page"_s);
}

Json golden(const char* name)
{
    // QUENLITH_LLM_GOLDEN_DIR is a string literal joined to "/" by literal concatenation at
    // compile time.
    QFile file(QStringLiteral(QUENLITH_LLM_GOLDEN_DIR "/") + QString::fromLatin1(name));
    // A missing file is recorded as a failure naming the file, but the test keeps running.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return json::parse(file.readAll());
}

// One user turn, used as the conversation by most requests in this file.
const Json userTurn = Json::parse(R"([{"role":"user","parts":[{"text":"What changed today?"}]}])");

class GeminiRequestTest : public LlmTest {
};

TEST_F(GeminiRequestTest, CapturedBodiesMatchGoldenFiles)
{
    registerTools(*registry);
    // Caching is off for the first two calls and turned on for the third, so the golden files
    // cover bodies both with and without a cached content entry.
    config->setUseGeminiCaching(false);
    auto client = makeClient();

    fake.enqueue(Operation::generate, FakeModelService::generated(u"plain answer"_s));
    // The answer comes straight from the queued fake response; the request body is what gets
    // checked.
    EXPECT_EQ(test::await(client->generateText(u"Be brief."_s, userTurn, 0.2)), u"plain answer"_s);
    const auto plain = fake.requests(Operation::generate).last();
    // The model name comes from makeClient's default, and the path carries no query string.
    EXPECT_EQ(plain.path, u"/v1beta/models/gemini-2.5-flash:generateContent"_s);
    EXPECT_EQ(plain.bodyJson(), golden("plain-request.json"));

    // With tools included, no invocation context, temperature 0.7 and an iteration limit of 6.
    auto tools = test::await(collect(client->streamGenerate(u"You are helpful."_s, userTurn, true, true, std::nullopt,
                                                            std::nullopt, std::nullopt, 0.7, 6)));
    ASSERT_FALSE(tools.error);
    const auto toolRequest = fake.requests(Operation::stream).last();
    EXPECT_EQ(toolRequest.path, u"/v1beta/models/gemini-2.5-flash:streamGenerateContent"_s);
    EXPECT_EQ(toolRequest.bodyJson(), golden("tool-request.json"));

    // With caching on, the same call first creates a cached content entry and then streams with a
    // body that refers to it, so both bodies are compared.
    config->setUseGeminiCaching(true);
    auto cached = test::await(collect(client->streamGenerate(u"You are helpful."_s, userTurn, true, true, std::nullopt,
                                                             std::nullopt, std::nullopt, 0.7, 6)));
    ASSERT_FALSE(cached.error);
    EXPECT_EQ(fake.requests(Operation::stream).last().bodyJson(), golden("cached-request.json"));
    EXPECT_EQ(fake.requests(Operation::cachedContents).last().bodyJson(), golden("cache-create-request.json"));

    // The key travels in the header only, on every operation.
    for (const auto& request : fake.requests()) {
        // The path test also catches a key parameter written into the path text itself.
        EXPECT_EQ(request.apiKeyHeader, u"test-api-key-1234567890"_s) << request.path.toStdString();
        EXPECT_TRUE(request.apiKeyQuery.isEmpty());
        EXPECT_FALSE(request.path.contains(u"key"_s));
    }
}

TEST_F(GeminiRequestTest, KeyAndAddressChecksComeFirst)
{
    // Both an empty key and the client's placeholder key must be refused.
    for (const QString& key : {QString(), GeminiClient::placeholderAPIKey}) {
        LogCapture logs;
        // Debug logging is on, so a "Building request" line would be captured if the build got
        // past the key check.
        debugLoggingSwitch() = true;
        auto client = makeClient(1, u"gemini-2.5-flash"_s, key);
        try {
            // Tools and thinking off, temperature 0.0, iteration 0, and every optional unset, so
            // only the key can cause the failure.
            client->buildRequest(u"generateContent"_s, u"s"_s, userTurn, false, false, std::nullopt, 0.0, std::nullopt, 0,
                                 std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
            FAIL();
        } catch (const GeminiError& e) {
            EXPECT_EQ(e.kind(), GeminiError::Kind::invalidAPIKey);
        }
        // No build log line proves that the key check runs before anything is logged.
        for (const QString& line : logs.lines()) {
            EXPECT_FALSE(line.contains(u"Building request"_s));
        }
    }
    GeminiClientDependencies deps;
    deps.config = config.get();
    // Only the base URL is malformed here; the key and model are arbitrary.
    GeminiClient badBase(u"k"_s, u"not a url"_s, u"m"_s, 30, 1, deps);
    // The inner catch checks the kind and rethrows, so EXPECT_THROW still sees a GeminiError.
    EXPECT_THROW(
        {
            try {
                badBase.buildRequest(u"generateContent"_s, u"s"_s, userTurn, false, false, std::nullopt, 0.0, std::nullopt, 0,
                                     std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
            } catch (const GeminiError& e) {
                EXPECT_EQ(e.kind(), GeminiError::Kind::invalidURL);
                throw;
            }
        },
        GeminiError);
}

TEST_F(GeminiRequestTest, ThinkingBudgetAndOutputLimit)
{
    // Each case gives the model, the thinking flag, the iteration index, an optional budget cap
    // and the budget expected in the body.
    struct Case {
        QString model;
        bool thinking;
        qint64 iteration;
        std::optional<qint64> maxBudget;
        std::optional<qint64> expected; // absent: no thinkingConfig
    };
    // For gemini-2.5-flash the budget is 8192 on iterations 0 and 1 and 2048 from iteration 2. For
    // gemini-3.1-pro-preview it is 4096 at iteration 2, and still 4096 at iteration 3 with a cap
    // of 100000. A cap of 1000 lowers the flash budget to 1000. gemini-2.0-flash, and any model
    // with thinking off, get no thinkingConfig.
    const Case cases[] = {
        {u"gemini-2.5-flash"_s, true, 0, {}, 8192},     {u"gemini-2.5-flash"_s, true, 1, {}, 8192},
        {u"gemini-2.5-flash"_s, true, 2, {}, 2048},     {u"gemini-3.1-pro-preview"_s, true, 2, {}, 4096},
        {u"gemini-2.5-flash"_s, true, 0, 1000, 1000},   {u"gemini-3.1-pro-preview"_s, true, 3, 100000, 4096},
        {u"gemini-2.0-flash"_s, true, 0, {}, {}},       {u"gemini-2.5-flash"_s, false, 0, {}, {}},
    };
    for (const Case& c : cases) {
        auto client = makeClient(1, c.model);
        const auto request = client->buildRequest(u"generateContent"_s, u"s"_s, Json::array(), false, c.thinking, std::nullopt,
                                                  0.5, std::nullopt, c.iteration, c.maxBudget, std::nullopt, std::nullopt,
                                                  std::nullopt, std::nullopt);
        const Json& config = request.bodyJson["generationConfig"];
        // Without an explicit limit, maxOutputTokens is 8192 in every case, whatever the model or
        // thinking setting.
        EXPECT_EQ(config["maxOutputTokens"], 8192);
        if (c.expected) {
            EXPECT_EQ(config["thinkingConfig"], (Json {{"includeThoughts", true}, {"thinkingBudget", *c.expected}}))
                << c.model.toStdString() << " iteration " << c.iteration;
        } else {
            EXPECT_FALSE(config.contains("thinkingConfig")) << c.model.toStdString();
        }
        // An empty conversation and instruction are sent, not refused.
        EXPECT_EQ(request.bodyJson["contents"], Json::array());
    }
    auto client = makeClient();
    // 1024 in the output-limit position replaces the 8192 default. The null instruction still
    // yields a systemInstruction with one empty text part.
    const auto limited = client->buildRequest(u"generateContent"_s, QString(), Json::array(), false, false, std::nullopt, 0.5,
                                              std::nullopt, 0, std::nullopt, 1024, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(limited.bodyJson["generationConfig"]["maxOutputTokens"], 1024);
    EXPECT_EQ(limited.bodyJson["systemInstruction"], Json::parse(R"({"parts":[{"text":""}]})"));
}

TEST_F(GeminiRequestTest, ToolFiltersAndCanonicalOrder)
{
    registerTools(*registry);
    auto client = makeClient();
    // Collects each declaration's name field in list order.
    const auto names = [](const Json& declarations) {
        QStringList list;
        for (const auto& d : declarations) {
            list << QString::fromStdString(d["name"].get<std::string>());
        }
        return list;
    };
    // With no filters every registered tool appears, sorted by name, except broken_tool.
    EXPECT_EQ(names(client->functionDeclarations(std::nullopt, std::nullopt)),
              (QStringList {u"fetch_url"_s, u"team_lookup"_s, u"web_search"_s}));
    // An empty second set gives the same list as no sets at all, so it does not shut out every
    // tool.
    EXPECT_EQ(names(client->functionDeclarations(std::nullopt, QSet<QString>())), names(client->functionDeclarations({}, {})));
    // "*" in the first set excludes every tool.
    EXPECT_TRUE(client->functionDeclarations(QSet<QString> {u"*"_s}, std::nullopt).empty());
    // The second set limits the list to its names, and the first set still removes fetch_url even
    // though the second set names it.
    EXPECT_EQ(names(client->functionDeclarations(QSet<QString> {u"fetch_url"_s}, QSet<QString> {u"fetch_url"_s, u"web_search"_s})),
              QStringList {u"web_search"_s});

    // Another registry order gives the same list.
    const Json first = client->functionDeclarations(std::nullopt, std::nullopt);
    // Reversing the registry's storage must not change the output, so the order comes from sorting
    // and not from registration.
    std::reverse(registry->tools.begin(), registry->tools.end());
    EXPECT_EQ(client->functionDeclarations(std::nullopt, std::nullopt), first);

    // When every tool is excluded the body leaves out tools entirely rather than sending an empty
    // list.
    const auto excludedAll = client->buildRequest(u"streamGenerateContent"_s, u"s"_s, userTurn, true, false,
                                                  QSet<QString> {u"*"_s}, 0.1, std::nullopt, 0, std::nullopt, std::nullopt,
                                                  std::nullopt, std::nullopt, std::nullopt);
    EXPECT_FALSE(excludedAll.bodyJson.contains("tools"));
    // A second set naming only unknown tools also leaves tools out of the body.
    const auto unknownOnly = client->buildRequest(u"streamGenerateContent"_s, u"s"_s, userTurn, true, false, std::nullopt, 0.1,
                                                  QSet<QString> {u"nobody_has_this"_s}, 0, std::nullopt, std::nullopt,
                                                  std::nullopt, std::nullopt, std::nullopt);
    EXPECT_FALSE(unknownOnly.bodyJson.contains("tools"));
    // A cached content name makes the body refer to it and drop both tools and systemInstruction,
    // even though tools were requested and an instruction given.
    const auto cached = client->buildRequest(u"streamGenerateContent"_s, u"instruction"_s, userTurn, true, false, std::nullopt,
                                             0.1, std::nullopt, 0, std::nullopt, std::nullopt, u"cachedContents/x"_s,
                                             std::nullopt, std::nullopt);
    EXPECT_EQ(cached.bodyJson["cachedContent"], "cachedContents/x");
    EXPECT_FALSE(cached.bodyJson.contains("tools") || cached.bodyJson.contains("systemInstruction"));
}

TEST_F(GeminiRequestTest, ScrubbingHidesKeysInUrlsAndHeaders)
{
    // Only the key's value is masked; the parameter name, the other parameters and the surrounding
    // text stay as they were.
    EXPECT_EQ(GeminiClient::scrubbedText(u"Error transferring https://h/v1/models/m:generateContent?key=SECRET123&alt=x - boom"_s),
              u"Error transferring https://h/v1/models/m:generateContent?key=***&alt=x - boom"_s);
    // The header form "name: value" is masked the same way.
    EXPECT_EQ(GeminiClient::scrubbedText(u"x-goog-api-key: SECRET123"_s), u"x-goog-api-key: ***"_s);
    // An upper-case KEY parameter after another parameter is matched too.
    EXPECT_EQ(GeminiClient::scrubbedText(u"https://h/?a=1&KEY=abc"_s), u"https://h/?a=1&KEY=***"_s);
}

TEST_F(GeminiRequestTest, JsonSafeValueKeepsNullsAndTextsNonFiniteNumbers)
{
    Json value = Json::parse(R"({"a":[1,"s",null,{"b":2.5}],"n":null})");
    value["inf"] = std::numeric_limits<double>::infinity();
    // Arrays, nested objects and nulls pass through unchanged, while the infinity becomes a
    // string, which makes the result serializable where the input was not.
    const Json safe = GeminiClient::jsonSafeValue(value);
    EXPECT_EQ(safe["a"], value["a"]);
    EXPECT_TRUE(safe["n"].is_null());
    EXPECT_TRUE(safe["inf"].is_string());
    EXPECT_TRUE(GeminiClient::isJSONSerializable(safe));
    EXPECT_FALSE(GeminiClient::isJSONSerializable(value));
}

} // namespace
} // namespace quenlith::test
