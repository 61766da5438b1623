#include "timeline/ActivityLogWriter.h"

#include "app/base/AppEnvironment.h"
#include "app/base/AppEnvironmentContext.h"
#include "app/base/ConfigStore.h"
#include "core/Characters.h"
#include "core/DebugLog.h"
#include "core/IsoDate.h"
#include "core/PrivateFiles.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenlith {

namespace {

// Throws when any number is not finite: JSON has no form for it, and silently writing null
// would change the entry.
void checkNumbers(const Json& value)
{
    if (value.is_number_float() && !std::isfinite(value.get<double>())) {
        throw JsonError(QStringLiteral("Invalid number value (%1) in JSON write").arg(value.get<double>()));
    }
    if (value.is_structured()) {
        for (const Json& child : value) {
            checkNumbers(child);
        }
    }
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t result = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (result < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        written += result;
    }
    return true;
}

} // namespace

ActivityLogWriter& ActivityLogWriter::shared()
{
    static ActivityLogWriter* instance = new ActivityLogWriter();
    return *instance;
}

ActivityLogWriter::ActivityLogWriter(std::shared_ptr<Clock> clock, Flag isEnabled, Flag isVerbose)
    : m_clock(std::move(clock)), m_isEnabled(std::move(isEnabled)), m_isVerbose(std::move(isVerbose))
{
    if (!m_isEnabled) {
        m_isEnabled = [] { return isActivityLogJSONEnabled(); };
    }
    if (!m_isVerbose) {
        m_isVerbose = [] { return ConfigStore::shared().activityLogVerbose(); };
    }
    debugLog(QStringLiteral("📝 ActivityLogWriter: Initialized"));
}

ActivityLogWriter::~ActivityLogWriter()
{
    closeFile();
}

QString ActivityLogWriter::logsFolder() const
{
    return AppEnvironmentContext::current().applicationSupportRoot + QStringLiteral("/Logs");
}

QString ActivityLogWriter::dayText() const
{
    // The local calendar day of the moment of writing, which near midnight can differ from
    // the UTC date of the entry's timestamp.
    return m_clock->now().toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}

QString ActivityLogWriter::currentLogFilePath() const
{
    return logsFolder() + QStringLiteral("/activity-") + dayText() + QStringLiteral(".jsonl");
}

Json ActivityLogWriter::jsonObject(const ActivityLogEntry& entry, bool verbose) const
{
    Json line = Json::object();
    line["timestamp"] = json::toJson(IsoDate::format(entry.timestamp, true));
    line["type"] = json::toJson(ActivityLogEntry::rawName(entry.type));
    line["message"] = json::toJson(entry.message);
    if (entry.details) {
        line["details"] = json::toJson(*entry.details);
    }
    if (entry.associatedTimelineObjectId) {
        line["timelineObjectId"] = json::toJson(uuidString(*entry.associatedTimelineObjectId));
    }
    if (entry.extendedData) {
        line["extended"] = entry.extendedData->jsonObject(verbose);
    }
    return line;
}

QByteArray ActivityLogWriter::serialize(const Json& line)
{
    checkNumbers(line);
    // Slashes are escaped as the platform's serializer of these files always did; "/" only
    // ever occurs inside strings, so this cannot change the structure.
    return json::dump(line).replace('/', "\\/");
}

void ActivityLogWriter::reportFailure(ActivityLogEntry::EntryType type, const QString& message) const
{
    // A lost chat event line is printed in every environment; other lost lines only with
    // debug output.
    if (type == ActivityLogEntry::EntryType::chatEvent) {
        alwaysLog(message);
    } else {
        debugLog(message);
    }
}

void ActivityLogWriter::write(const ActivityLogEntry& entry)
{
    if (!m_isEnabled()) {
        return;
    }
    QByteArray bytes;
    try {
        bytes = serialize(jsonObject(entry, m_isVerbose()));
    } catch (const JsonError& error) {
        reportFailure(entry.type, QStringLiteral("❌ ActivityLogWriter: JSON serialization failed for ")
                                      + ActivityLogEntry::icon(entry.type) + QStringLiteral(" - ") + error.description());
        return;
    }
    bytes.append('\n');
    int fd = -1;
    try {
        fd = openDayFile();
    } catch (const Error& error) {
        reportFailure(entry.type, QStringLiteral("❌ ActivityLogWriter: Failed to write ") + ActivityLogEntry::icon(entry.type)
                                      + QStringLiteral(" entry - ") + error.description());
        return;
    }
    // Every line is flushed to disk at once. A failed append (a full disk) loses the line;
    // the file is dropped so the next write opens it afresh.
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        closeFile();
        reportFailure(entry.type, QStringLiteral("❌ ActivityLogWriter: Failed to write ") + ActivityLogEntry::icon(entry.type)
                                      + QStringLiteral(" entry - ") + reason);
    }
}

int ActivityLogWriter::openDayFile()
{
    const QString today = dayText();
    // Moving to the new day comes first, so a failed open still leaves the old file closed.
    if (!m_currentDateString || *m_currentDateString != today) {
        closeFile();
        m_currentDateString = today;
    }
    if (m_fileDescriptor >= 0) {
        return m_fileDescriptor;
    }
    const QString folder = logsFolder();
    if (!PrivateFiles::makePrivateDirectory(folder)) {
        throw Error(QStringLiteral("Cannot create the folder %1").arg(folder));
    }
    const QString path = folder + QStringLiteral("/activity-") + today + QStringLiteral(".jsonl");
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw Error(QStringLiteral("Cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    }
    // A day file left by an earlier run keeps its lines but becomes private too.
    ::fchmod(fd, 0600);
    m_fileDescriptor = fd;
    debugLog(QStringLiteral("📝 ActivityLogWriter: Opened log file at ") + path);
    return fd;
}

void ActivityLogWriter::closeFile()
{
    if (m_fileDescriptor >= 0) {
        ::close(m_fileDescriptor);
        m_fileDescriptor = -1;
    }
}

void ActivityLogWriter::clearAllLogs()
{
    closeFile();
    m_currentDateString.reset();
    const QString folder = logsFolder();
    QDir(folder).removeRecursively();
    if (AppEnvironment::current() != AppEnvironment::production) {
        PrivateFiles::makePrivateDirectory(folder);
    }
    debugLog(QStringLiteral("📝 ActivityLogWriter: Cleared all activity logs"));
}

} // namespace quenlith
