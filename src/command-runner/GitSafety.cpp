#include "command-runner/GitSafety.h"

#include "command-runner/CommandPreparation.h"
#include "command-runner/HelperError.h"
#include "command-runner/ProcessRunner.h"
#include "command-runner/TerminalText.h"
#include "command-runner/WorkspacePaths.h"

#include <algorithm>
#include <filesystem>
#include <utility>

namespace fs = std::filesystem;

namespace quenlith {

namespace {

constexpr std::size_t kConfigListBudget = 256 * 1024;
constexpr std::size_t kLocationBudget = 64 * 1024;
constexpr std::size_t kMessageBudget = 4096;

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find(separator, start);
        if (end == std::string::npos) {
            parts.push_back(text.substr(start));
            break;
        }
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The outermost approved root that holds the working directory: git may look for a
// repository up to it and no further.
std::string ceilingFor(const SafeTerminalPreparedCommand& prepared)
{
    std::string outermost;
    for (const std::string& root : prepared.allowedRoots) {
        if (workspace_paths::isInsideAllowedRoots(prepared.cwd, {root})
            && (outermost.empty() || root.size() < outermost.size())) {
            outermost = root;
        }
    }
    if (outermost.empty() || outermost == "/") {
        return {};
    }
    const std::string parent = fs::path(outermost).parent_path().string();
    // The variable is a ':' list; a folder name holding one cannot be given. The location
    // check after discovery still refuses a repository above the root.
    return parent.find(':') == std::string::npos ? parent : std::string();
}

} // namespace

GitSafety::GitSafety(const SafeTerminalPreparedCommand& prepared, std::vector<std::string> baseEnvironment)
    : m_prepared(prepared), m_baseEnvironment(std::move(baseEnvironment))
{
    const std::string ceiling = ceilingFor(prepared);
    if (!ceiling.empty()) {
        m_baseEnvironment.push_back("GIT_CEILING_DIRECTORIES=" + ceiling);
    }
    // No transport at all: a partial clone would otherwise fetch missing objects through
    // whatever its configuration names.
    m_baseEnvironment.push_back("GIT_ALLOW_PROTOCOL=");
}

const std::vector<std::pair<std::string, std::string>>& GitSafety::fixedOverrides()
{
    static const std::vector<std::pair<std::string, std::string>> overrides = {
        {"core.fsmonitor", "false"},
        {"core.hooksPath", "/dev/null"},
        {"log.showSignature", "false"},
        {"diff.submodule", "short"},
        {"submodule.recurse", "false"},
        // Pack windows that fit under the address-space limit.
        {"core.packedGitWindowSize", "32m"},
        {"core.packedGitLimit", "128m"},
    };
    return overrides;
}

std::vector<std::string> GitSafety::environmentWith(
    const std::vector<std::pair<std::string, std::string>>& overrides) const
{
    std::vector<std::string> environment = m_baseEnvironment;
    const auto& fixed = fixedOverrides();
    environment.push_back("GIT_CONFIG_COUNT=" + std::to_string(fixed.size() + overrides.size()));
    std::size_t index = 0;
    for (const auto* list : {&fixed, &overrides}) {
        for (const auto& [key, value] : *list) {
            environment.push_back("GIT_CONFIG_KEY_" + std::to_string(index) + "=" + key);
            environment.push_back("GIT_CONFIG_VALUE_" + std::to_string(index) + "=" + value);
            ++index;
        }
    }
    return environment;
}

std::vector<std::string> GitSafety::driverKeys(const std::vector<std::string>& environment) const
{
    const SingleCommandResult listing = runSubcommand({std::string(kGitExecutable),
                                                       {"config", "-z", "--name-only", "--get-regexp", "^(filter|diff)\\."},
                                                       m_prepared.cwd, environment, m_prepared.timeoutSeconds,
                                                       kConfigListBudget, kMessageBudget});
    // Status 1 is "no such key", also outside any repository.
    if (listing.timedOut || listing.wasTruncated || (listing.exitCode != 0 && listing.exitCode != 1)) {
        std::string message = "Could not read the git configuration safely.";
        const std::string detail = terminal_text::trimmed(terminal_text::decodeLossy(listing.standardError));
        if (!detail.empty()) {
            message += " " + detail;
        }
        throw HelperError::executionFailed(message);
    }
    std::vector<std::string> keys;
    for (const std::string& name : split(listing.standardOutput, '\0')) {
        // Only driver keys (section.driver.key) name programs; two-part keys such as
        // diff.context are plain settings that an empty value would break.
        if (std::count(name.begin(), name.end(), '.') >= 2
            && std::find(keys.begin(), keys.end(), name) == keys.end()) {
            keys.push_back(name);
        }
    }
    return keys;
}

void GitSafety::checkRepositoryLocation(const std::vector<std::string>& environment) const
{
    const auto revParse = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"rev-parse", "--path-format=absolute"});
        return runSubcommand({std::string(kGitExecutable), std::move(arguments), m_prepared.cwd, environment,
                              m_prepared.timeoutSeconds, kLocationBudget, kMessageBudget});
    };
    // A bare repository or a git folder has no top level; ask again without it.
    std::vector<std::string> queries = {"--absolute-git-dir", "--git-common-dir", "--show-toplevel"};
    SingleCommandResult located = revParse(queries);
    if (located.exitCode != 0 && !located.timedOut) {
        queries.pop_back();
        located = revParse(queries);
    }
    if (located.timedOut || located.wasTruncated) {
        throw HelperError::executionFailed("Could not locate the git repository safely.");
    }
    if (located.exitCode != 0) {
        // Not a repository: git itself says so when the command runs.
        return;
    }
    std::string output = located.standardOutput;
    if (!output.empty() && output.back() == '\n') {
        output.pop_back();
    }
    const std::vector<std::string> lines = split(output, '\n');
    // A folder name with a line end would split into pieces that each look inside.
    if (lines.size() != queries.size()) {
        throw HelperError::executionFailed("Could not locate the git repository safely.");
    }
    for (const std::string& line : lines) {
        const fs::path resolved = workspace_paths::resolveLinks(workspace_paths::standardise(line));
        workspace_paths::ensureInsideAllowedRoots(resolved.string(), m_prepared.allowedRoots);
    }
}

std::vector<std::string> GitSafety::gitEnvironment() const
{
    const std::vector<std::string> probing = environmentWith({});
    std::vector<std::pair<std::string, std::string>> overrides;
    for (std::string& key : driverKeys(probing)) {
        overrides.emplace_back(std::move(key), std::string());
    }
    const std::vector<std::string> environment = environmentWith(overrides);
    checkRepositoryLocation(environment);
    return environment;
}

} // namespace quenlith
