#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <optional>

namespace quenlith {

// XML property lists. Values keep their kinds apart: strings are QString, integers qint64,
// reals double, Booleans bool, dates QDateTime, data QByteArray, arrays QVariantList and
// dictionaries QVariantMap, so a caller can tell a string entry from a number entry.
class PropertyList {
public:
    // The top-level value of the document, or nothing when it is not a well-formed property list.
    static std::optional<QVariant> parse(const QByteArray& xml);
    // Reads a file; nothing when it is missing, unreadable or malformed. Results are reused
    // while the file stays unchanged on disk.
    static std::optional<QVariant> load(const QString& path);
    // Writes a dictionary as an XML property list document (strings, integers, reals,
    // Booleans, dates, data, arrays and dictionaries).
    static QByteArray serialize(const QVariant& value);
};

} // namespace quenlith
