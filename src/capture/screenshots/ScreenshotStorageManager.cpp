#include "capture/screenshots/ScreenshotStorageManager.h"

#include "app/base/AppEnvironmentContext.h"
#include "app/base/ConfigStore.h"
#include "capture/screenshots/ScreenshotStorageError.h"
#include "core/Characters.h"
#include "core/DebugLog.h"
#include "core/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace quenlith {

namespace {

constexpr qint64 secondsPerDay = 86'400;
const QString dayFormat = QStringLiteral("yyyy-MM-dd");

void debugLine(const QString& text)
{
    debugLog(QStringLiteral("[ScreenshotStorageManager] ") + text);
}

// The loop lives in a free coroutine that holds what it needs itself: the manager may go
// away while it sleeps, which the generation check notices before the manager is touched.
QCoro::Task<> cleanupLoop(ScreenshotStorageManager* manager, std::shared_ptr<Sleeper> sleeper,
                          std::shared_ptr<quint64> generation, quint64 mine)
{
    std::chrono::milliseconds wait = std::chrono::seconds(60);
    while (*generation == mine) {
        auto sleep = sleeper->sleep(wait);
        co_await sleep;
        if (*generation != mine) {
            co_return;
        }
        auto run = manager->cleanup();
        co_await run;
        wait = std::chrono::seconds(secondsPerDay);
    }
}

} // namespace

ScreenshotStorageManager& ScreenshotStorageManager::shared()
{
    static ScreenshotStorageManager* instance = [] {
        auto* manager = new ScreenshotStorageManager(
            defaultBaseDirectory(), [] { return ConfigStore::shared().screenshotCompressionQuality(); },
            [] { return ConfigStore::shared().screenshotRetentionDays(); });
        manager->startCleanupLoop();
        return manager;
    }();
    return *instance;
}

QString ScreenshotStorageManager::defaultBaseDirectory()
{
    return AppEnvironmentContext::current().applicationSupportRoot + QStringLiteral("/Screenshots");
}

ScreenshotStorageManager::ScreenshotStorageManager(QString baseDirectory, QualitySource quality,
                                                   RetentionSource retentionDays, std::shared_ptr<Clock> clock,
                                                   std::shared_ptr<Sleeper> sleeper)
    : m_baseDirectory(QDir::cleanPath(baseDirectory))
    , m_quality(std::move(quality))
    , m_retentionDays(std::move(retentionDays))
    , m_clock(std::move(clock))
    , m_sleeper(std::move(sleeper))
{
    PrivateFiles::makePrivateDirectory(m_baseDirectory);
}

ScreenshotStorageManager::~ScreenshotStorageManager()
{
    ++*m_loopGeneration;
}

ScreenshotReference ScreenshotStorageManager::save(const QImage& image, const QDateTime& capturedAt)
{
    const QString id = newUuidString();
    const QDateTime local = capturedAt.toLocalTime();
    const QString day = local.toString(dayFormat);
    const QString dayFolder = m_baseDirectory + u'/' + day;
    if (!PrivateFiles::makePrivateDirectory(dayFolder)) {
        throw ScreenshotStorageError(ScreenshotStorageError::Kind::fileSystem,
                                     QStringLiteral("Cannot create the folder ") + dayFolder);
    }
    const QString name = local.toString(QStringLiteral("HH-mm-ss")) + u'-' + id + QStringLiteral(".jpg");
    const QString path = dayFolder + u'/' + name;

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        throw ScreenshotStorageError(ScreenshotStorageError::Kind::conversionFailed);
    }
    QImageWriter writer(&file, QByteArrayLiteral("jpeg"));
    writer.setQuality(std::clamp(qRound(m_quality() * 100.0), 0, 100));
    const bool written = !image.isNull() && writer.write(image);
    file.close();
    if (!written || file.error() != QFileDevice::NoError) {
        file.remove();
        throw ScreenshotStorageError(ScreenshotStorageError::Kind::conversionFailed);
    }

    const QString relativePath = day + u'/' + name;
    debugLine(QStringLiteral("Saved screenshot: %1 (%2 bytes)").arg(relativePath).arg(QFileInfo(path).size()));
    return ScreenshotReference {id, relativePath, capturedAt, image.width(), image.height()};
}

std::optional<QString> ScreenshotStorageManager::absolutePath(const QString& relativePath) const
{
    // Only the form save() writes: nothing that could climb out of the folder.
    static const QRegularExpression form(QStringLiteral(
        "^\\d{4}-\\d{2}-\\d{2}/\\d{2}-\\d{2}-\\d{2}-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.jpg$"));
    if (!form.match(relativePath).hasMatch()) {
        return std::nullopt;
    }
    return m_baseDirectory + u'/' + relativePath;
}

bool ScreenshotStorageManager::remove(const ScreenshotReference& reference)
{
    const auto path = absolutePath(reference.filePath);
    if (!path) {
        return false;
    }
    QFile file(*path);
    if (!file.exists()) {
        return true;
    }
    if (!file.remove()) {
        return false;
    }
    debugLine(QStringLiteral("Deleted screenshot: ") + reference.filePath);
    return true;
}

QCoro::Task<> ScreenshotStorageManager::cleanup()
{
    const qint64 days = m_retentionDays();
    debugLine(QStringLiteral("Starting cleanup: retaining last %1 days").arg(days));
    // A retention whose seconds do not fit 64 bits has no cutoff: keep everything.
    constexpr qint64 maxDays = std::numeric_limits<qint64>::max() / secondsPerDay;
    const QDateTime cutoff = (days > maxDays || days < -maxDays) ? QDateTime()
                                                                 : m_clock->now().addSecs(-days * secondsPerDay);
    if (!cutoff.isValid()) {
        co_return;
    }
    QDir base(m_baseDirectory);
    if (!base.exists()) {
        co_return;
    }
    int deleted = 0;
    const QFileInfoList entries = base.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        if (!entry.isDir() || entry.isSymLink()) {
            continue;
        }
        const QDate date = QDate::fromString(entry.fileName(), dayFormat);
        if (!date.isValid() || date.startOfDay() >= cutoff) {
            continue;
        }
        if (QDir(entry.filePath()).removeRecursively()) {
            ++deleted;
            debugLine(QStringLiteral("Deleted old directory: ") + entry.fileName());
        }
    }
    debugLine(QStringLiteral("Cleanup complete: deleted %1 directories").arg(deleted));
}

void ScreenshotStorageManager::startCleanupLoop()
{
    const quint64 mine = ++*m_loopGeneration;
    cleanupLoop(this, m_sleeper, m_loopGeneration, mine);
}

void ScreenshotStorageManager::deleteAll()
{
    const QFileInfo info(m_baseDirectory);
    if (info.exists() || info.isSymLink()) {
        const bool removed = (info.isDir() && !info.isSymLink()) ? QDir(m_baseDirectory).removeRecursively()
                                                                 : QFile::remove(m_baseDirectory);
        if (!removed) {
            throw ScreenshotStorageError(ScreenshotStorageError::Kind::fileSystem,
                                         QStringLiteral("Cannot remove ") + m_baseDirectory);
        }
    }
    if (!PrivateFiles::makePrivateDirectory(m_baseDirectory)) {
        throw ScreenshotStorageError(ScreenshotStorageError::Kind::fileSystem,
                                     QStringLiteral("Cannot create the folder ") + m_baseDirectory);
    }
}

} // namespace quenlith
