#include "command-runner/CommandExecutor.h"
#include "command-runner/CommandPreparation.h"
#include "command-runner/HelperEntry.h"
#include "command-runner/SafeTerminalHelperRequest.h"

#include <csignal>

// QuenlithCommandRunner: one request on standard input, one result on standard output.
int main()
{
    // A reader that went away must not end the helper before it cleans up.
    std::signal(SIGPIPE, SIG_IGN);
    return quenlith::runHelperEntry([](std::string_view request) {
        const auto decoded = quenlith::SafeTerminalHelperRequest::decode(request);
        const auto prepared = quenlith::prepareCommand(decoded);
        return quenlith::executeCommand(prepared).encode();
    });
}
