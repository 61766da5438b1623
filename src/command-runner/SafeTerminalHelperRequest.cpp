/*
 * Converts the app's request record to and from JSON. fromJson accepts only a known operation
 * name, reads six fields as optional and allowedRoots, timeoutSeconds and maxOutputBytes as
 * required. toJson writes the operation's raw value and skips optionals without a value, so
 * fromJson reads its output back as an equal request.
 */
#include "command-runner/SafeTerminalHelperRequest.h"

#include "command-runner/RecordFields.h"

#include <stdexcept>

namespace quenlith {

namespace {

constexpr std::string_view kRecordName = "request";

} // namespace

SafeTerminalHelperRequest SafeTerminalHelperRequest::fromJson(const nlohmann::json& object)
{
    const RecordFields fields(object, kRecordName);
    SafeTerminalHelperRequest request;
    const std::string operation = fields.requiredString("operation");
    // Matching is exact, so "PWD" or an unlisted name fails with "is not a known operation".
    const std::optional<SafeTerminalOperation> known = SafeTerminalOperation::fromRaw(operation);
    if (!known) {
        fields.fail("operation", "is not a known operation");
    }
    request.operation = *known;
    request.cwd = fields.optionalString("cwd");
    request.path = fields.optionalString("path");
    request.query = fields.optionalString("query");
    request.revision = fields.optionalString("revision");
    // An integral float such as 5.0 is accepted as 5 through the shared integer rule.
    request.limit = fields.optionalInt64("limit");
    request.scheme = fields.optionalString("scheme");
    request.allowedRoots = fields.requiredStringArray("allowedRoots");
    request.timeoutSeconds = fields.requiredInt64("timeoutSeconds");
    request.maxOutputBytes = fields.requiredInt64("maxOutputBytes");
    return request;
}

SafeTerminalHelperRequest SafeTerminalHelperRequest::decode(std::string_view text)
{
    return fromJson(RecordFields::parseObject(text, kRecordName));
}

nlohmann::ordered_json SafeTerminalHelperRequest::toJson() const
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["operation"] = operation.rawValue();
    // Generic over the optional type, so the same helper writes the string fields and limit.
    const auto put = [&object](const char* key, const auto& value) {
        if (value) {
            object[key] = *value;
        }
    };
    put("cwd", cwd);
    put("path", path);
    put("query", query);
    put("revision", revision);
    put("limit", limit);
    put("scheme", scheme);
    object["allowedRoots"] = allowedRoots;
    object["timeoutSeconds"] = timeoutSeconds;
    object["maxOutputBytes"] = maxOutputBytes;
    return object;
}

} // namespace quenlith
