/*
 * Manages the development log files: one file per day in a folder under the application support
 * root, with a banner at each session start. stdout and stderr are redirected into that file.
 * Every public action returns at once in production. startLogging opens the day's file and
 * reroutes both streams, cleanupOldLogs deletes .log files whose age date is past the retention
 * period, and revealLogsFolder shows the current file or, failing that, the folder. The revealer,
 * age source and clock are passed in; shared() uses the freedesktop revealer, modification times
 * and the system clock.
 */
#include "app/base/LogFileManager.h"

#include "app/base/AppEnvironmentContext.h"
#include "core/Bundle.h"
#include "core/DebugLog.h"
#include "core/Error.h"
#include "core/IsoDate.h"
#include "core/PrivateFiles.h"
#include "platform/linux/FreedesktopFileRevealer.h"
#include "platform/linux/ModificationTimeAgeSource.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenlith {

namespace {

bool isProduction()
{
    return AppEnvironment::current() == AppEnvironment::production;
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Foundation's path extension: the text after the last dot, where a leading dot does not count.
QString pathExtension(const QString& name)
{
    // Examples: ".log" has no extension, and "a.b.log" has the extension "log".
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.mid(dot + 1) : QString();
}

// The folder's entries by name; throws Error when it cannot be listed.
QStringList listFolder(const QString& folder)
{
    // Uses opendir directly, so a failure can report errno's text.
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (dir == nullptr) {
        const int error = errno;
        throw Error(QStringLiteral("Cannot list %1: %2").arg(folder, systemError(error)));
    }
    QStringList names;
    // readdir returns entries in no particular order, hence the sort below.
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name != u"." && name != u"..") {
            names.append(name);
        }
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// Retries after a signal interruption and continues after a partial write. Any other error, or a
// write of zero bytes, ends the loop and leaves the rest unwritten.
void writeAll(int fd, const QByteArray& bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        written += n;
    }
}

} // namespace

LogFileManager& LogFileManager::shared()
{
    // Created on first use and never deleted, so the redirected descriptors stay open until the
    // process exits.
    static LogFileManager* const instance = new LogFileManager(
        std::make_shared<FreedesktopFileRevealer>(), std::make_shared<ModificationTimeAgeSource>(), Clock::system());
    return *instance;
}

LogFileManager::LogFileManager(std::shared_ptr<FileRevealer> revealer, std::shared_ptr<FileAgeSource> fileAges,
                               std::shared_ptr<Clock> clock)
    : m_revealer(std::move(revealer)), m_fileAges(std::move(fileAges)), m_clock(std::move(clock))
{
}

// The redirection lasts for the life of the process, so the descriptors are never closed.
LogFileManager::~LogFileManager() = default;

QString LogFileManager::logsDirectory() const
{
    return AppEnvironmentContext::current().applicationSupportRoot + u'/' + logsDirectoryName;
}

QUrl LogFileManager::logFileURL() const
{
    // The name follows the clock's date, so each day gets a new file, while a running session
    // keeps the file it opened at startLogging.
    const QString name = logFilePrefix + m_clock->now().date().toString(QStringLiteral("yyyy-MM-dd")) + u'.'
        + logFileExtension;
    return QUrl::fromLocalFile(logsDirectory() + u'/' + name);
}

QString LogFileManager::sessionBanner() const
{
    const QString rule(80, u'=');
    const QString build = Bundle::main().shortVersion().value_or(QStringLiteral("Unknown"));
    return u'\n' + rule + u'\n' + QStringLiteral("Quenlith Log Session Started: ") + IsoDate::format(m_clock->now())
        + u'\n' + QStringLiteral("Build: ") + build + u'\n' + rule + u'\n';
}

void LogFileManager::startLogging()
{
    // m_isLogging makes every call after the first successful one do nothing.
    if (isProduction() || m_isLogging) {
        return;
    }
    const QString folder = logsDirectory();
    if (!PrivateFiles::makePrivateDirectory(folder)) {
        alwaysLog(QStringLiteral("⚠️ Failed to start file logging: Cannot create the folder ") + folder);
        return;
    }
    const QString path = logFileURL().toLocalFile();
    // Appending through one shared open file keeps both streams and a second process on the
    // same day from writing over each other.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        alwaysLog(QStringLiteral("⚠️ Failed to start file logging: ") + systemError(error));
        return;
    }
    // A descriptor left from an earlier call is closed before the new one replaces it.
    if (m_logFileHandle >= 0) {
        ::close(m_logFileHandle);
    }
    m_logFileHandle = fd;
    // The banner goes straight to the file descriptor, before the streams are redirected.
    writeAll(fd, sessionBanner().toUtf8());

    // Whatever the streams still buffer belongs to the old destinations.
    std::fflush(stdout);
    std::fflush(stderr);
    // Kept for the life of the process, but not handed to child processes.
    m_originalStdout = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    m_originalStderr = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    ::dup2(fd, STDOUT_FILENO);
    ::dup2(fd, STDERR_FILENO);
    // Unbuffered streams send each write to the file at once, so output from the two streams lands
    // in the order it was written.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    m_isLogging = true;
    alwaysLog(QStringLiteral("📝 File logging started: ") + path);
}

void LogFileManager::cleanupOldLogs()
{
    if (isProduction()) {
        return;
    }
    // Example: with a retention of 7 days and now at noon, a file whose age date is before noon
    // seven days ago is removed.
    const QDateTime cutoff = m_clock->now().addDays(-logRetentionDays);
    const QString folder = logsDirectory();
    try {
        for (const QString& name : listFolder(folder)) {
            // The extension must equal logFileExtension exactly; the comparison is case-sensitive.
            if (pathExtension(name) != logFileExtension) {
                continue;
            }
            const QString path = folder + u'/' + name;
            // Only files: a folder that happens to end in ".log" is not ours to delete.
            if (!QFileInfo(path).isFile() && !QFileInfo(path).isSymLink()) {
                continue;
            }
            // Files for which the age source gives no date are kept.
            const std::optional<QDateTime> date = m_fileAges->ageDate(path);
            if (!date || *date >= cutoff) {
                continue;
            }
            // The first removal that fails throws, and the catch below then ends the loop, leaving
            // the remaining files for a later run.
            if (::unlink(QFile::encodeName(path).constData()) != 0) {
                const int error = errno;
                throw Error(QStringLiteral("Cannot remove %1: %2").arg(name, systemError(error)));
            }
            alwaysLog(QStringLiteral("🗑️ Removed old log file: ") + name);
        }
    } catch (const Error& error) {
        alwaysLog(QStringLiteral("⚠️ Log cleanup error: ") + error.description());
    }
}

void LogFileManager::revealLogsFolder()
{
    if (isProduction()) {
        return;
    }
    const QString folder = logsDirectory();
    // The folder is created first so the revealer has something to open even before any log has
    // been written.
    PrivateFiles::makePrivateDirectory(folder);
    const QString file = logFileURL().toLocalFile();
    // The current day's file is selected when it exists; otherwise the folder is opened on its
    // own.
    if (QFileInfo::exists(file)) {
        m_revealer->selectFile(file, folder);
    } else {
        m_revealer->openFolder(folder);
    }
}

} // namespace quenlith
