#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace quenlith {

// The date a file's age is counted from.
class FileAgeSource {
public:
    virtual ~FileAgeSource() = default;
    // Nothing when the file system keeps no such date; throws Error when it cannot be read.
    virtual std::optional<QDateTime> ageDate(const QString& path) const = 0;
};

} // namespace quenlith
