#pragma once

#include <QString>
#include <QStringView>

#include <functional>

namespace quenlith {

// Diagnostic lines go to standard output as "<emoji> <Component>: <text>".
//
// debugLog() prints only when the program-wide gate passes; alwaysLog() prints in every
// environment (the few lines that must be seen in production too). The gate itself lives
// with the configuration (it needs the environment and the debug setting), which installs it
// with setDiagnosticGates(); until then both gates are closed.
QString logPrefix(QStringView emoji, QStringView component);

void debugLog(const QString& line);
void debugLog(QStringView emoji, QStringView component, const QString& message);
void alwaysLog(const QString& line);
void alwaysLog(QStringView emoji, QStringView component, const QString& message);

// Callable from any thread.
bool isDebugLoggingEnabled();
bool isActivityLogJSONEnabled();

using GateFunction = bool (*)();
void setDiagnosticGates(GateFunction debugLogging, GateFunction activityLogJSON);

// Where printed lines go; standard output unless a test captures them. Returns the previous sink.
using LogSink = std::function<void(const QString& line)>;
LogSink setLogSink(LogSink sink);

} // namespace quenlith
