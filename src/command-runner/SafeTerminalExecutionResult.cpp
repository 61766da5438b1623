/*
 * Converts the helper's result record to and from JSON. fromJson reads every field as required, so
 * a record missing any key is rejected, and decode parses the text first. toJson writes the same
 * keys in a fixed order, and encode dumps that object compactly.
 */
#include "command-runner/SafeTerminalExecutionResult.h"

#include "command-runner/RecordFields.h"

#include <stdexcept>

namespace quenlith {

namespace {

constexpr std::string_view kRecordName = "result";

} // namespace

SafeTerminalExecutionResult SafeTerminalExecutionResult::fromJson(const nlohmann::json& object)
{
    const RecordFields fields(object, kRecordName);
    SafeTerminalExecutionResult result;
    result.operation = fields.requiredString("operation");
    result.cwd = fields.requiredString("cwd");
    result.commandPreview = fields.requiredString("commandPreview");
    // Read as a 32-bit value, so an exit code outside int32 makes the record unreadable.
    result.exitCode = fields.requiredInt32("exitCode");
    result.standardOutput = fields.requiredString("stdout");
    result.standardError = fields.requiredString("stderr");
    result.durationMs = fields.requiredInt64("durationMs");
    result.timedOut = fields.requiredBool("timedOut");
    result.wasTruncated = fields.requiredBool("wasTruncated");
    return result;
}

SafeTerminalExecutionResult SafeTerminalExecutionResult::decode(std::string_view text)
{
    return fromJson(RecordFields::parseObject(text, kRecordName));
}

nlohmann::ordered_json SafeTerminalExecutionResult::toJson() const
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["operation"] = operation;
    object["cwd"] = cwd;
    object["commandPreview"] = commandPreview;
    object["exitCode"] = exitCode;
    object["stdout"] = standardOutput;
    object["stderr"] = standardError;
    object["durationMs"] = durationMs;
    object["timedOut"] = timedOut;
    object["wasTruncated"] = wasTruncated;
    return object;
}

std::string SafeTerminalExecutionResult::encode() const
{
    try {
        return toJson().dump();
    } catch (const nlohmann::json::type_error& error) {
        throw std::runtime_error(std::string("The result could not be encoded: ") + error.what());
    }
}

} // namespace quenlith
