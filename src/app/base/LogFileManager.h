#pragma once

#include "core/Clock.h"
#include "platform/FileAgeSource.h"
#include "platform/FileRevealer.h"

#include <QString>
#include <QUrl>

#include <memory>

namespace quenlith {

// Outside production, keeps everything the process writes to standard output and standard
// error in one file per day under the environment's "Logs" folder, prunes old files and
// reveals the folder. In production every operation does nothing. Main thread only.
class LogFileManager {
public:
    static constexpr int logRetentionDays = 7;
    static inline const QString logsDirectoryName = QStringLiteral("Logs");
    static inline const QString logFilePrefix = QStringLiteral("quenlith-");
    static inline const QString logFileExtension = QStringLiteral("log");

    // The process's instance: the desktop's file manager, modification times, the real clock.
    static LogFileManager& shared();

    LogFileManager(std::shared_ptr<FileRevealer> revealer, std::shared_ptr<FileAgeSource> fileAges,
                   std::shared_ptr<Clock> clock);
    ~LogFileManager();
    LogFileManager(const LogFileManager&) = delete;
    LogFileManager& operator=(const LogFileManager&) = delete;

    // Appends a session banner to today's file, then points descriptors 1 and 2 at it
    // (unbuffered) until the process ends. Failures are printed, never thrown.
    void startLogging();
    // Deletes ".log" files whose age is more than the retention; stops at the first failure.
    void cleanupOldLogs();
    // Selects today's file in the file browser, or opens the folder when there is none yet.
    void revealLogsFolder();

    // Today's file, from the clock's date at the moment of the call.
    QUrl logFileURL() const;
    QString logsDirectory() const;

    bool isLogging() const { return m_isLogging; }
    // Duplicates of the descriptors the process started with, taken before the redirection.
    int originalStdout() const { return m_originalStdout; }
    int originalStderr() const { return m_originalStderr; }

private:
    QString sessionBanner() const;

    std::shared_ptr<FileRevealer> m_revealer;
    std::shared_ptr<FileAgeSource> m_fileAges;
    std::shared_ptr<Clock> m_clock;
    int m_logFileHandle = -1;
    bool m_isLogging = false;
    int m_originalStdout = -1;
    int m_originalStderr = -1;
};

} // namespace quenlith
