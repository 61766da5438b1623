/*
 * Checks a request and turns it into programs at fixed absolute paths with their argument lists,
 * plus the preview line the user approves. prepareCommand resolves the roots and the working
 * directory and clamps the timeout and the output limit. buildCommands then picks the programs for
 * the operation, resolving any path against the roots. makeCommandPreview renders those same
 * tokens through shellQuote, which switches to $'...' quoting when a token holds characters a
 * reader could miss. The roots are moved into the result only after buildCommands has used them.
 */
#include "command-runner/CommandPreparation.h"

#include "command-runner/HelperError.h"
#include "command-runner/TerminalText.h"
#include "command-runner/WorkspacePaths.h"

#include <algorithm>
#include <cstdio>

namespace quenlith {

namespace {

using namespace workspace_paths;

// kGitExecutable is a string_view, which does not convert implicitly to std::string; this copy
// lets the brace-initialised subcommands below name it.
const std::string kGit(kGitExecutable);

// For example, clamp(500, 1, 200) gives 200 and clamp(0, 1, 200) gives 1.
std::int64_t clamp(std::int64_t value, std::int64_t low, std::int64_t high)
{
    return std::min(std::max(value, low), high);
}

// A value placed where the program still reads options must not look like one.
void requireNoLeadingDash(const std::string& value, std::string_view name)
{
    // An empty value passes; each caller decides on its own whether empty is allowed.
    if (!value.empty() && value.front() == '-') {
        throw HelperError::invalidRequest("'" + std::string(name) + "' must not begin with \"-\".");
    }
}

bool isSafeCharacter(char32_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
        || std::string_view("_@%+=:,./-").find(char(c)) != std::string_view::npos;
}

// Characters that are invisible, reorder the text around them or break the line: shown as
// escapes. Other non-ASCII characters print as themselves inside quotes.
bool needsEscape(char32_t c)
{
    // Covers C0 controls, DEL, the C1 controls and the no-break space.
    if (c < 0x20 || (c >= 0x7F && c <= 0xA0)) {
        return true;
    }
    // Inclusive ranges, each tested in turn; a code point in any of them is escaped.
    static const std::pair<char32_t, char32_t> kRanges[] = {
        {0x00AD, 0x00AD}, {0x034F, 0x034F}, {0x0600, 0x0605}, {0x061C, 0x061C}, {0x06DD, 0x06DD},
        {0x070F, 0x070F}, {0x08E2, 0x08E2}, {0x115F, 0x1160}, {0x1680, 0x1680}, {0x17B4, 0x17B5},
        {0x180B, 0x180F}, {0x2000, 0x200F}, {0x2028, 0x202F}, {0x205F, 0x206F}, {0x3000, 0x3000},
        {0x3164, 0x3164}, {0xFE00, 0xFE0F}, {0xFEFF, 0xFEFF}, {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFFB},
        {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
        {0xE0000, 0xE0FFF},
    };
    return std::any_of(std::begin(kRanges), std::end(kRanges),
                       [c](const auto& range) { return c >= range.first && c <= range.second; });
}

// Sixteen bytes fit the longest form, \U plus eight hex digits plus the terminator, which is 11
// bytes.
std::string hexEscape(const char* format, unsigned long value)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

std::string ansiCQuoted(std::string_view token)
{
    std::string quoted = "$'";
    for (std::size_t offset = 0; offset < token.size();) {
        const terminal_text::Utf8Step step = terminal_text::decodeAt(token, offset);
        // Every byte of an invalid sequence is shown as \xHH, so no raw byte reaches the preview.
        if (!step.valid) {
            for (std::size_t i = 0; i < step.length; ++i) {
                quoted += hexEscape("\\x%02X", static_cast<unsigned char>(token[offset + i]));
            }
        } else if (step.codePoint == '\\' || step.codePoint == '\'') {
            quoted += '\\';
            quoted += char(step.codePoint);
        } else if (step.codePoint == '\n') {
            quoted += "\\n";
        } else if (step.codePoint == '\t') {
            quoted += "\\t";
        } else if (step.codePoint == '\r') {
            quoted += "\\r";
        } else if (step.codePoint < 0x80 && needsEscape(step.codePoint)) {
            quoted += hexEscape("\\x%02X", step.codePoint);
        } else if (needsEscape(step.codePoint)) {
            // Four hex digits cover code points up to 0xFFFF; higher ones, such as those from
            // 0xE0000, need \U with eight.
            quoted += step.codePoint <= 0xFFFF ? hexEscape("\\u%04X", step.codePoint)
                                               : hexEscape("\\U%08X", step.codePoint);
        } else {
            quoted.append(token.substr(offset, step.length));
        }
        offset += step.length;
    }
    return quoted + "'";
}

// target is a lambda, so request.path is resolved through resolveTargetPath only by the operations
// that call it; the others never fail on a bad path.
std::vector<SafeTerminalSubcommand> buildCommands(const SafeTerminalHelperRequest& request, const std::string& cwd,
                                                  const std::vector<std::string>& roots)
{
    const auto target = [&] { return resolveTargetPath(request.path, cwd, roots); };
    switch (request.operation.value()) {
    case SafeTerminalOperation::pwd:
        return {{"/bin/pwd", {}, std::nullopt}};
    case SafeTerminalOperation::listDirectory:
        return {{"/bin/ls", {"-la", target()}, std::nullopt}};
    case SafeTerminalOperation::findFiles:
        return {{"/usr/bin/find", {target(), "-type", "f"}, std::nullopt}};
    case SafeTerminalOperation::searchText: {
        // -r, not -R: links met on the way are not followed out of the roots.
        std::string query = requiredParameter(request.query, "query");
        // The query sits after "--", so grep takes it as the pattern even when it begins with a
        // dash.
        return {{"/usr/bin/grep", {"-r", "-n", "-I", "--exclude-dir=.git", "--", std::move(query), target()},
                 std::nullopt}};
    }
    case SafeTerminalOperation::gitOverview:
        // Three programs in one run, each labelled so the joined output shows its sections;
        // executeCommand stops at the first one that fails.
        return {
            {kGit, {"rev-parse", "--abbrev-ref", "HEAD"}, "Branch"},
            {kGit,
             {"diff", "--name-status", "--no-ext-diff", "--no-textconv", "--ignore-submodules=dirty", "HEAD", "--"},
             "Changes Against HEAD"},
            {kGit, {"ls-files", "--others", "--exclude-standard"}, "Untracked Files"},
        };
    case SafeTerminalOperation::gitDiff: {
        std::vector<std::string> arguments = {"diff", "--no-ext-diff", "--no-textconv", "--ignore-submodules=dirty",
                                              "--unified=3"};
        // An absent or blank path diffs everything; only a non-blank path is resolved and placed
        // after "--".
        if (request.path) {
            requireNoNul(*request.path, "path");
            const std::string trimmed = terminal_text::trimmed(*request.path);
            if (!trimmed.empty()) {
                arguments.push_back("--");
                arguments.push_back(resolveDiffPath(trimmed, cwd, roots));
            }
        }
        return {{kGit, std::move(arguments), std::nullopt}};
    }
    case SafeTerminalOperation::gitLog: {
        // No limit gives 20, and any given limit is kept within 1..200; for example, 0 becomes 1
        // and 500 becomes 200.
        const std::int64_t count = request.limit ? clamp(*request.limit, 1, 200) : 20;
        return {{kGit, {"log", "--decorate=short", "--oneline", "-n", std::to_string(count)}, std::nullopt}};
    }
    case SafeTerminalOperation::gitShow: {
        std::string revision = "HEAD";
        if (request.revision) {
            requireNoNul(*request.revision, "revision");
            std::string trimmed = terminal_text::trimmed(*request.revision);
            // Checked after trimming, so leading spaces cannot hide a dash; a blank revision keeps
            // HEAD.
            requireNoLeadingDash(trimmed, "revision");
            if (!trimmed.empty()) {
                revision = std::move(trimmed);
            }
        }
        // The closing "--" keeps the revision from ever being read as a path.
        return {{kGit, {"show", "--stat", "--no-ext-diff", "--no-textconv", std::move(revision), "--"},
                 std::nullopt}};
    }
    case SafeTerminalOperation::gitGrep:
        // No pathspec follows the query, so git chooses what to search from the working directory.
        return {{kGit, {"grep", "-n", "--no-color", "--no-textconv", "--", requiredParameter(request.query, "query")},
                 std::nullopt}};
    case SafeTerminalOperation::xcodeList: {
        const auto container = inferXcodeContainer(cwd, roots);
        return {{"/usr/bin/xcodebuild", {container[0], container[1], "-list"}, std::nullopt}};
    }
    case SafeTerminalOperation::xcodeShowBuildSettings: {
        std::string scheme = requiredParameter(request.scheme, "scheme");
        requireNoLeadingDash(scheme, "scheme");
        const auto container = inferXcodeContainer(cwd, roots);
        return {{"/usr/bin/xcodebuild", {container[0], container[1], "-showBuildSettings", "-scheme", std::move(scheme)},
                 std::nullopt}};
    }
    }
    // Reached only for an operation value outside the cases above, because every case returns.
    throw HelperError::invalidRequest("Unknown operation.");
}

} // namespace

// Trims first, so a value of only spaces counts as missing; the NUL check runs on the trimmed
// text.
std::string requiredParameter(const std::optional<std::string>& value, std::string_view name)
{
    const std::string trimmed = value ? terminal_text::trimmed(*value) : std::string();
    if (trimmed.empty()) {
        throw HelperError::invalidRequest("Missing required '" + std::string(name) + "' parameter.");
    }
    requireNoNul(trimmed, name);
    return trimmed;
}

SafeTerminalPreparedCommand prepareCommand(const SafeTerminalHelperRequest& request)
{
    // Resolved first because the working directory and every path are checked against these roots.
    std::vector<std::string> roots = resolveAllowedRoots(request.allowedRoots);
    if (roots.empty()) {
        throw HelperError::invalidRequest("No terminal workspace roots were provided.");
    }
    SafeTerminalPreparedCommand prepared;
    prepared.operation = request.operation;
    prepared.cwd = resolveWorkingDirectory(request.cwd, roots);
    // The timeout stays within 1..15 seconds and the output limit within 1024..32768 bytes per
    // stream; a request for 60 seconds runs with 15.
    prepared.timeoutSeconds = clamp(request.timeoutSeconds, 1, 15);
    prepared.maxOutputBytes = clamp(request.maxOutputBytes, 1024, 32768);
    prepared.commands = buildCommands(request, prepared.cwd, roots);
    // Built from the same subcommands that will run, so the preview matches what executes.
    prepared.commandPreview = makeCommandPreview(prepared.commands);
    prepared.allowedRoots = std::move(roots);
    return prepared;
}

// For example, "/bin/ls" with arguments "-la" and "/a b" renders as /bin/ls -la '/a b'.
std::string makeCommandPreview(const std::vector<SafeTerminalSubcommand>& commands)
{
    std::string preview;
    for (const SafeTerminalSubcommand& command : commands) {
        if (!preview.empty()) {
            preview += " && ";
        }
        preview += shellQuote(command.executable);
        for (const std::string& argument : command.arguments) {
            preview += ' ';
            preview += shellQuote(argument);
        }
    }
    return preview;
}

std::string shellQuote(std::string_view token)
{
    // A first pass chooses the form: an invalid byte or an escaped character switches to $'...' at
    // once, otherwise quote records whether any character lies outside the bare set.
    bool quote = false;
    for (std::size_t offset = 0; offset < token.size();) {
        const terminal_text::Utf8Step step = terminal_text::decodeAt(token, offset);
        if (!step.valid || needsEscape(step.codePoint)) {
            return ansiCQuoted(token);
        }
        quote = quote || !isSafeCharacter(step.codePoint);
        offset += step.length;
    }
    if (!quote) {
        // An empty token comes back empty, because the loop never runs.
        return std::string(token);
    }
    std::string quoted = "'";
    // Inside single quotes only the quote itself is special, so it is written as '\'' (close,
    // escaped quote, reopen); for example, it's becomes 'it'\''s'.
    for (const char c : token) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

} // namespace quenlith
