#pragma once

#include "platform/ErrorReporter.h"

namespace quenlith {

// The release name reported with errors: "quenlith@<version>+<build>" ("unknown" for a
// missing part).
QString errorReportingReleaseName();

// Validates the current environment's error-reporting key and, when it is valid, starts the
// client with the program's options. Problems are printed (in every environment), never thrown.
void startErrorReporting(ErrorReporter& reporter);

} // namespace quenlith
