#pragma once

#include "app/base/PermissionType.h"
#include "core/UserDefaults.h"
#include "platform/AccessibilityAccess.h"
#include "platform/MicrophoneAccess.h"
#include "platform/ScreenCaptureAccess.h"

#include <QCoroTask>
#include <QFuture>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class QTimer;

namespace quenlith {

class SerialExecutor;

// What the permission manager asks the system. Each probe may block.
struct PermissionProbes {
    std::shared_ptr<ScreenCaptureAccess> screenCapture;
    std::shared_ptr<MicrophoneAccess> microphone;
    std::shared_ptr<AccessibilityAccess> accessibility;

    // The X display, the PulseAudio server and the AT-SPI bus.
    static PermissionProbes system();
};

// Whether Screen Recording, Microphone and Accessibility are granted, asked from the system on
// every check and published to views and services. Stores nothing. Main thread; the probes
// run on a thread of their own and their answers are published here. Every assignment to a
// flag emits its signal, also when the value stays the same.
class PermissionManager : public QObject {
    Q_OBJECT
public:
    // `defaults` is the environment's suite (the current one when empty); only
    // "hasCompletedOnboarding" is read from it. Checks nothing yet.
    explicit PermissionManager(PermissionProbes probes = PermissionProbes::system(),
                               std::shared_ptr<UserDefaults> defaults = {}, QObject* parent = nullptr);
    ~PermissionManager() override;

    static inline const QString hasCompletedOnboardingKey = QStringLiteral("hasCompletedOnboarding");

    bool screenRecordingGranted() const { return m_screenRecordingGranted; }
    bool microphoneGranted() const { return m_microphoneGranted; }
    bool accessibilityGranted() const { return m_accessibilityGranted; }
    bool allPermissionsGranted() const { return m_allPermissionsGranted; }

    // For services that re-check Screen Recording before they capture: they call the provider
    // (off the main thread, it blocks), store the answer with setScreenRecordingGranted() and
    // then call updateAllPermissionsGranted().
    std::shared_ptr<ScreenCaptureAccess> screenRecordingStatusProvider() const { return m_probes.screenCapture; }
    void setScreenRecordingGranted(bool granted);

    // Refreshes the three flags from the system.
    QCoro::Task<> checkAllPermissions();
    // Microphone, then Screen Recording, then Accessibility, then a full check.
    QCoro::Task<> requestAllPermissions();
    QCoro::Task<> requestScreenRecordingPermission();
    QCoro::Task<> requestMicrophonePermission();
    // Leaves allPermissionsGranted to the next check.
    QCoro::Task<> requestAccessibilityPermission();

    QCoro::Task<bool> requestScreenRecordingAccess();
    // Does not recompute allPermissionsGranted; its callers check afterwards.
    QCoro::Task<> requestMicrophoneAccess();
    QCoro::Task<> promptForAccessibility();

    // A full check every second while polling runs; a second start keeps the one timer.
    void startPolling();
    void stopPolling();
    bool isPolling() const { return m_pollingTimer != nullptr; }

    void updateAllPermissionsGranted();
    // The display names of the permissions not granted, in the fixed order.
    QStringList missingPermissions() const;

Q_SIGNALS:
    void screenRecordingGrantedChanged(bool granted);
    void microphoneGrantedChanged(bool granted);
    void accessibilityGrantedChanged(bool granted);
    void allPermissionsGrantedChanged(bool granted);

private:
    void setupObservers();
    // Runs one probe off the main thread; a failing probe answers false.
    QFuture<bool> ask(std::function<bool()> question) const;
    void setMicrophoneGranted(bool granted);
    void setAccessibilityGranted(bool granted);

    PermissionProbes m_probes;
    std::shared_ptr<UserDefaults> m_defaults;
    std::shared_ptr<SerialExecutor> m_executor;
    std::unique_ptr<QTimer> m_pollingTimer;
    int m_checksInFlight = 0;
    bool m_screenRecordingGranted = false;
    bool m_microphoneGranted = false;
    bool m_accessibilityGranted = false;
    bool m_allPermissionsGranted = false;
};

// One line naming the running build: "bundle=<id> version=<version> build=<build>".
QString appBuildSummary();

} // namespace quenlith
