#pragma once

#include "core/Json.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace quenlith {

// One sampled focus state: the frontmost application, its focused window and what it shows.
struct FocusEvent {
    QDateTime timestamp;
    qint32 processIdentifier = 0;
    QString bundleId;
    QString appName;
    std::optional<QString> windowTitle;
    std::optional<QString> url;
    std::optional<QString> documentURL;
    std::optional<QString> localFilePath;
    std::optional<QString> selectedText;

    bool operator==(const FocusEvent&) const = default;

    // Keys are the field names; absent optionals are left out; the time is RFC 3339 text.
    OrderedJson toJson() const;
    // Throws JsonError when a field is missing or of another type.
    static FocusEvent fromJson(const Json& object);

    // "App | Title | [url] | document: ... | file: ... | selected: "..."".
    QString logDescription() const;
};

} // namespace quenlith
