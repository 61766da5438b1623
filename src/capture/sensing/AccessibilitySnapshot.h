#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace quenlith {

// The frontmost application as the focus tracker hands it to the snapshot service.
struct RunningApplicationSnapshot {
    qint32 processIdentifier = 0;
    QString bundleId;
    QString appName;

    bool operator==(const RunningApplicationSnapshot&) const = default;
};

// What the accessibility interface tells of the frontmost application's focused window.
struct AccessibilitySnapshot {
    std::optional<QString> windowTitle;
    std::optional<QString> url;
    std::optional<QString> documentURL;
    std::optional<QString> localFilePath;
    std::optional<QString> selectedText;

    bool operator==(const AccessibilitySnapshot&) const = default;
};

// Runs a browser address script and answers its trimmed output, or nothing.
using SafariURLExtractor = std::function<QCoro::Task<std::optional<QString>>(QString script)>;

// The accessibility snapshot service as the focus tracker uses it. The service is an actor:
// the snapshot runs on its own thread and the caller awaits it.
class AccessibilitySnapshotServing {
public:
    virtual ~AccessibilitySnapshotServing() = default;
    // Never fails: what cannot be read is absent.
    virtual QCoro::Task<AccessibilitySnapshot> snapshot(qint32 processIdentifier, QString bundleId,
                                                        SafariURLExtractor safariURLExtractor) = 0;
};

} // namespace quenlith
