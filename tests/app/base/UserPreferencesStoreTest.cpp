/*
 * Tests UserPreferencesStore, which decodes one JSON record stored under storageKey in a
 * UserDefaults suite and writes it back only on save. Decoding needs name, occupation and tone,
 * treats null optional fields as missing, and replaces the whole record with default
 * UserPreferences when any value is invalid. Saving writes every field, defaults included, and the
 * saved record reads back equal.
 */
#include "app/base/UserPreferencesStore.h"

#include "support/TestEnvironment.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace quenlith;

TEST(UserPreferencesStore, DecodingRulesForStoredRecords)
{
    test::TemporaryHome home;
    UserPreferences minimal;
    minimal.name = QStringLiteral("Ana");
    minimal.occupation = QStringLiteral("Engineer");
    minimal.tone = CommunicationTone::concise;

    struct Case {
        const char* name;
        QByteArray stored;
        UserPreferences expected;
    };
    // Any single bad value, such as an unknown tone or urgency, a missing occupation, a string
    // where a list belongs or text that is not JSON, rejects the whole record rather than just
    // that field.
    const Case cases[] = {
        {"only the required keys", R"({"name":"Ana","occupation":"Engineer","tone":"concise"})", minimal},
        {"nulls count as missing", R"({"name":"Ana","occupation":"Engineer","tone":"concise","preferredTools":null,"coordinationNotificationsEnabled":null})", minimal},
        {"unknown tone", R"({"name":"Ana","occupation":"Engineer","tone":"grumpy"})", UserPreferences()},
        {"occupation missing", R"({"name":"Ana","tone":"concise"})", UserPreferences()},
        {"wrong type for a list", R"({"name":"Ana","occupation":"Engineer","tone":"concise","preferredTools":"Slack"})", UserPreferences()},
        {"unknown urgency", R"({"name":"Ana","occupation":"Engineer","tone":"concise","coordinationUrgencyThreshold":"some"})", UserPreferences()},
        {"not JSON", "{", UserPreferences()},
    };
    for (const auto& c : cases) {
        // The same suite name is reused each case; setData overwrites the previous case's record.
        const auto defaults = UserDefaults::suite(QStringLiteral("com.example.prefs"));
        defaults->setData(UserPreferencesStore::storageKey, c.stored);
        const UserPreferencesStore store(defaults);
        EXPECT_EQ(store.preferences(), c.expected) << c.name;
        // Loading leaves even a rejected record untouched in storage.
        EXPECT_EQ(defaults->data(UserPreferencesStore::storageKey), c.stored) << c.name; // nothing written at load
    }
    const UserPreferences fresh;
    // Defaults for a fresh record: coordination notifications on, delivered as desktop
    // notifications.
    EXPECT_TRUE(fresh.coordinationNotificationsEnabled);
    EXPECT_EQ(fresh.coordinationDeliveryMethod, CoordinationNotificationDeliveryMethod::desktopNotification);
}

TEST(UserPreferencesStore, SaveWritesTheCompleteRecord)
{
    test::TemporaryHome home;
    const auto defaults = UserDefaults::suite(QStringLiteral("com.example.prefs"));
    UserPreferencesStore store(defaults);
    // Constructing a store with nothing stored writes nothing.
    EXPECT_FALSE(defaults->contains(UserPreferencesStore::storageKey));

    QSignalSpy spy(&store, &UserPreferencesStore::preferencesChanged);
    UserPreferences p = store.preferences();
    p.workStyle = QStringLiteral("deep focus");
    p.coordinationDeliveryMethod = CoordinationNotificationDeliveryMethod::inAppOnly;
    p.coordinationUrgencyThreshold = CoordinationNotificationUrgencyThreshold::highOnly;
    p.preferredTools = {QStringLiteral("Slack"), QStringLiteral("Linear")};
    store.setPreferences(p);
    EXPECT_EQ(spy.count(), 1);
    // setPreferences notifies but does not persist; only save() writes.
    EXPECT_FALSE(defaults->contains(UserPreferencesStore::storageKey));

    store.save();
    const Json stored = json::parse(*defaults->data(UserPreferencesStore::storageKey));
    // All 14 fields are written, including ones still at their defaults.
    EXPECT_EQ(stored.size(), 14u);
    EXPECT_EQ(stored["coordinationDeliveryMethod"], "in_app_only");
    EXPECT_EQ(stored["coordinationUrgencyThreshold"], "high_only");
    // Tone was never set, so the default tone is written as "friendly".
    EXPECT_EQ(stored["tone"], "friendly");
    EXPECT_EQ(stored["mcpSetupRequested"], false);
    // A new store on the same suite decodes the saved record back to exactly p.
    EXPECT_EQ(UserPreferencesStore(defaults).preferences(), p);
}
