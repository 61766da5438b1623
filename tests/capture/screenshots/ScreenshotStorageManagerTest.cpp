#include "capture/screenshots/ScreenshotStorageError.h"
#include "capture/screenshots/ScreenshotStorageManager.h"

#include "support/FakePlatform.h"
#include "support/ManualSleeper.h"
#include "support/TestEnvironment.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace quenlith {
namespace {

QImage pattern(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.setPixel(x, y, qRgb((x * 7) % 256, (y * 5) % 256, ((x + y) * 3) % 256));
        }
    }
    return image;
}

class ScreenshotStorageManagerTest : public ::testing::Test {
protected:
    QString base() const { return m_home.dataHome() + QStringLiteral("/Screenshots"); }
    std::unique_ptr<ScreenshotStorageManager> make(qint64 retention = 7, double quality = 0.8)
    {
        m_retention = retention;
        return std::make_unique<ScreenshotStorageManager>(
            base(), [quality] { return quality; }, [this] { return m_retention; }, m_clock, m_sleeper);
    }
    void makeDayFolder(const QDate& day)
    {
        ASSERT_TRUE(QDir().mkpath(base() + u'/' + day.toString(QStringLiteral("yyyy-MM-dd"))));
    }
    bool exists(const QString& relative) const { return QFileInfo::exists(base() + u'/' + relative); }

    test::TemporaryHome m_home;
    qint64 m_retention = 7;
    std::shared_ptr<test::FakeClock> m_clock = std::make_shared<test::FakeClock>(
        QDateTime(QDate(2025, 3, 14), QTime(12, 0)));
    std::shared_ptr<test::ManualSleeper> m_sleeper = std::make_shared<test::ManualSleeper>();
};

TEST_F(ScreenshotStorageManagerTest, SavesAPrivateJpegInTheFolderOfTheCaptureDay)
{
    auto storage = make();
    EXPECT_EQ(test::posixMode(base()), 0700);
    const QDateTime capturedAt(QDate(2025, 3, 14), QTime(9, 41, 7));
    const ScreenshotReference first = storage->save(pattern(320, 200), capturedAt);
    const ScreenshotReference second = storage->save(pattern(320, 200), capturedAt);

    static const QRegularExpression uuid(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    EXPECT_TRUE(uuid.match(first.id).hasMatch()) << first.id.toStdString();
    EXPECT_EQ(first.filePath, QStringLiteral("2025-03-14/09-41-07-") + first.id + QStringLiteral(".jpg"));
    EXPECT_EQ(first.timestamp, capturedAt);
    EXPECT_EQ(first.width, 320);
    EXPECT_EQ(first.height, 200);
    EXPECT_NE(first.filePath, second.filePath);

    const QString path = base() + u'/' + first.filePath;
    EXPECT_EQ(test::posixMode(base() + QStringLiteral("/2025-03-14")), 0700);
    EXPECT_EQ(test::posixMode(path), 0600);
    QImageReader reader(path);
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    EXPECT_EQ(reader.size(), QSize(320, 200));
    EXPECT_EQ(storage->absolutePath(first.filePath), path);
}

TEST_F(ScreenshotStorageManagerTest, NamesComeFromTheCaptureTimeNotTheSaveTime)
{
    auto storage = make();
    m_clock->set(QDateTime(QDate(2025, 3, 15), QTime(0, 0, 2)));
    const ScreenshotReference reference = storage->save(pattern(64, 64), QDateTime(QDate(2025, 3, 14), QTime(23, 59, 59)));
    EXPECT_TRUE(reference.filePath.startsWith(QStringLiteral("2025-03-14/23-59-59-")));
}

TEST_F(ScreenshotStorageManagerTest, QualityChangesTheFile)
{
    auto low = make(7, 0.1);
    auto high = make(7, 1.0);
    const QImage image = pattern(400, 300);
    const qint64 lowSize = QFileInfo(base() + u'/' + low->save(image, m_clock->now()).filePath).size();
    const qint64 highSize = QFileInfo(base() + u'/' + high->save(image, m_clock->now()).filePath).size();
    EXPECT_LT(lowSize * 2, highSize);
}

TEST_F(ScreenshotStorageManagerTest, FailuresAreThrown)
{
    auto storage = make();
    try {
        storage->save(QImage(), m_clock->now());
        FAIL() << "no error";
    } catch (const ScreenshotStorageError& error) {
        EXPECT_EQ(error.kind(), ScreenshotStorageError::Kind::conversionFailed);
        EXPECT_EQ(error.description(), QStringLiteral("Failed to convert CGImage to JPEG"));
    }
    EXPECT_TRUE(QDir(base() + QStringLiteral("/2025-03-14")).isEmpty());

    // A file where the day folder belongs.
    ASSERT_TRUE(test::writeFile(base() + QStringLiteral("/2025-03-15"), "x"));
    try {
        storage->save(pattern(8, 8), QDateTime(QDate(2025, 3, 15), QTime(8, 0)));
        FAIL() << "no error";
    } catch (const ScreenshotStorageError& error) {
        EXPECT_EQ(error.kind(), ScreenshotStorageError::Kind::fileSystem);
    }
}

TEST_F(ScreenshotStorageManagerTest, RemovesOneScreenshotButNothingOutsideItsForm)
{
    auto storage = make();
    const ScreenshotReference reference = storage->save(pattern(32, 32), m_clock->now());
    ASSERT_TRUE(exists(reference.filePath));
    EXPECT_TRUE(storage->remove(reference));
    EXPECT_FALSE(exists(reference.filePath));
    EXPECT_TRUE(storage->remove(reference)); // already gone
    EXPECT_TRUE(QFileInfo(base() + QStringLiteral("/2025-03-14")).isDir());

    ASSERT_TRUE(test::writeFile(m_home.dataHome() + QStringLiteral("/keep.jpg"), "x"));
    ScreenshotReference outside = reference;
    for (const QString& path : {QStringLiteral("../keep.jpg"), QStringLiteral("2025-03-14/../../keep.jpg"),
                                QStringLiteral("/etc/passwd"), QString()}) {
        outside.filePath = path;
        EXPECT_FALSE(storage->remove(outside)) << path.toStdString();
        EXPECT_EQ(storage->absolutePath(path), std::nullopt);
    }
    EXPECT_TRUE(QFileInfo::exists(m_home.dataHome() + QStringLiteral("/keep.jpg")));
}

TEST_F(ScreenshotStorageManagerTest, CleanupRemovesOnlyDayFoldersBeforeTheRetention)
{
    const QDate today = m_clock->now().date();
    for (int back = 0; back <= 9; ++back) {
        makeDayFolder(today.addDays(-back));
    }
    ASSERT_TRUE(test::writeFile(base() + QStringLiteral("/2020-01-01/old.jpg"), "x"));
    ASSERT_TRUE(QDir().mkpath(base() + QStringLiteral("/holiday")));
    ASSERT_TRUE(QDir().mkpath(base() + QStringLiteral("/.2020-01-02")));
    ASSERT_TRUE(test::writeFile(base() + QStringLiteral("/2020-01-03"), "stray file"));

    auto storage = make(7);
    test::await(storage->cleanup());
    for (int back = 0; back <= 6; ++back) {
        EXPECT_TRUE(exists(today.addDays(-back).toString(QStringLiteral("yyyy-MM-dd")))) << back;
    }
    for (int back = 7; back <= 9; ++back) {
        EXPECT_FALSE(exists(today.addDays(-back).toString(QStringLiteral("yyyy-MM-dd")))) << back;
    }
    EXPECT_FALSE(exists(QStringLiteral("2020-01-01")));
    EXPECT_TRUE(exists(QStringLiteral("holiday")));
    EXPECT_TRUE(exists(QStringLiteral(".2020-01-02")));
    EXPECT_TRUE(exists(QStringLiteral("2020-01-03")));

    // At exactly midnight the seventh day back starts at the cutoff and stays.
    makeDayFolder(today.addDays(-7));
    m_clock->set(today.startOfDay());
    test::await(storage->cleanup());
    EXPECT_TRUE(exists(today.addDays(-7).toString(QStringLiteral("yyyy-MM-dd"))));

    // Retention 0 removes today's folder too; an absurd retention keeps everything.
    m_clock->set(QDateTime(today, QTime(12, 0)));
    m_retention = std::numeric_limits<qint64>::max();
    test::await(storage->cleanup());
    EXPECT_TRUE(exists(today.toString(QStringLiteral("yyyy-MM-dd"))));
    m_retention = 0;
    test::await(storage->cleanup());
    EXPECT_FALSE(exists(today.toString(QStringLiteral("yyyy-MM-dd"))));
    EXPECT_TRUE(exists(QStringLiteral("holiday")));
}

TEST_F(ScreenshotStorageManagerTest, CleanupLoopRunsAfterAMinuteThenDaily)
{
    auto storage = make(1);
    const QDate today = m_clock->now().date();
    makeDayFolder(today.addDays(-3));
    storage->startCleanupLoop();
    ASSERT_EQ(m_sleeper->requested().size(), 1u);
    EXPECT_EQ(m_sleeper->requested().back(), std::chrono::milliseconds(60'000));
    EXPECT_TRUE(exists(today.addDays(-3).toString(QStringLiteral("yyyy-MM-dd"))));

    m_sleeper->releaseNext();
    ASSERT_TRUE(test::waitUntil([&] { return m_sleeper->requested().size() == 2; }));
    EXPECT_EQ(m_sleeper->requested().back(), std::chrono::milliseconds(86'400'000));
    EXPECT_FALSE(exists(today.addDays(-3).toString(QStringLiteral("yyyy-MM-dd"))));

    // Once the manager is gone, a finished sleep ends the loop without touching it.
    makeDayFolder(today.addDays(-4));
    storage.reset();
    m_sleeper->releaseNext();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_sleeper->requested().size(), 2u);
    EXPECT_TRUE(exists(today.addDays(-4).toString(QStringLiteral("yyyy-MM-dd"))));
}

TEST_F(ScreenshotStorageManagerTest, DeleteAllEmptiesOrCreatesTheFolder)
{
    auto storage = make();
    storage->save(pattern(16, 16), m_clock->now());
    storage->deleteAll();
    EXPECT_TRUE(QDir(base()).isEmpty());
    EXPECT_EQ(test::posixMode(base()), 0700);

    ASSERT_TRUE(QDir(base()).removeRecursively());
    storage->deleteAll();
    EXPECT_TRUE(QFileInfo(base()).isDir());
}

} // namespace
} // namespace quenlith

namespace quenlith {
namespace {

TEST(ScreenshotReference, JsonKeepsTheFiveKeysInOrderAndRequiresThemAll)
{
    const ScreenshotReference reference {QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"),
                                         QStringLiteral("2025-03-14/09-41-07-0F8FAD5B-D9CB-469F-A165-70867728950E.jpg"),
                                         QDateTime(QDate(2025, 3, 14), QTime(9, 41, 7, 250), Qt::UTC), 1280, 800};
    const OrderedJson encoded = reference.toJson();
    std::vector<std::string> keys;
    for (const auto& [key, value] : encoded.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string> {"id", "filePath", "timestamp", "width", "height"}));
    EXPECT_EQ(encoded["timestamp"], "2025-03-14T09:41:07.250Z");
    EXPECT_EQ(ScreenshotReference::fromJson(json::parse(json::dump(encoded))), reference);

    for (const char* key : {"id", "filePath", "timestamp", "width", "height"}) {
        Json partial = json::parse(json::dump(encoded));
        partial.erase(key);
        EXPECT_THROW(ScreenshotReference::fromJson(partial), JsonError) << key;
    }
}

} // namespace
} // namespace quenlith
