/*
 * Tests a settings store that keeps every setting in one JSON record, saved as data under
 * ConfigStore::recordKey in a UserDefaults suite. The tests cover the default values and when the
 * record is written. They also cover clamping the notification frequency and forwarding it to a
 * memory client, undecodable records and migration of older records. Reset and the independence of
 * differently named suites are tested too. Tests build old or broken records by saving a default
 * store, editing the JSON and writing the bytes back, and then read them through a fresh
 * ConfigStore.
 */
#include "app/base/BuiltInPrompts.h"
#include "app/base/ConfigStore.h"

#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/Wait.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace quenlith;

namespace {

// Stands in for the memory backend so tests can count how many preference saves reached it and can
// make them fail on demand.
class FakeMemoryClient : public MemoryPreferenceSaving {
public:
    struct Call {
        QString key;
        Json value;
        std::optional<QString> context;
    };
    // The call is recorded before the failure check, so a call that throws still appears in calls
    // and tests can wait for it.
    QCoro::Task<> savePreference(QString key, Json value, std::optional<QString> context) override
    {
        calls.push_back({key, value, context});
        if (fail) {
            throw Error(QStringLiteral("offline"));
        }
        co_return;
    }
    std::vector<Call> calls;
    // Can be switched on partway through a test; only later calls throw.
    bool fail = false;
};

class ConfigStoreTest : public ::testing::Test {
protected:
    // Opening the same name again reaches the same stored data, which the tests use to read back
    // what an earlier store saved.
    std::shared_ptr<UserDefaults> suite(const QString& name = QStringLiteral("com.example.q.staging"))
    {
        return UserDefaults::suite(name);
    }
    // Parses the raw bytes without going through ConfigStore; if the key is absent it returns an
    // empty Json.
    Json storedRecord(const std::shared_ptr<UserDefaults>& defaults)
    {
        const auto data = defaults->data(ConfigStore::recordKey);
        return data ? json::parse(*data) : Json();
    }
    // A record as an earlier version wrote it: today's record minus the given members.
    void storeRecord(const std::shared_ptr<UserDefaults>& defaults, const Json& record)
    {
        // Writes the bytes directly, so no validation or migration happens until a ConfigStore
        // loads them.
        defaults->setData(ConfigStore::recordKey, json::dump(record));
    }
    // Saves a default store into a separate scratch suite so the suite under test stays empty,
    // then removes each named member; an empty list returns the full current record.
    Json currentRecordWithout(std::initializer_list<const char*> keys)
    {
        const auto scratch = suite(QStringLiteral("com.example.scratch"));
        ConfigStore store(scratch);
        store.save();
        Json record = storedRecord(scratch);
        for (const char* key : keys) {
            record.erase(key);
        }
        return record;
    }

    // Kept for the whole life of each test, so every test gets its own instance.
    test::TemporaryHome m_home;
};

} // namespace

TEST_F(ConfigStoreTest, FreshSuiteHasDefaultsAndWritesNothingUntilSave)
{
    const auto defaults = suite();
    ConfigStore store(defaults);
    EXPECT_TRUE(store.debugLogging());
    EXPECT_EQ(store.geminiModel(), QStringLiteral("gemini-3-flash-preview"));
    EXPECT_TRUE(store.geminiBaseURL().startsWith(QStringLiteral("https://")));
    EXPECT_TRUE(store.geminiBaseURL().endsWith(QStringLiteral("/v1beta")));
    EXPECT_EQ(store.maxTimelineTokens(), 10000);
    EXPECT_DOUBLE_EQ(store.charsPerToken(), 4.0);
    EXPECT_FLOAT_EQ(store.ocrConfidenceThreshold(), 0.5f);
    EXPECT_EQ(store.notificationFrequency(), 3);
    EXPECT_EQ(store.terminalMaxOutputBytes(), 32768);
    EXPECT_TRUE(store.terminalAllowedRoots().isEmpty());
    EXPECT_EQ(store.defaultSystemPrompt(), BuiltInPrompts::defaultSystemPrompt());
    EXPECT_EQ(store.foundationModelsSystemPrompt(), BuiltInPrompts::foundationModelsSystemPrompt());
    // Constructing a store and reading its values must not create the record.
    EXPECT_FALSE(defaults->contains(ConfigStore::recordKey));

    // Assigning changes the running value but is lost without a save.
    store.setScreenshotDwellThreshold(9.0);
    // A second store on the same suite sees the 5.0 default, which shows that a setter alone does
    // not persist.
    EXPECT_DOUBLE_EQ(ConfigStore(defaults).screenshotDwellThreshold(), 5.0);
}

TEST_F(ConfigStoreTest, SaveWritesTheWholeRecordAsData)
{
    const auto defaults = suite();
    ConfigStore store(defaults);
    // A non-empty list makes it possible to check how arrays are stored and read back.
    store.setTerminalAllowedRoots({QStringLiteral("/home/me/src")});
    test::LogCapture log;
    store.save();
    EXPECT_TRUE(log.contains(QStringLiteral("💾 Configuration saved to UserDefaults")));
    ASSERT_TRUE(defaults->data(ConfigStore::recordKey)); // data, not text
    const Json record = storedRecord(defaults);
    // 1 schema version + 67 settings = 68 members; the two ids checked below are not among them.
    EXPECT_EQ(record.size(), 68u); // the schema version and 67 settings
    EXPECT_EQ(record["promptSchemaVersion"], 7);
    EXPECT_FALSE(record.contains("quenlithMemoryMCPId"));
    EXPECT_FALSE(record.contains("foundationModelsSystemPrompt"));
    // Field order, compact, not sorted.
    EXPECT_TRUE(defaults->data(ConfigStore::recordKey)->startsWith(R"({"promptSchemaVersion":7,"debugLogging":true,"geminiModel":)"));
    EXPECT_EQ(record["terminalAllowedRoots"], Json::array({"/home/me/src"}));
    // A fresh store on the same suite reads the list back from the saved record.
    EXPECT_EQ(ConfigStore(defaults).terminalAllowedRoots(), QStringList {QStringLiteral("/home/me/src")});

    store.setDebugLogging(false);
    log.clear();
    store.save();
    // Once the saved value turns debugLogging off, the save message itself is suppressed.
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(ConfigStoreTest, FrequencyIsClampedSavedAndSentOnlyOnChange)
{
    const auto defaults = suite();
    ConfigStore store(defaults);
    auto client = std::make_shared<FakeMemoryClient>();
    store.setMemoryClient(client);
    QSignalSpy changes(&store, &ConfigStore::settingChanged);

    // 9 is clamped to 5. The setter saves at once with no explicit save(), and the backend call is
    // asynchronous, hence the wait.
    store.setNotificationFrequency(9);
    EXPECT_EQ(store.notificationFrequency(), 5);
    EXPECT_EQ(storedRecord(defaults)["notificationFrequency"], 5);
    ASSERT_TRUE(test::waitUntil([&] { return client->calls.size() == 1; }));
    EXPECT_EQ(client->calls[0].key, QStringLiteral("notification_frequency"));
    EXPECT_EQ(client->calls[0].value, Json(5));
    // The value must reach the backend as an integer, not as a floating-point number.
    EXPECT_TRUE(client->calls[0].value.is_number_integer());
    EXPECT_EQ(client->calls[0].context, QStringLiteral("user_settings"));

    changes.clear();
    // With the record removed, any write by the next setter would show up as the key reappearing.
    defaults->remove(ConfigStore::recordKey);
    store.setNotificationFrequency(5); // unchanged: nothing happens
    // Gives an asynchronous send the time it would need, so that its absence is meaningful.
    QTest::qWait(20);
    EXPECT_FALSE(defaults->contains(ConfigStore::recordKey));
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(client->calls.size(), 1u);

    client->fail = true;
    // -2 is clamped to 0. The local value and the saved record still change even though the
    // backend throws.
    store.setNotificationFrequency(-2); // a failing backend changes nothing here
    EXPECT_EQ(store.notificationFrequency(), 0);
    ASSERT_TRUE(test::waitUntil([&] { return client->calls.size() == 2; }));
    EXPECT_EQ(storedRecord(defaults)["notificationFrequency"], 0);

    // With memory disabled the setter still saves locally, but no further call reaches the client.
    store.setQuenlithMemoryEnabled(false);
    store.setNotificationFrequency(2);
    QTest::qWait(20);
    EXPECT_EQ(client->calls.size(), 2u);
    EXPECT_EQ(storedRecord(defaults)["notificationFrequency"], 2);
}

TEST_F(ConfigStoreTest, GuidanceFollowsTheFrequency)
{
    ConfigStore store(suite());
    store.setNotificationFrequency(0);
    // A frequency of 0 gives no guidance text at all.
    EXPECT_EQ(store.notificationFrequencyGuidance(), QString());
    store.setNotificationFrequency(4);
    EXPECT_TRUE(store.notificationFrequencyGuidance().contains(QStringLiteral("4/5 (Higher).")));
}

TEST_F(ConfigStoreTest, UndecodableRecordsAreIgnoredSilentlyAndKeptBeforeOverwrite)
{
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // Five almost valid records plus raw non-JSON. Even a member the store does not keep, if it
    // has the wrong type, makes the whole record undecodable.
    const Json withoutChars = currentRecordWithout({"charsPerToken"});
    Json textForNumber = currentRecordWithout({});
    textForNumber["charsPerToken"] = "four";
    Json nullRequired = currentRecordWithout({});
    nullRequired["debugLogging"] = nullptr;
    Json badOptional = currentRecordWithout({});
    badOptional["terminalAllowedRoots"] = "/";
    Json badMcpId = currentRecordWithout({});
    badMcpId["quenlithMemoryMCPId"] = 12;
    const Case cases[] = {
        {"required member missing", json::dump(withoutChars)},
        {"text where a number is expected", json::dump(textForNumber)},
        {"required member null", json::dump(nullRequired)},
        {"optional member of the wrong type", json::dump(badOptional)},
        {"ignored member of the wrong type", json::dump(badMcpId)},
        {"not JSON", QByteArray("{oops")},
    };
    for (const auto& c : cases) {
        // Each case gets its own suite, named after the case with spaces turned into hyphens, so
        // the kept copies of different cases never meet.
        const auto defaults = suite(QStringLiteral("com.example.bad.") + QString::fromLatin1(c.name).replace(u' ', u'-'));
        defaults->setData(ConfigStore::recordKey, c.bytes);
        test::LogCapture log;
        ConfigStore store(defaults);
        // Rejecting the record logs nothing, and every setting falls back to its default, such as
        // 4.0 characters per token.
        EXPECT_TRUE(log.lines().isEmpty()) << c.name;
        EXPECT_DOUBLE_EQ(store.charsPerToken(), 4.0) << c.name;
        EXPECT_EQ(defaults->data(ConfigStore::recordKey), c.bytes) << c.name; // left as it is

        // The first save over unreadable bytes keeps them in a sibling file with a name ending in
        // ".appConfiguration.v1.undecodable-", readable only by the owner (mode 0600).
        store.save();
        const QDir folder = QFileInfo(defaults->filePath()).absoluteDir();
        const QStringList copies = folder.entryList({QFileInfo(defaults->filePath()).fileName() + QStringLiteral(".appConfiguration.v1.undecodable-*")});
        ASSERT_EQ(copies.size(), 1) << c.name;
        EXPECT_EQ(test::readFile(folder.filePath(copies.first())), c.bytes) << c.name;
        EXPECT_EQ(test::posixMode(folder.filePath(copies.first())), 0600);
        // Once replaced by a readable record, later saves keep no further copies.
        store.save();
        EXPECT_EQ(folder.entryList({QFileInfo(defaults->filePath()).fileName() + QStringLiteral(".appConfiguration.v1.undecodable-*")}).size(), 1);
    }
}

TEST_F(ConfigStoreTest, OlderRecordsMigrateOnceAndKeepTheUsersValues)
{
    const auto defaults = suite();
    // Without promptSchemaVersion the record counts as older. The removed settings must come back
    // as defaults, while member values the user set must survive.
    Json record = currentRecordWithout({"promptSchemaVersion", "userInactivityThreshold", "notificationFrequency",
                                        "terminalToolEnabled", "terminalAllowedRoots", "terminalDefaultTimeoutSeconds",
                                        "terminalMaxOutputBytes", "manualChatSystemPrompt"});
    // A known legacy built-in prompt is replaced by today's text. A custom prompt (voice) is kept,
    // and a retired model name is swapped for its replacement.
    record["defaultSystemPrompt"] = BuiltInPrompts::legacyDefaultSystemPrompts().at(1).toStdString();
    record["notificationAnswerSystemPrompt"] = BuiltInPrompts::legacyNotificationAnswerSystemPrompt().toStdString();
    record["voiceQuerySystemPrompt"] = "My own voice prompt";
    record["maxRetryAttempts"] = 4;
    record["screenshotSummarizationModel"] = "gemini-3.1-flash-lite-preview";
    storeRecord(defaults, record);

    test::LogCapture log;
    ConfigStore store(defaults);
    EXPECT_DOUBLE_EQ(store.userInactivityThreshold(), 600.0);
    EXPECT_EQ(store.notificationFrequency(), 3);
    EXPECT_FALSE(store.terminalToolEnabled());
    EXPECT_TRUE(store.terminalAllowedRoots().isEmpty());
    EXPECT_EQ(store.terminalDefaultTimeoutSeconds(), 8);
    EXPECT_EQ(store.terminalMaxOutputBytes(), 32768);
    EXPECT_EQ(store.manualChatSystemPrompt(), BuiltInPrompts::manualChatSystemPrompt());
    EXPECT_EQ(store.defaultSystemPrompt(), BuiltInPrompts::defaultSystemPrompt());
    EXPECT_EQ(store.notificationAnswerSystemPrompt(), BuiltInPrompts::notificationAnswerSystemPrompt());
    EXPECT_EQ(store.voiceQuerySystemPrompt(), QStringLiteral("My own voice prompt"));
    EXPECT_EQ(store.maxRetryAttempts(), 4);
    EXPECT_EQ(store.screenshotSummarizationModel(), QStringLiteral("gemini-2.5-flash"));

    // The model migration is logged first and saved. The prompt migration message then follows
    // that save, and the load message comes last.
    EXPECT_EQ(log.lines(), (QStringList {
        QStringLiteral("🔧 Configuration migrated: screenshotSummarizationModel gemini-3.1-flash-lite-preview → gemini-2.5-flash"),
        QStringLiteral("💾 Configuration saved to UserDefaults"),
        QStringLiteral("🔧 Configuration migrated: updated prompts to schema v7 while preserving overrides"),
        QStringLiteral("📥 Configuration loaded from UserDefaults"),
    }));

    const Json saved = storedRecord(defaults);
    EXPECT_EQ(saved["promptSchemaVersion"], 7);
    EXPECT_EQ(saved["voiceQuerySystemPrompt"], "My own voice prompt");
    EXPECT_EQ(saved["maxRetryAttempts"], 4);

    // The second load at launch finds the migrated record and writes nothing.
    const QByteArray before = test::readFile(defaults->filePath());
    log.clear();
    // Reloading the migrated record must neither change the stored file nor log any migration.
    store.load();
    EXPECT_EQ(test::readFile(defaults->filePath()), before);
    EXPECT_EQ(log.lines(), QStringList {QStringLiteral("📥 Configuration loaded from UserDefaults")});
}

// At the current schema version, legacy prompt texts are left alone, but retired model names are
// still replaced and the change saved.
TEST_F(ConfigStoreTest, CurrentSchemaKeepsLegacyTextsButStillReplacesRetiredModels)
{
    const auto defaults = suite();
    Json record = currentRecordWithout({});
    record["defaultSystemPrompt"] = BuiltInPrompts::legacyDefaultSystemPrompts().at(0).toStdString();
    record["screenshotSummarizationFallbackModel"] = "gemini-2.5-flash";
    record["debugLogging"] = false;
    storeRecord(defaults, record);

    test::LogCapture log;
    ConfigStore store(defaults);
    EXPECT_EQ(store.defaultSystemPrompt(), BuiltInPrompts::legacyDefaultSystemPrompts().at(0));
    EXPECT_EQ(store.screenshotSummarizationFallbackModel(), QStringLiteral("gemini-3-flash-preview"));
    EXPECT_EQ(storedRecord(defaults)["screenshotSummarizationFallbackModel"], "gemini-3-flash-preview");
    // The model replacement is still written, as the stored record above shows, even though
    // nothing is logged.
    EXPECT_TRUE(log.lines().isEmpty()); // debugLogging off silences the store's own messages

    // A prompt that differs from a legacy text by one character is the user's.
    record["promptSchemaVersion"] = 6;
    record["defaultSystemPrompt"] = QString(BuiltInPrompts::legacyDefaultSystemPrompts().at(1) + u'.').toStdString();
    storeRecord(defaults, record);
    store.load();
    EXPECT_EQ(store.defaultSystemPrompt(), BuiltInPrompts::legacyDefaultSystemPrompts().at(1) + u'.');
}

// Reset removes the stored record and restores every default, including the prompt that save()
// leaves out of the record.
TEST_F(ConfigStoreTest, ResetRemovesTheRecordAndRestoresDefaults)
{
    const auto defaults = suite();
    ConfigStore store(defaults);
    store.setDebugLogging(false);
    store.setGeminiModel(QStringLiteral("other"));
    store.setFoundationModelsSystemPrompt(QStringLiteral("x"));
    store.save();
    test::LogCapture log;
    store.resetToDefaults();
    EXPECT_FALSE(defaults->contains(ConfigStore::recordKey));
    EXPECT_TRUE(store.debugLogging());
    EXPECT_EQ(store.geminiModel(), QStringLiteral("gemini-3-flash-preview"));
    EXPECT_EQ(store.foundationModelsSystemPrompt(), BuiltInPrompts::foundationModelsSystemPrompt());
    // The reset message appears although debugLogging was off before the reset.
    EXPECT_EQ(log.lines(), QStringList {QStringLiteral("🔄 Configuration reset to defaults")});
}

// Two stores on differently named suites save separately, and each name reads back only its own
// value.
TEST_F(ConfigStoreTest, EnvironmentsKeepIndependentRecords)
{
    ConfigStore staging(suite(QStringLiteral("com.example.q.staging")));
    ConfigStore experimental(suite(QStringLiteral("com.example.q.experimental")));
    staging.setGeminiModel(QStringLiteral("a"));
    staging.save();
    experimental.setGeminiModel(QStringLiteral("b"));
    experimental.save();
    EXPECT_EQ(ConfigStore(suite(QStringLiteral("com.example.q.staging"))).geminiModel(), QStringLiteral("a"));
    EXPECT_EQ(ConfigStore(suite(QStringLiteral("com.example.q.experimental"))).geminiModel(), QStringLiteral("b"));
}
