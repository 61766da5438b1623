#pragma once

#include "core/Clock.h"
#include "core/Json.h"
#include "timeline/ActivityLogEntry.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quenlith {

// Mirrors every activity entry, outside production, as one JSON line into a file per local
// day ("activity-<yyyy-MM-dd>.jsonl" in the environment's Logs folder). The day's file stays
// open; the first write after local midnight moves to the next day's file. Files are private
// to the user. Main thread only; nothing is ever reported to the caller.
class ActivityLogWriter {
public:
    using Flag = std::function<bool()>;

    // The one writer of the process: the program's gate and the configuration's verbose switch.
    static ActivityLogWriter& shared();

    // `isEnabled` is the file gate, `isVerbose` decides how much of the detail records is
    // written; both are read at every write. Left empty they are the program's gate (off in
    // production) and the configuration's activityLogVerbose.
    explicit ActivityLogWriter(std::shared_ptr<Clock> clock = Clock::system(), Flag isEnabled = {}, Flag isVerbose = {});
    ~ActivityLogWriter();
    ActivityLogWriter(const ActivityLogWriter&) = delete;
    ActivityLogWriter& operator=(const ActivityLogWriter&) = delete;

    void write(const ActivityLogEntry& entry);
    // Removes the whole Logs folder (the file log's files too) and, outside production,
    // creates it again. Also in production, whatever the gate says.
    void clearAllLogs();
    // Today's day file; nothing is opened or created.
    QString currentLogFilePath() const;

    // The JSON object of one line.
    Json jsonObject(const ActivityLogEntry& entry, bool verbose) const;
    // The text of one line, without its line feed; throws JsonError for values that JSON
    // cannot hold (a number that is not finite).
    static QByteArray serialize(const Json& line);

private:
    // The open descriptor of today's file; throws with the reason when it cannot be opened.
    int openDayFile();
    void closeFile();
    QString logsFolder() const;
    QString dayText() const;
    void reportFailure(ActivityLogEntry::EntryType type, const QString& message) const;

    std::shared_ptr<Clock> m_clock;
    Flag m_isEnabled;
    Flag m_isVerbose;
    int m_fileDescriptor = -1;
    std::optional<QString> m_currentDateString;
};

} // namespace quenlith
