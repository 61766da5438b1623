/*
 * Sends log lines either to an installed sink or to standard output. The gates are function
 * pointers that stay null, and so closed, until setDiagnosticGates installs them. They are atomics
 * read with acquire ordering, so any thread can check them without a lock. One mutex serialises
 * sink replacement and every write, which keeps lines from interleaving.
 */
#include "core/DebugLog.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace quenlith {

namespace {

std::atomic<GateFunction> g_debugGate {nullptr};
std::atomic<GateFunction> g_activityGate {nullptr};

std::mutex& sinkMutex()
{
    static std::mutex mutex;
    return mutex;
}

LogSink& sink()
{
    static LogSink current;
    return current;
}

void emitLine(QStringView line)
{
    const QString text = line.toString();
    std::lock_guard lock(sinkMutex());
    // The sink runs while the mutex is held, so it must not log through these functions itself.
    if (sink()) {
        sink()(text);
        return;
    }
    // Without a sink, the line is written as UTF-8 followed by a newline and flushed at once.
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

QString logPrefix(QStringView emoji, QStringView component)
{
    return emoji.toString() + u' ' + component.toString() + u": ";
}

void debugLog(const QString& line)
{
    if (isDebugLoggingEnabled()) {
        emitLine(line);
    }
}

void debugLog(QStringView emoji, QStringView component, const QString& message)
{
    if (isDebugLoggingEnabled()) {
        emitLine(QString(logPrefix(emoji, component) + message));
    }
}

void alwaysLog(const QString& line)
{
    emitLine(line);
}

void alwaysLog(QStringView emoji, QStringView component, const QString& message)
{
    emitLine(QString(logPrefix(emoji, component) + message));
}

bool isDebugLoggingEnabled()
{
    const GateFunction gate = g_debugGate.load(std::memory_order_acquire);
    return gate != nullptr && gate();
}

bool isActivityLogJSONEnabled()
{
    const GateFunction gate = g_activityGate.load(std::memory_order_acquire);
    return gate != nullptr && gate();
}

void setDiagnosticGates(GateFunction debugLogging, GateFunction activityLogJSON)
{
    g_debugGate.store(debugLogging, std::memory_order_release);
    g_activityGate.store(activityLogJSON, std::memory_order_release);
}

LogSink setLogSink(LogSink newSink)
{
    std::lock_guard lock(sinkMutex());
    // The old sink is handed back so the caller can reinstall it later. Installing an empty
    // function restores standard output.
    LogSink previous = std::move(sink());
    sink() = std::move(newSink);
    return previous;
}

} // namespace quenlith
