#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace quenlith {

// The options the launch starts the error-reporting client with.
struct ErrorReportingOptions {
    QString dsn;
    bool debug = false;
    double tracesSampleRate = 1.0;
    // Profiling follows the trace lifecycle.
    bool profileLifecycleTrace = true;
    double profileSessionSampleRate = 1.0;
    bool enableNetworkTracking = true;
    bool enableAppHangTracking = true;
    bool enableWatchdogTerminationTracking = true;
    bool enableCaptureFailedRequests = true;
    QString releaseName;
    QString environment;

    bool operator==(const ErrorReportingOptions&) const = default;
};

// The error-reporting client. The sending client comes with the backend work; until then
// the program starts a client that only keeps what it was started with.
class ErrorReporter {
public:
    virtual ~ErrorReporter() = default;
    virtual void start(const ErrorReportingOptions& options) = 0;
    virtual bool isStarted() const = 0;
};

// Keeps the options it was started with and sends nothing.
class RecordingErrorReporter final : public ErrorReporter {
public:
    void start(const ErrorReportingOptions& options) override { m_started.push_back(options); }
    bool isStarted() const override { return !m_started.empty(); }
    const std::vector<ErrorReportingOptions>& startedWith() const { return m_started; }

private:
    std::vector<ErrorReportingOptions> m_started;
};

} // namespace quenlith
