#include "app/base/PermissionManager.h"

#include "app/base/AppEnvironmentContext.h"
#include "app/base/RunOnExecutor.h"
#include "core/Bundle.h"
#include "core/DebugLog.h"
#include "core/SerialExecutor.h"
#include "platform/linux/AtSpiAccessibilityAccess.h"
#include "platform/linux/PulseMicrophoneAccess.h"
#include "platform/linux/X11ScreenCaptureAccess.h"

#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

namespace quenlith {

namespace {

// A probe that fails in any way reads as not granted.
bool probe(const std::function<bool()>& question)
{
    try {
        return question();
    } catch (...) {
        return false;
    }
}

QString mark(bool granted)
{
    return granted ? QStringLiteral("✅") : QStringLiteral("❌");
}

QString verdict(bool granted)
{
    return granted ? QStringLiteral("granted") : QStringLiteral("denied");
}

struct Readings {
    bool screenRecording = false;
    bool microphone = false;
    bool accessibility = false;
};

} // namespace

PermissionProbes PermissionProbes::system()
{
    return {std::make_shared<X11ScreenCaptureAccess>(), std::make_shared<PulseMicrophoneAccess>(),
            std::make_shared<AtSpiAccessibilityAccess>()};
}

PermissionManager::PermissionManager(PermissionProbes probes, std::shared_ptr<UserDefaults> defaults, QObject* parent)
    : QObject(parent), m_probes(std::move(probes)), m_defaults(std::move(defaults)),
      m_executor(std::make_shared<SerialExecutor>(QStringLiteral("PermissionProbes")))
{
    if (!m_defaults) {
        m_defaults = AppEnvironmentContext::current().userDefaults;
    }
    setupObservers();
}

PermissionManager::~PermissionManager() = default;

void PermissionManager::setupObservers()
{
    if (qGuiApp == nullptr) {
        return;
    }
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && m_defaults->boolean(hasCompletedOnboardingKey).value_or(false)) {
            checkAllPermissions();
        }
    });
}

void PermissionManager::setScreenRecordingGranted(bool granted)
{
    m_screenRecordingGranted = granted;
    Q_EMIT screenRecordingGrantedChanged(granted);
}

void PermissionManager::setMicrophoneGranted(bool granted)
{
    m_microphoneGranted = granted;
    Q_EMIT microphoneGrantedChanged(granted);
}

void PermissionManager::setAccessibilityGranted(bool granted)
{
    m_accessibilityGranted = granted;
    Q_EMIT accessibilityGrantedChanged(granted);
}

void PermissionManager::updateAllPermissionsGranted()
{
    m_allPermissionsGranted = m_screenRecordingGranted && m_microphoneGranted && m_accessibilityGranted;
    Q_EMIT allPermissionsGrantedChanged(m_allPermissionsGranted);
}

QStringList PermissionManager::missingPermissions() const
{
    QStringList missing;
    const bool granted[] = {m_screenRecordingGranted, m_microphoneGranted, m_accessibilityGranted};
    const QList<PermissionType> types = allPermissionTypes();
    for (qsizetype i = 0; i < types.size(); ++i) {
        if (!granted[i]) {
            missing.append(displayName(types[i]));
        }
    }
    return missing;
}

QCoro::Task<> PermissionManager::checkAllPermissions()
{
    QPointer<PermissionManager> self(this);
    const std::shared_ptr<SerialExecutor> executor = m_executor;
    const PermissionProbes probes = m_probes;
    ++m_checksInFlight;
    // The future is made in a statement of its own: g++ 12 destroys a lambda temporary
    // inside a co_await expression twice.
    QFuture<Readings> answer = runOnExecutor(*executor, [probes] {
        return Readings {probe([&] { return probes.screenCapture->preflight(); }),
                         probe([&] { return probes.microphone->isAuthorized(); }),
                         probe([&] { return probes.accessibility->isTrusted(); })};
    });
    const Readings readings = co_await answer;
    if (!self) {
        co_return;
    }
    --m_checksInFlight;
    setScreenRecordingGranted(readings.screenRecording);
    updateAllPermissionsGranted();
    setMicrophoneGranted(readings.microphone);
    setAccessibilityGranted(readings.accessibility);
    updateAllPermissionsGranted();
    if (isDebugLoggingEnabled()) {
        debugLog(QStringLiteral("🔐 Permission Status:"));
        debugLog(QStringLiteral("   Screen Recording: ") + mark(m_screenRecordingGranted));
        debugLog(QStringLiteral("   Microphone: ") + mark(m_microphoneGranted));
        debugLog(QStringLiteral("   Accessibility: ") + mark(m_accessibilityGranted));
    }
}

QCoro::Task<> PermissionManager::requestAllPermissions()
{
    QPointer<PermissionManager> self(this);
    debugLog(QStringLiteral("🔐 Requesting all permissions..."));
    co_await requestMicrophoneAccess();
    if (!self) {
        co_return;
    }
    co_await requestScreenRecordingAccess();
    if (!self) {
        co_return;
    }
    co_await promptForAccessibility();
    if (!self) {
        co_return;
    }
    co_await checkAllPermissions();
}

QCoro::Task<> PermissionManager::requestScreenRecordingPermission()
{
    QPointer<PermissionManager> self(this);
    debugLog(QStringLiteral("🔐 Requesting screen recording permission..."));
    co_await requestScreenRecordingAccess();
    if (self) {
        co_await checkAllPermissions();
    }
}

QCoro::Task<> PermissionManager::requestMicrophonePermission()
{
    QPointer<PermissionManager> self(this);
    debugLog(QStringLiteral("🔐 Requesting microphone permission..."));
    co_await requestMicrophoneAccess();
    if (self) {
        co_await checkAllPermissions();
    }
}

QCoro::Task<> PermissionManager::requestAccessibilityPermission()
{
    QPointer<PermissionManager> self(this);
    debugLog(QStringLiteral("🔐 Requesting accessibility permission..."));
    co_await promptForAccessibility();
    if (!self) {
        co_return;
    }
    const std::shared_ptr<AccessibilityAccess> access = m_probes.accessibility;
    QFuture<bool> answer = ask([access] { return access->isTrusted(); });
    const bool trusted = co_await answer;
    if (self) {
        setAccessibilityGranted(trusted);
    }
}

QCoro::Task<bool> PermissionManager::requestScreenRecordingAccess()
{
    QPointer<PermissionManager> self(this);
    const std::shared_ptr<ScreenCaptureAccess> access = m_probes.screenCapture;
    QFuture<bool> answer = ask([access] { return access->request(); });
    const bool granted = co_await answer;
    if (self) {
        setScreenRecordingGranted(granted);
        updateAllPermissionsGranted();
        debugLog(QStringLiteral("🔐 Screen recording permission request result: ") + verdict(granted));
    }
    co_return granted;
}

QCoro::Task<> PermissionManager::requestMicrophoneAccess()
{
    QPointer<PermissionManager> self(this);
    const std::shared_ptr<MicrophoneAccess> access = m_probes.microphone;
    QFuture<bool> answer = ask([access] { return access->requestAccess(); });
    const bool granted = co_await answer;
    if (self) {
        setMicrophoneGranted(granted);
        debugLog(QStringLiteral("🔐 Microphone permission: ") + verdict(granted));
    }
}

QCoro::Task<> PermissionManager::promptForAccessibility()
{
    QPointer<PermissionManager> self(this);
    const std::shared_ptr<AccessibilityAccess> access = m_probes.accessibility;
    QFuture<bool> answer = ask([access] { return access->promptForTrust(); });
    const bool trusted = co_await answer;
    if (self) {
        setAccessibilityGranted(trusted);
        debugLog(QStringLiteral("🔐 Accessibility permission: ") + verdict(m_accessibilityGranted));
    }
}

QFuture<bool> PermissionManager::ask(std::function<bool()> question) const
{
    return runOnExecutor(*m_executor, [question = std::move(question)] { return probe(question); });
}

void PermissionManager::startPolling()
{
    if (m_pollingTimer) {
        return;
    }
    m_pollingTimer = std::make_unique<QTimer>();
    m_pollingTimer->setInterval(1000);
    connect(m_pollingTimer.get(), &QTimer::timeout, this, [this] {
        // A slow probe must not pile checks up behind it; the next tick tries again.
        if (m_checksInFlight == 0) {
            checkAllPermissions();
        }
    });
    m_pollingTimer->start();
}

void PermissionManager::stopPolling()
{
    m_pollingTimer.reset();
}

QString appBuildSummary()
{
    const Bundle bundle = Bundle::main();
    QString identifier = bundle.bundleIdentifier();
    if (identifier.isEmpty()) {
        identifier = QStringLiteral("unknown.bundle");
    }
    const QString unknown = QStringLiteral("unknown");
    return QStringLiteral("bundle=") + identifier + QStringLiteral(" version=") + bundle.shortVersion().value_or(unknown)
        + QStringLiteral(" build=") + bundle.buildNumber().value_or(unknown);
}

} // namespace quenlith
