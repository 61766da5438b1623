#pragma once

#include "core/Json.h"

#include <QDateTime>
#include <QString>

namespace quenlith {

// A stored screenshot file.
struct ScreenshotReference {
    // The upper-case UUID text used in the file name.
    QString id;
    // Relative to the screenshots folder: "yyyy-MM-dd/HH-mm-ss-<UUID>.jpg".
    QString filePath;
    // The capture time given to the save.
    QDateTime timestamp;
    qint64 width = 0;
    qint64 height = 0;

    // Keys "id", "filePath", "timestamp" (ISO 8601, UTC), "width", "height"; all required.
    // fromJson throws JsonError.
    static ScreenshotReference fromJson(const Json& object);
    OrderedJson toJson() const;

    bool operator==(const ScreenshotReference&) const = default;
};

} // namespace quenlith
