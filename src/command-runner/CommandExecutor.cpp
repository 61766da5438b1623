/*
 * Runs a prepared command's programs one after another inside a fresh private folder and gathers
 * their output into one result. executeCommand refuses an operation the system lacks, then sets
 * the process limits and creates the folder whose paths feed the environment. For git operations
 * it also builds a separate environment through GitSafety. Each program gets the output budget
 * still left for each stream, and the first non-zero status, timeout or truncation ends the run.
 * The collected bytes are cut to the limit, decoded and timed before the folder is removed.
 */
#include "command-runner/CommandExecutor.h"

#include "command-runner/CommandPreparation.h"
#include "command-runner/GitSafety.h"
#include "command-runner/HelperError.h"
#include "command-runner/PrivateFolder.h"
#include "command-runner/ProcessRunner.h"
#include "command-runner/TerminalText.h"

#include <chrono>
#include <sys/resource.h>

namespace quenlith {

namespace {

// Soft and hard limits get the same value, so a command cannot raise its soft limit back up; a
// failing setrlimit becomes HelperError.
void applyLimit(int resource, rlim_t value, const char* message)
{
    const rlimit limit {value, value};
    if (::setrlimit(resource, &limit) != 0) {
        throw HelperError::executionFailed(message);
    }
}

// Bytes still allowed for one stream. With limit 1024, 1000 collected gives 24 and 1100 collected
// gives 0 rather than wrapping around.
std::size_t remainingBudget(std::int64_t limit, const std::string& collected)
{
    return std::size_t(limit) > collected.size() ? std::size_t(limit) - collected.size() : 0;
}

} // namespace

void applyResourceLimits()
{
    applyLimit(RLIMIT_CPU, rlim_t(kCpuLimitSeconds), "Failed to apply CPU limit.");
    applyLimit(RLIMIT_AS, rlim_t(kAddressSpaceLimitBytes), "Failed to apply memory limit.");
    applyLimit(RLIMIT_FSIZE, 0, "Failed to apply file-size limit.");
    applyLimit(RLIMIT_CORE, 0, "Failed to apply core-file limit.");
}

// GIT_CONFIG_GLOBAL and GIT_CONFIG_NOSYSTEM keep git from reading the user's and the system's
// configuration, and GIT_OPTIONAL_LOCKS=0 keeps read commands from taking optional locks.
std::vector<std::string> commandEnvironment(const std::string& home, const std::string& tmp,
                                            const std::string& workingDirectory)
{
    return {
        "PATH=/usr/bin:/bin:/usr/sbin:/sbin",
        "HOME=" + home,
        "TMPDIR=" + tmp + "/",
        "PWD=" + workingDirectory,
        "GIT_CONFIG_GLOBAL=/dev/null",
        "GIT_CONFIG_NOSYSTEM=1",
        "GIT_OPTIONAL_LOCKS=0",
    };
}

void appendLabelledOutput(const std::optional<std::string>& label, std::string_view bytes, std::string& collected)
{
    if (bytes.empty()) {
        return;
    }
    if (label) {
        collected += "[" + *label + "]\n";
    }
    collected.append(bytes);
    if (bytes.back() != '\n') {
        collected += '\n';
    }
}

SafeTerminalExecutionResult executeCommand(const SafeTerminalPreparedCommand& prepared)
{
    if (!prepared.operation.isAvailable()) {
        throw HelperError::executionFailed("'" + std::string(prepared.operation.rawValue())
                                           + "' is not available on this system.");
    }
    // Set before GitSafety runs its own git probes, so those probes run under the limits too.
    applyResourceLimits();
    PrivateFolder folder = PrivateFolder::create();
    const std::vector<std::string> environment =
        commandEnvironment(folder.base().string(), folder.tmp().string(), prepared.cwd);
    std::vector<std::string> gitEnvironment;
    if (prepared.operation.runsGit()) {
        gitEnvironment = GitSafety(prepared, environment).gitEnvironment();
    }

    const auto start = std::chrono::steady_clock::now();
    std::string collectedOut;
    std::string collectedErr;
    std::int32_t exitCode = 0;
    bool timedOut = false;
    bool cut = false;
    // The budgets count labels and added line ends from earlier programs as well as their bytes.
    for (const SafeTerminalSubcommand& command : prepared.commands) {
        const bool isGit = command.executable == kGitExecutable;
        const SingleCommandResult result = runSubcommand({command.executable, command.arguments, prepared.cwd,
                                                          isGit ? gitEnvironment : environment,
                                                          prepared.timeoutSeconds,
                                                          remainingBudget(prepared.maxOutputBytes, collectedOut),
                                                          remainingBudget(prepared.maxOutputBytes, collectedErr)});
        appendLabelledOutput(command.label, result.standardOutput, collectedOut);
        appendLabelledOutput(command.label, result.standardError, collectedErr);
        // Only the stopping program's status is kept, and later programs never start; when every
        // program succeeds, exitCode stays 0.
        if (result.exitCode != 0 || result.timedOut || result.wasTruncated) {
            exitCode = result.exitCode;
            timedOut = result.timedOut;
            cut = result.wasTruncated;
            break;
        }
    }

    // Labels and line ends are appended after the budget was handed out, so the text can exceed
    // the limit. With limit 1024 and 1030 bytes collected, 1024 bytes are kept and wasTruncated is
    // set.
    const std::size_t limit = std::size_t(prepared.maxOutputBytes);
    SafeTerminalExecutionResult result;
    result.operation = std::string(prepared.operation.rawValue());
    result.cwd = prepared.cwd;
    result.commandPreview = prepared.commandPreview;
    result.exitCode = exitCode;
    result.standardOutput = terminal_text::decodeLossy(std::string_view(collectedOut).substr(0, limit));
    result.standardError = terminal_text::decodeLossy(std::string_view(collectedErr).substr(0, limit));
    result.durationMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                            .count();
    result.timedOut = timedOut;
    result.wasTruncated = cut || collectedOut.size() > limit || collectedErr.size() > limit;
    // Removed here on success; if anything above throws, the PrivateFolder destructor removes it
    // instead.
    folder.remove();
    return result;
}

} // namespace quenlith
