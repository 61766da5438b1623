#pragma once

#include "core/Json.h"

#include <QString>

#include <optional>

namespace quenlith {

struct FocusEvent;

// What is known of the focused place when a screenshot is taken; travels with the picture.
struct ScreenshotCaptureContext {
    QString appName;
    QString bundleId;
    std::optional<QString> windowTitle;
    std::optional<QString> webURL;
    std::optional<QString> documentURL;
    std::optional<QString> localFilePath;

    bool operator==(const ScreenshotCaptureContext&) const = default;

    static ScreenshotCaptureContext fromFocusEvent(const FocusEvent& event);

    // Keys "appName", "bundleId", "windowTitle", "webURL", "documentURL", "localFilePath" in
    // this order; absent optionals are left out.
    OrderedJson toJson() const;
    // Requires "appName" and "bundleId"; the others may be missing or null.
    static ScreenshotCaptureContext fromJson(const Json& object);

    // A viewer of pictures, videos or music rather than the user's own work.
    bool isViewedContentApp() const;
};

} // namespace quenlith
