#pragma once

#include "capture/screenshots/ScreenshotReference.h"
#include "core/Clock.h"
#include "core/Sleeper.h"

#include <QCoroTask>
#include <QDateTime>
#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quenlith {

// Keeps the screenshots that capture decides to keep: one JPEG file per screenshot in one
// folder per capture day, under <applicationSupportRoot>/Screenshots (folders 0700, files
// 0600). A loop removes day folders older than `screenshotRetentionDays`. Main thread only.
class ScreenshotStorageManager {
public:
    // Reads the JPEG quality (0 to 1) and the retention in days at the moment of use.
    using QualitySource = std::function<double()>;
    using RetentionSource = std::function<qint64()>;

    // The one of the process, on the current environment, with the configuration's settings;
    // made on first use, which also starts the cleanup loop.
    static ScreenshotStorageManager& shared();
    // <applicationSupportRoot of the current environment>/Screenshots.
    static QString defaultBaseDirectory();

    // Creates `baseDirectory` (a failure is ignored: the next save makes what is missing).
    // The cleanup loop starts only with startCleanupLoop().
    ScreenshotStorageManager(QString baseDirectory, QualitySource quality, RetentionSource retentionDays,
                             std::shared_ptr<Clock> clock = Clock::system(),
                             std::shared_ptr<Sleeper> sleeper = Sleeper::system());
    // Stops the cleanup loop.
    ~ScreenshotStorageManager();
    ScreenshotStorageManager(const ScreenshotStorageManager&) = delete;
    ScreenshotStorageManager& operator=(const ScreenshotStorageManager&) = delete;

    QString baseDirectory() const { return m_baseDirectory; }

    // Writes the image as JPEG to <day of capturedAt>/<HH-mm-ss of capturedAt>-<UUID>.jpg.
    // Throws ScreenshotStorageError (fileSystem when the day folder cannot be made,
    // conversionFailed when the JPEG cannot be written).
    ScreenshotReference save(const QImage& image, const QDateTime& capturedAt);

    // The absolute path of a stored relative path; nothing when the relative path is not of
    // the storage's own form (so it cannot point outside the screenshots folder).
    std::optional<QString> absolutePath(const QString& relativePath) const;

    // Removes one stored screenshot (a capture that is dropped after it was saved). Returns
    // whether the file is gone; a missing file counts as gone. The day folder stays.
    bool remove(const ScreenshotReference& reference);

    // Removes day folders whose date lies before now - retention days; never throws.
    QCoro::Task<> cleanup();
    // Cleanup after 60 s, then every 24 h after the previous run ends; restarts a running loop.
    void startCleanupLoop();

    // Empties the whole folder: removes and makes it again. Throws ScreenshotStorageError.
    void deleteAll();

private:
    QString m_baseDirectory;
    QualitySource m_quality;
    RetentionSource m_retentionDays;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<Sleeper> m_sleeper;
    // The running loop is the one whose generation matches; a new loop or the destructor
    // moves it on, which ends the old loop at its next check.
    std::shared_ptr<quint64> m_loopGeneration = std::make_shared<quint64>(0);
};

} // namespace quenlith
