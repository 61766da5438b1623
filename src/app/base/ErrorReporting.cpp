/*
 * Builds the release name from the bundle's version and build number, and starts the error
 * reporter only when the current environment yields a Sentry DSN. A validation failure is logged
 * with alwaysLog and ends the start without rethrowing. An absent DSN ends the start silently.
 */
#include "app/base/ErrorReporting.h"

#include "app/base/AppConfigurationIssue.h"
#include "core/Bundle.h"
#include "core/DebugLog.h"

namespace quenlith {

QString errorReportingReleaseName()
{
    const Bundle bundle = Bundle::main();
    return QStringLiteral("quenlith@") + bundle.shortVersion().value_or(QStringLiteral("unknown")) + u'+'
        + bundle.buildNumber().value_or(QStringLiteral("unknown"));
}

void startErrorReporting(ErrorReporter& reporter)
{
    const AppEnvironment environment = AppEnvironment::current();
    std::optional<QString> dsn;
    // The catches run from the most specific type to the most general, and each one picks the
    // message that is logged.
    try {
        dsn = environment.sentryDSN(true);
    } catch (const AppConfigurationIssue& issue) {
        alwaysLog(QStringLiteral("⚠️ App configuration issue: ") + issue.description());
        return;
    } catch (const Error& error) {
        alwaysLog(QStringLiteral("⚠️ App configuration issue: Failed to validate the Sentry DSN: ") + error.description());
        return;
    } catch (const std::exception& error) {
        alwaysLog(QStringLiteral("⚠️ App configuration issue: Failed to validate the Sentry DSN: ") + QString::fromUtf8(error.what()));
        return;
    }
    // No DSN for this environment means reporting stays off, and nothing is logged.
    if (!dsn) {
        return;
    }
    ErrorReportingOptions options;
    options.dsn = *dsn;
    options.debug = false;
    // Sample rates of 1.0 keep every trace and every profiling session.
    options.tracesSampleRate = 1.0;
    options.profileLifecycleTrace = true;
    options.profileSessionSampleRate = 1.0;
    options.enableNetworkTracking = true;
    options.enableAppHangTracking = true;
    options.enableWatchdogTerminationTracking = true;
    options.enableCaptureFailedRequests = true;
    options.releaseName = errorReportingReleaseName();
    // Reports are tagged with the environment's raw value, so events from different environments
    // can be told apart.
    options.environment = environment.rawValue();
    reporter.start(options);
}

} // namespace quenlith
