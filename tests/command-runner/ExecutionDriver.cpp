// Runs a prepared command given as JSON through the helper's own execution code, so tests can
// have it run programs outside the allow-list: the same limits, private folder, process
// groups and budgets as the helper, in a process of its own.
#include "command-runner/CommandExecutor.h"
#include "command-runner/CommandPreparation.h"
#include "command-runner/HelperEntry.h"
#include "command-runner/RecordFields.h"

#include <csignal>
#include <fcntl.h>

int main()
{
    std::signal(SIGPIPE, SIG_IGN);
    // A descriptor without close-on-exec, as a careless parent would leave one.
    ::open("/dev/null", O_RDONLY);
    return quenlith::runHelperEntry([](std::string_view text) {
        const nlohmann::json object = quenlith::RecordFields::parseObject(text, "prepared command");
        const quenlith::RecordFields fields(object, "prepared command");
        quenlith::SafeTerminalPreparedCommand prepared;
        prepared.operation = *quenlith::SafeTerminalOperation::fromRaw(fields.requiredString("operation"));
        prepared.cwd = fields.requiredString("cwd");
        for (const nlohmann::json& command : object.at("commands")) {
            prepared.commands.push_back(quenlith::SafeTerminalSubcommand::fromJson(command));
        }
        prepared.commandPreview = quenlith::makeCommandPreview(prepared.commands);
        prepared.timeoutSeconds = fields.requiredInt64("timeoutSeconds");
        prepared.maxOutputBytes = fields.requiredInt64("maxOutputBytes");
        prepared.allowedRoots = fields.requiredStringArray("allowedRoots");
        return quenlith::executeCommand(prepared).encode();
    });
}
