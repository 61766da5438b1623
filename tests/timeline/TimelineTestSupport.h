#pragma once

#include "app/base/AppEnvironmentContext.h"
#include "app/base/ConfigStore.h"
#include "app/base/Secrets.h"
#include "core/Clock.h"
#include "core/PrivateFiles.h"
#include "timeline/TimelineEntry.h"
#include "timeline/TimelineDatabase.h"
#include "timeline/TimelineEntryValues.h"
#include "timeline/TimelineStore.h"

#include "support/BundleFixture.h"
#include "support/TestEnvironment.h"

#include <QDateTime>
#include <QFileInfo>
#include <QList>

#include <atomic>
#include <ctime>
#include <ostream>
#include <gtest/gtest.h>

// Readable failures: texts as text.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace quenlith {

// Readable failures: enough of a snapshot to tell two apart.
inline void PrintTo(const TimelineEntrySnapshot& snapshot, std::ostream* out)
{
    *out << "{" << snapshot.id.toString(QUuid::WithoutBraces).toStdString() << " "
         << snapshot.timestamp.toString(Qt::ISODateWithMs).toStdString() << " " << toRaw(snapshot.entryType).toStdString()
         << " \"" << snapshot.shortDescription.toStdString() << "\" compactedAt="
         << (snapshot.compactedAt ? snapshot.compactedAt->toString(Qt::ISODateWithMs).toStdString() : "none") << "}";
}

} // namespace quenlith

namespace quenlith::test {

// A clock that stands still until the test moves it; safe to read from the executor thread.
class ManualClock final : public Clock {
public:
    explicit ManualClock(const QDateTime& start = QDateTime(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC))
        : m_msecs(start.toMSecsSinceEpoch())
    {
    }
    QDateTime now() const override { return QDateTime::fromMSecsSinceEpoch(m_msecs.load()); }
    void set(const QDateTime& time) { m_msecs = time.toMSecsSinceEpoch(); }
    void advance(qint64 msecs) { m_msecs += msecs; }

private:
    std::atomic<qint64> m_msecs;
};

// The process's time zone for the lifetime of the object.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) : m_env("TZ", QByteArray(zone)) { tzset(); }

private:
    // Destroyed after m_env has put the previous zone back.
    struct Reload {
        ~Reload() { tzset(); }
    } m_reload;
    ScopedEnv m_env;
};

inline QVariantMap infoForEnvironment(const QString& environment)
{
    QVariantMap info = BundleFixture::defaultInfo();
    info.insert(Secrets::environmentKey, environment);
    return info;
}

// A private home and a staging bundle for each test, with debug output on.
class TimelineTest : public ::testing::Test {
protected:
    TimelineTest() : m_bundle(infoForEnvironment(QStringLiteral("staging")))
    {
        ConfigStore& config = ConfigStore::shared();
        config.setDebugLogging(true);
        config.setActivityLogJSONEnabled(true);
        config.setActivityLogVerbose(false);
    }

    static AppEnvironmentContext staging() { return AppEnvironmentContext(AppEnvironment::staging); }

    TemporaryHome m_home;
    BundleFixture m_bundle;
};

inline TimelineEntryValues entryValues(TimelineEntryType type, const QString& shortDescription)
{
    TimelineEntryValues values;
    values.entryType = type;
    values.shortDescription = shortDescription;
    return values;
}

// Writes rows straight into an environment's database before any store opens it, then runs
// `sql` (for rows no writer of this program would make).
inline void writeRows(const AppEnvironmentContext& context, const QList<TimelineEntryWriteRequest>& rows, const char* sql = nullptr)
{
    const QString path = TimelineStore::databasePath(context);
    ASSERT_TRUE(PrivateFiles::makePrivateDirectory(QFileInfo(path).absolutePath()));
    TimelineDatabase database(path);
    database.inTransaction([&] {
        for (const TimelineEntryWriteRequest& row : rows) {
            database.insert(row);
        }
        if (sql) {
            database.connection().execute(sql);
        }
    });
}

inline TimelineEntryWriteRequest row(const QString& id, const QDateTime& timestamp, TimelineEntryType type, const QString& shortDescription)
{
    TimelineEntryWriteRequest request;
    static_cast<TimelineEntryValues&>(request) = entryValues(type, shortDescription);
    request.id = QUuid::fromString(id);
    request.timestamp = timestamp;
    return request;
}

// Every value of an entry, raw type and tag data included, for comparing caches.
inline void expectSameEntries(const QList<TimelineEntry>& actual, const QList<TimelineEntry>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (qsizetype i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].snapshot(), expected[i].snapshot()) << "entry " << i;
        EXPECT_EQ(actual[i].entryTypeRaw(), expected[i].entryTypeRaw()) << "entry " << i;
        EXPECT_EQ(actual[i].tagsData(), expected[i].tagsData()) << "entry " << i;
    }
}

} // namespace quenlith::test
