/*
 * Keeps timeline entries in one SQLite table inside an owner-only file that uses write-ahead
 * logging. The constructor creates the file privately, opens it, sets the lock timeout, journal
 * mode and sync level, and creates the schema when user_version is behind. Each query statement is
 * prepared on first use and kept in a member slot. A SqliteStatementUse resets it after every run,
 * so bindings never carry over to the next call. Dates are stored as epoch milliseconds, and every
 * SELECT lists TIMELINE_COLUMNS so that entryFromRow can read by position.
 */
#include "timeline/TimelineDatabase.h"

#include "core/Characters.h"
#include "core/PrivateFiles.h"
#include "timeline/TimelineStoreError.h"

#include <QFile>
#include <QSet>

#include <fcntl.h>
#include <unistd.h>

namespace quenlith {

namespace {

// Column order of every SELECT; entryFromRow reads by these positions.
#define TIMELINE_COLUMNS                                                                        \
    "id, timestamp, shortDescription, detailedDescription, quenlithMemoryId, rawContent, "     \
    "compactedAt, entryTypeRaw, screenshotPath, webURL, documentURL, localFilePath, appContext, " \
    "importance, tagsData, sessionId, isActive, audioConfidence"

// Creates the table and the index that serves newest-first reads, then records version 1 in
// user_version. Every CREATE uses IF NOT EXISTS, so running the script again changes nothing but
// the version. execute hands the whole script to sqlite3_exec, which runs the statements in order.
constexpr const char* kCreateSchema = R"sql(
CREATE TABLE IF NOT EXISTS TimelineEntry (
    id TEXT NOT NULL UNIQUE,
    timestamp INTEGER NOT NULL,
    shortDescription TEXT NOT NULL,
    detailedDescription TEXT,
    quenlithMemoryId TEXT,
    rawContent TEXT,
    compactedAt INTEGER,
    entryTypeRaw TEXT NOT NULL,
    screenshotPath TEXT,
    webURL TEXT,
    documentURL TEXT,
    localFilePath TEXT,
    appContext TEXT,
    importance REAL NOT NULL,
    tagsData BLOB,
    sessionId TEXT,
    isActive INTEGER NOT NULL,
    audioConfidence REAL
);
CREATE INDEX IF NOT EXISTS TimelineEntryNewestFirst ON TimelineEntry (timestamp DESC, id DESC);
PRAGMA user_version = 1;
)sql";

// Dates are stored as milliseconds since the epoch, the precision QDateTime keeps.
std::optional<qint64> dateValue(const std::optional<QDateTime>& date)
{
    // An absent or invalid date is stored as NULL. For the NOT NULL timestamp column, that makes
    // the insert throw.
    if (!date || !date->isValid()) {
        return std::nullopt;
    }
    return date->toMSecsSinceEpoch();
}

std::optional<QDateTime> dateFromValue(const std::optional<qint64>& value)
{
    // A NULL column gives nullopt; otherwise only the instant is restored.
    if (!value) {
        return std::nullopt;
    }
    return QDateTime::fromMSecsSinceEpoch(*value);
}

// SQLite creates the journal files with the database file's mode, so a private database
// file keeps its WAL and shared-memory files private too.
void makePrivateDatabaseFile(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // O_CREAT with 0600 makes a newly created file owner-only, but the mode has no effect on a
    // file that already exists; the descriptor is closed at once because only creation matters
    // here.
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw TimelineStoreError(0, QStringLiteral("Cannot create the timeline store file at %1").arg(path));
    }
    ::close(fd);
    // A database file that already existed, and any -wal or -shm file left from an earlier
    // session, is passed to PrivateFiles::makePrivateFile only when present.
    for (const QString& file : QStringList {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")}) {
        if (QFile::exists(file)) {
            PrivateFiles::makePrivateFile(file);
        }
    }
}

// The file is prepared before SqliteConnection opens it, so SQLite never creates it itself.
SqliteConnection openPrivately(const QString& path)
{
    makePrivateDatabaseFile(path);
    return SqliteConnection(path);
}

} // namespace

TimelineDatabase::TimelineDatabase(const QString& path)
    : m_connection(openPrivately(path))
{
    // A statement waits up to 5000 ms for a lock held by another connection before it fails with
    // SQLITE_BUSY.
    m_connection.execute("PRAGMA busy_timeout = 5000");
    if (m_connection.singleText("PRAGMA journal_mode = WAL").compare(u"wal", Qt::CaseInsensitive) != 0) {
        throw TimelineStoreError(0, QStringLiteral("The timeline store cannot use write-ahead logging"));
    }
    // Every acknowledged write must survive a crash of the process or of the machine.
    m_connection.execute("PRAGMA synchronous = FULL");
    prepareSchema();
}

void TimelineDatabase::prepareSchema()
{
    // user_version is 0 on a new file, and an empty answer also converts to 0.
    const qint64 found = m_connection.singleText("PRAGMA user_version").toLongLong();
    // A store whose version is above schemaVersion throws rather than being read with this layout.
    if (found > schemaVersion) {
        throw TimelineStoreError(0, QStringLiteral("The timeline store has schema version %1; this build reads version %2")
                                        .arg(found)
                                        .arg(schemaVersion));
    }
    if (found < schemaVersion) {
        // Creation runs as one transaction, so a failure leaves neither a half-made schema nor a
        // changed user_version.
        m_connection.inTransaction([&] { m_connection.execute(kCreateSchema); });
    }
}

SqliteStatement& TimelineDatabase::statement(SqliteStatement& slot, const char* sql)
{
    // Each statement is prepared once, on its first use, and kept in its member slot for later
    // calls.
    if (!slot.isValid()) {
        slot = m_connection.prepare(sql);
    }
    return slot;
}

void TimelineDatabase::insert(const TimelineEntryWriteRequest& request)
{
    // Parameters ?1 to ?18 follow the order of TIMELINE_COLUMNS, and the binds below must keep
    // that order.
    SqliteStatement& insert = statement(m_insert, "INSERT INTO TimelineEntry (" TIMELINE_COLUMNS ") "
                                                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18)");
    // The guard resets and clears the statement when the method ends, including when a bind or the
    // step throws.
    SqliteStatementUse use(insert);
    insert.bind(1, uuidString(request.id));
    insert.bind(2, dateValue(request.timestamp));
    insert.bind(3, request.shortDescription);
    insert.bind(4, request.detailedDescription);
    insert.bind(5, request.backendMemoryId);
    insert.bind(6, request.rawContent);
    insert.bind(7, dateValue(request.compactedAt));
    insert.bind(8, toRaw(request.entryType));
    insert.bind(9, request.screenshotPath);
    insert.bind(10, request.webURL);
    insert.bind(11, request.documentURL);
    insert.bind(12, request.localFilePath);
    insert.bind(13, request.appContext);
    insert.bind(14, request.importance);
    // Tags are stored as an encoded blob, and entryFromRow hands them back through setTagsData.
    insert.bind(15, TimelineEntry::encodeTags(request.tags));
    insert.bind(16, request.sessionId);
    // Booleans are stored as 0 or 1.
    insert.bind(17, qint64(request.isActive ? 1 : 0));
    insert.bind(18, request.audioConfidence);
    // A duplicate id breaks the UNIQUE constraint, and step throws.
    insert.step();
}

TimelineEntry TimelineDatabase::entryFromRow(const SqliteStatement& row) const
{
    TimelineEntry entry;
    // Each column is read by its position in TIMELINE_COLUMNS.
    entry.setId(QUuid::fromString(row.text(0)));
    entry.setTimestamp(QDateTime::fromMSecsSinceEpoch(row.integer(1)));
    entry.setShortDescription(row.text(2));
    entry.setDetailedDescription(row.optionalText(3));
    entry.setQuenlithMemoryId(row.optionalText(4));
    entry.setRawContent(row.optionalText(5));
    entry.setCompactedAt(dateFromValue(row.optionalInteger(6)));
    entry.setEntryTypeRaw(row.text(7));
    entry.setScreenshotPath(row.optionalText(8));
    entry.setWebURL(row.optionalText(9));
    entry.setDocumentURL(row.optionalText(10));
    entry.setLocalFilePath(row.optionalText(11));
    entry.setAppContext(row.optionalText(12));
    entry.setImportance(row.real(13));
    entry.setTagsData(row.blob(14));
    entry.setSessionId(row.optionalText(15));
    // Any non-zero value reads as active.
    entry.setIsActive(row.integer(16) != 0);
    entry.setAudioConfidence(row.optionalReal(17));
    return entry;
}

std::optional<TimelineEntry> TimelineDatabase::fetchEntry(const QUuid& id)
{
    SqliteStatement& select = statement(m_select, "SELECT " TIMELINE_COLUMNS " FROM TimelineEntry WHERE id = ?1");
    SqliteStatementUse use(select);
    select.bind(1, uuidString(id));
    if (!select.step()) {
        return std::nullopt;
    }
    return entryFromRow(select);
}

bool TimelineDatabase::update(const TimelineEntryUpdateRequest& request, const QDateTime& now)
{
    // Each column has a flag parameter and a value parameter, and a flag of 0 keeps the column's
    // current value. For example, a request carrying only isActive = false binds ?5 = 1, ?6 = 0
    // and every other flag as 0, so only isActive changes.
    SqliteStatement& update = statement(m_update, R"sql(
        UPDATE TimelineEntry SET
            rawContent = CASE WHEN ?1 THEN ?2 ELSE rawContent END,
            timestamp = CASE WHEN ?3 THEN ?4 ELSE timestamp END,
            isActive = CASE WHEN ?5 THEN ?6 ELSE isActive END,
            audioConfidence = CASE WHEN ?7 THEN ?8 ELSE audioConfidence END,
            compactedAt = CASE WHEN ?9 THEN ?10 ELSE compactedAt END,
            quenlithMemoryId = CASE WHEN ?11 THEN ?12 ELSE quenlithMemoryId END
        WHERE id = ?13)sql");
    SqliteStatementUse use(update);
    update.bind(1, qint64(request.rawContent.has_value()));
    update.bind(2, request.rawContent);
    // The timestamp takes `now` only when refreshTimestamp is set.
    update.bind(3, qint64(request.refreshTimestamp));
    update.bind(4, dateValue(now));
    update.bind(5, qint64(request.isActive.has_value()));
    update.bind(6, qint64(request.isActive.value_or(false)));
    update.bind(7, qint64(request.audioConfidence.has_value()));
    update.bind(8, request.audioConfidence);
    update.bind(9, qint64(request.compactedAt.has_value()));
    update.bind(10, dateValue(request.compactedAt));
    update.bind(11, qint64(request.backendMemoryId.has_value()));
    update.bind(12, request.backendMemoryId);
    update.bind(13, uuidString(request.id));
    update.step();
    // changes() counts the rows the WHERE matched, so the result is true whenever the id exists,
    // even if no value differs.
    return m_connection.changes() > 0;
}

QList<TimelineEntryPlace> TimelineDatabase::setCompactedAt(const QList<QUuid>& ids, const QDateTime& at)
{
    // RETURNING yields the stored timestamp of each marked row, so the result tells which ids
    // existed and where each one sits in time order.
    SqliteStatement& mark = statement(m_setCompacted, "UPDATE TimelineEntry SET compactedAt = ?1 WHERE id = ?2 RETURNING timestamp");
    QList<TimelineEntryPlace> matched;
    QSet<QUuid> seen;
    for (const QUuid& id : ids) {
        // A repeated id is handled once, so each matched id appears only once in the result.
        if (seen.contains(id)) {
            continue;
        }
        seen.insert(id);
        SqliteStatementUse use(mark);
        mark.bind(1, dateValue(at));
        mark.bind(2, uuidString(id));
        // No row means the id is not stored, and it is left out of the result. The second step
        // runs the statement to its end before the guard resets it.
        if (mark.step()) {
            matched.append({id, QDateTime::fromMSecsSinceEpoch(mark.integer(0))});
            mark.step();
        }
    }
    return matched;
}

std::optional<TimelineEntryPlace> TimelineDatabase::deleteEntry(const QUuid& id)
{
    SqliteStatement& remove = statement(m_delete, "DELETE FROM TimelineEntry WHERE id = ?1 RETURNING timestamp");
    SqliteStatementUse use(remove);
    remove.bind(1, uuidString(id));
    // Without a returned row nothing was deleted, and the result is nullopt.
    if (!remove.step()) {
        return std::nullopt;
    }
    const TimelineEntryPlace place {id, QDateTime::fromMSecsSinceEpoch(remove.integer(0))};
    remove.step();
    return place;
}

void TimelineDatabase::deleteAll()
{
    m_connection.execute("DELETE FROM TimelineEntry");
}

QList<TimelineEntrySnapshot> TimelineDatabase::fetchAllSnapshots()
{
    // This statement is prepared on each call instead of cached, and it is finalized when the
    // method returns. Its order matches the TimelineEntryNewestFirst index.
    SqliteStatement select = m_connection.prepare("SELECT " TIMELINE_COLUMNS " FROM TimelineEntry ORDER BY timestamp DESC, id DESC");
    QList<TimelineEntrySnapshot> result;
    while (select.step()) {
        result.append(entryFromRow(select).snapshot());
    }
    return result;
}

bool TimelineDatabase::compactEveryEntry(const QDateTime& now)
{
    // Empty memory ids become NULL first, and the changes from both updates are summed. For
    // example, 2 empty ids and 3 uncompacted entries give 5, and the result is true.
    m_connection.execute("UPDATE TimelineEntry SET quenlithMemoryId = NULL WHERE quenlithMemoryId = ''");
    qint64 changed = m_connection.changes();
    // Only entries not yet compacted get `now`; earlier compaction times stay as they are.
    SqliteStatement compact = m_connection.prepare("UPDATE TimelineEntry SET compactedAt = ?1 WHERE compactedAt IS NULL");
    compact.bind(1, dateValue(now));
    compact.step();
    changed += m_connection.changes();
    // False means the call changed no row at all.
    return changed > 0;
}

std::optional<QDateTime> TimelineDatabase::storedDate(const std::optional<QDateTime>& date)
{
    // The date goes through the same millisecond conversion the table uses, giving the value a
    // later read would return: an invalid date becomes nullopt.
    return dateFromValue(dateValue(date));
}

} // namespace quenlith
