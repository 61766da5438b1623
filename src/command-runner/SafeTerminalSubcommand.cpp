/*
 * Reads and writes one subcommand record: executable and arguments are required, and label is
 * optional and written only when set.
 */
#include "command-runner/SafeTerminalSubcommand.h"

#include "command-runner/RecordFields.h"

namespace quenlith {

SafeTerminalSubcommand SafeTerminalSubcommand::fromJson(const nlohmann::json& object)
{
    const RecordFields fields(object, "subcommand");
    return {fields.requiredString("executable"), fields.requiredStringArray("arguments"),
            fields.optionalString("label")};
}

nlohmann::ordered_json SafeTerminalSubcommand::toJson() const
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["executable"] = executable;
    object["arguments"] = arguments;
    if (label) {
        object["label"] = *label;
    }
    return object;
}

} // namespace quenlith
