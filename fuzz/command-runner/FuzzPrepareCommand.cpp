// Fuzzes request decoding and command preparation against a fixture tree of links in and out
// of two roots, loops and Xcode containers. "$F" in any request string stands for the tree.
// When preparation accepts a request, two things must hold, checked here with an independent
// resolution (realpath after folding "." and ".." on the text):
// - every path a program receives resolves inside a root; a git_diff path only up to its last
//   component, which git names as it is;
// - no value from the request stands where its program still reads options.
#include "command-runner/CommandPreparation.h"
#include "command-runner/HelperError.h"
#include "command-runner/SafeTerminalHelperRequest.h"
#include "command-runner/TerminalText.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace quenlith;

namespace {

// Canonical absolute path of the fixture tree. buildFixture sets it once, and it replaces every
// "$F" in a request.
std::string g_fixture;

// Aborts rather than returning, so the fuzzer records the input as a crash; the message names the
// broken rule.
[[noreturn]] void violated(const std::string& what, const std::string& detail)
{
    std::fprintf(stderr, "invariant violated: %s: %s\n", what.c_str(), detail.c_str());
    std::abort();
}

// Runs at exit. The error_code overload keeps a failed removal from throwing during shutdown.
void removeFixture()
{
    std::error_code error;
    fs::remove_all(g_fixture, error);
}

void buildFixture()
{
    // mkdtemp fills the X's in place, inside the string's own buffer.
    std::string pattern = (fs::temp_directory_path() / "quenlith-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    // The canonical form resolves any link in the temporary directory's path, so fixture paths
    // compare equal to realpath results.
    g_fixture = fs::canonical(pattern).string();
    std::atexit(removeFixture);
    const fs::path f(g_fixture);
    // r and r2 are two separate trees, and o lies beside them. The Xcode-named folders give the
    // container operations real targets.
    for (const char* directory : {"r/a/b", "r/A.xcworkspace", "r/a/P.xcodeproj", "r2/sub", "o/X.xcodeproj", "o/in"}) {
        fs::create_directories(f / directory);
    }
    for (const char* file : {"r/file", "r/a/b/deep.txt", "o/secret", "r2/sub/x"}) {
        std::FILE* handle = std::fopen((f / file).c_str(), "w");
        std::fclose(handle);
    }
    // Targets are relative to each link's folder. link-in stays in r; link-out and secret lead
    // into o; to-r2 and back cross between r and r2; rl and r/a/b/up lead back to r; o/in/r leads
    // from o into r. loop1 and loop2 point at each other, dangling points at nothing, and
    // r/a/out.xcworkspace is a container name inside r whose target is o/X.xcodeproj.
    const std::pair<const char*, const char*> links[] = {
        {"r/link-in", "a"},           {"r/link-out", "../o"},         {"r/loop1", "loop2"},
        {"r/loop2", "loop1"},         {"r/dangling", "../nowhere"},   {"r/a/out.xcworkspace", "../../o/X.xcodeproj"},
        {"r/to-r2", "../r2"},         {"rl", "r"},                    {"r/a/b/up", "../.."},
        {"r/secret", "../o/secret"},  {"r2/back", "../r/a"},          {"o/in/r", "../../r"},
    };
    for (const auto& [name, target] : links) {
        fs::create_symlink(target, f / name);
    }
    // From here on, relative request paths and folded() both resolve against the fixture.
    if (::chdir(g_fixture.c_str()) != 0) {
        std::abort();
    }
}

std::string substituted(std::string text)
{
    // The search resumes after the inserted fixture path, so a "$F" inside the inserted text is
    // not replaced again; "$F/r:$F/o" gets two replacements.
    for (std::size_t at = text.find("$F"); at != std::string::npos; at = text.find("$F", at + g_fixture.size())) {
        text.replace(at, 2, g_fixture);
    }
    return text;
}

void substitute(std::optional<std::string>& value)
{
    if (value) {
        value = substituted(*value);
    }
}

// "." and ".." folded on the text, relative text taken from the current directory.
std::string folded(const std::string& text)
{
    std::string absolute = text;
    if (absolute.empty() || absolute.front() != '/') {
        // Relative text, empty text included, is taken against the current directory.
        char here[PATH_MAX];
        absolute = std::string(::getcwd(here, sizeof here)) + "/" + absolute;
    }
    std::vector<std::string> parts;
    std::size_t start = 0;
    // start runs up to size(), so the last part is read even without a trailing slash. Empty parts
    // from doubled slashes and "." are dropped, and ".." removes the previous part but never
    // climbs above /. For example, "/x/./a//b/../c" gives "/x/a/c", and "/.." gives "/".
    while (start <= absolute.size()) {
        std::size_t end = absolute.find('/', start);
        if (end == std::string::npos) {
            end = absolute.size();
        }
        const std::string part = absolute.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string result;
    for (const std::string& part : parts) {
        result += "/" + part;
    }
    return result.empty() ? "/" : result;
}

// Returns nullopt for anything realpath cannot resolve: missing entries, the loop pair or the
// dangling link.
std::optional<std::string> realPath(const std::string& path)
{
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) {
        return std::nullopt;
    }
    return std::string(resolved);
}

// The character after the root must be a slash, so root /f/r accepts /f/r and /f/r/a but not
// /f/r2.
bool inside(const std::string& path, const std::vector<std::string>& roots)
{
    for (const std::string& root : roots) {
        if (path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0
                             && path[root.size()] == '/')) {
            return true;
        }
    }
    return false;
}

// For absolute paths, "/f/r/x" gives "/f/r" and "/x" gives "/".
std::string parentOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

// stat follows links, so a link to a folder counts as a folder.
bool isDirectory(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

class Checker {
public:
    // Roots are kept in resolved form, so every later inside() test compares against real folders.
    // Once prepareCommand has accepted a request, a root that does not resolve to a folder, or an
    // empty root list, is itself a violation.
    Checker(const SafeTerminalHelperRequest& request, const SafeTerminalPreparedCommand& prepared)
        : m_request(request), m_prepared(prepared)
    {
        for (const std::string& root : request.allowedRoots) {
            const auto resolved = realPath(folded(root));
            if (!resolved || !isDirectory(*resolved)) {
                violated("accepted a root that is no folder", root);
            }
            m_roots.push_back(*resolved);
        }
        if (m_roots.empty()) {
            violated("accepted a request without roots", "");
        }
    }

    void check()
    {
        // The working directory must already be fully resolved, lie inside a root, and be a
        // folder.
        expectResolvedInside(m_prepared.cwd, "cwd");
        if (!isDirectory(m_prepared.cwd)) {
            violated("working directory is no folder", m_prepared.cwd);
        }
        const auto& commands = m_prepared.commands;
        const SafeTerminalOperation operation = m_request.operation;
        // gitOverview prepares three git commands; every other operation prepares one.
        if (commands.size() != (operation == SafeTerminalOperation::gitOverview ? 3u : 1u)) {
            violated("wrong number of commands", std::string(operation.rawValue()));
        }
        for (const SafeTerminalSubcommand& command : commands) {
            for (const std::string& token : command.arguments) {
                if (token.find('\0') != std::string::npos) {
                    violated("NUL in an argument", token);
                }
            }
        }
        // Only the first command is passed here; the gitOverview case reads all three from
        // m_prepared itself.
        checkArguments(commands.front().arguments);
        checkPreview();
    }

private:
    // A path equal to its own realpath is absolute, with no link, ".", ".." or doubled slash left,
    // so the program opens exactly the path that was checked.
    void expectResolvedInside(const std::string& path, const char* what)
    {
        const auto resolved = realPath(path);
        if (!resolved || *resolved != path) {
            violated(std::string(what) + " is not a resolved path", path);
        }
        if (!inside(path, m_roots)) {
            violated(std::string(what) + " outside the roots", path);
        }
    }

    void expectArguments(const std::vector<std::string>& actual, const std::vector<std::string>& pattern)
    {
        // "?" marks the request's values; everything else is fixed.
        if (actual.size() != pattern.size()) {
            violated("unexpected argument count", std::string(m_request.operation.rawValue()));
        }
        // The sizes already match, so indexing actual by pattern positions stays in range.
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            if (pattern[i] != "?" && pattern[i] != actual[i]) {
                violated("fixed argument changed", actual[i]);
            }
        }
    }

    // A leading dash would be read as an option, and empty text is rejected too.
    void expectNoOptionLook(const std::string& value, const char* what)
    {
        if (value.empty() || value.front() == '-') {
            violated(std::string(what) + " where options are read", value);
        }
    }

    // The query handed to the program must be the request's query, trimmed and not empty.
    void expectQuery(const std::string& value)
    {
        if (value.empty() || value != terminal_text::trimmed(m_request.query.value_or(""))) {
            violated("query is not the trimmed request value", value);
        }
    }

    void checkArguments(const std::vector<std::string>& args)
    {
        switch (m_request.operation.value()) {
        case SafeTerminalOperation::pwd:
            expectArguments(args, {});
            break;
        case SafeTerminalOperation::listDirectory:
            // No "--" precedes the path, so it must not look like an option.
            expectArguments(args, {"-la", "?"});
            expectNoOptionLook(args[1], "path");
            expectResolvedInside(args[1], "path");
            break;
        case SafeTerminalOperation::findFiles:
            expectArguments(args, {"?", "-type", "f"});
            expectNoOptionLook(args[0], "path");
            expectResolvedInside(args[0], "path");
            break;
        case SafeTerminalOperation::searchText:
            // The query follows "--", so it may start with a dash, but it must still match the
            // request; the search path must be fully resolved inside a root.
            expectArguments(args, {"-r", "-n", "-I", "--exclude-dir=.git", "--", "?", "?"});
            expectQuery(args[5]);
            expectResolvedInside(args[6], "path");
            break;
        case SafeTerminalOperation::gitOverview:
            expectArguments(m_prepared.commands[0].arguments, {"rev-parse", "--abbrev-ref", "HEAD"});
            expectArguments(m_prepared.commands[1].arguments, {"diff", "--name-status", "--no-ext-diff", "--no-textconv",
                                                               "--ignore-submodules=dirty", "HEAD", "--"});
            expectArguments(m_prepared.commands[2].arguments, {"ls-files", "--others", "--exclude-standard"});
            break;
        case SafeTerminalOperation::gitDiff: {
            const std::vector<std::string> fixed = {"diff", "--no-ext-diff", "--no-textconv", "--ignore-submodules=dirty",
                                                    "--unified=3"};
            // Five arguments means a whole-tree diff with no path.
            if (args.size() == fixed.size()) {
                expectArguments(args, fixed);
                break;
            }
            std::vector<std::string> withPath = fixed;
            withPath.insert(withPath.end(), {"--", "?"});
            expectArguments(args, withPath);
            const std::string& target = args.back();
            // The target must be absolute and have no trailing slash, so parentOf gives its folder
            // and the last component is a plain name.
            if (target.empty() || target.front() != '/' || target.back() == '/') {
                violated("diff path is not absolute", target);
            }
            // Only the folder must be resolved. The last component reaches git as written, so it
            // is checked against the roots as text and may itself be a link.
            expectResolvedInside(parentOf(target), "diff path folder");
            if (!inside(target, m_roots)) {
                violated("diff path outside the roots", target);
            }
            break;
        }
        case SafeTerminalOperation::gitLog: {
            expectArguments(args, {"log", "--decorate=short", "--oneline", "-n", "?"});
            const std::string& count = args[4];
            // The count must be digits only, between 1 and 200: "0" and "201" fail, while "200"
            // and "07" pass.
            if (count.empty() || count.find_first_not_of("0123456789") != std::string::npos || std::stoi(count) < 1
                || std::stoi(count) > 200) {
                violated("commit count", count);
            }
            break;
        }
        case SafeTerminalOperation::gitShow:
            expectArguments(args, {"show", "--stat", "--no-ext-diff", "--no-textconv", "?", "--"});
            // The revision comes before "--", where git still reads options.
            expectNoOptionLook(args[4], "revision");
            break;
        case SafeTerminalOperation::gitGrep:
            expectArguments(args, {"grep", "-n", "--no-color", "--no-textconv", "--", "?"});
            expectQuery(args[5]);
            break;
        case SafeTerminalOperation::xcodeList:
        case SafeTerminalOperation::xcodeShowBuildSettings: {
            if (m_request.operation == SafeTerminalOperation::xcodeList) {
                expectArguments(args, {"?", "?", "-list"});
            } else {
                expectArguments(args, {"?", "?", "-showBuildSettings", "-scheme", "?"});
                expectNoOptionLook(args[4], "scheme");
            }
            // The container's kind must be one of the two fixed options; only its path comes from
            // the request.
            if (args[0] != "-workspace" && args[0] != "-project") {
                violated("container option", args[0]);
            }
            expectNoOptionLook(args[1], "container");
            expectResolvedInside(parentOf(args[1]), "container folder");
            // The container itself is also followed through links, which catches names such as
            // r/a/out.xcworkspace that lead outside.
            const auto resolved = realPath(args[1]);
            if (!resolved || !inside(*resolved, m_roots)) {
                violated("container resolves outside the roots", args[1]);
            }
            break;
        }
        }
    }

    // What the user approves shows no raw control or bidirectional character.
    void checkPreview()
    {
        const std::string& preview = m_prepared.commandPreview;
        // Walks the preview as UTF-8, one code point at a time. Invalid sequences, C0 and C1
        // controls, DEL, and the bidirectional embedding, override, isolate and mark characters
        // all fail.
        for (std::size_t offset = 0; offset < preview.size();) {
            const auto step = terminal_text::decodeAt(preview, offset);
            const char32_t c = step.codePoint;
            if (!step.valid || c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || (c >= 0x202A && c <= 0x202E)
                || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C) {
                violated("raw character in the preview", preview);
            }
            offset += step.length;
        }
        // The preview must be exactly what makeCommandPreview builds from the commands, so it
        // cannot show anything other than what runs.
        if (preview != makeCommandPreview(m_prepared.commands)) {
            violated("preview differs from the commands", preview);
        }
    }

    // These are references only, so a Checker must not outlive the request and prepared command it
    // was built from; it is used only as a temporary.
    const SafeTerminalHelperRequest& m_request;
    const SafeTerminalPreparedCommand& m_prepared;
    std::vector<std::string> m_roots;
};

} // namespace

// Builds the fixture once per process, before any input runs.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    buildFixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    SafeTerminalHelperRequest request;
    try {
        // Undecodable input is not interesting and ends here.
        request = SafeTerminalHelperRequest::decode(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const std::invalid_argument&) {
        return 0;
    }
    // Substitution comes after decoding, so inputs can name fixture paths without knowing the
    // temporary folder.
    for (std::string& root : request.allowedRoots) {
        root = substituted(root);
    }
    substitute(request.cwd);
    substitute(request.path);
    substitute(request.query);
    substitute(request.revision);
    substitute(request.scheme);

    SafeTerminalPreparedCommand prepared;
    try {
        prepared = prepareCommand(request);
    } catch (const HelperError& error) {
        // A refusal must carry a message. Filesystem errors also count as refusals, and any other
        // exception escapes to the fuzzer.
        if (error.description().empty()) {
            violated("refusal without a message", "");
        }
        return 0;
    } catch (const fs::filesystem_error&) {
        return 0;
    }
    // An accepted request must survive a round trip through JSON unchanged.
    if (SafeTerminalHelperRequest::fromJson(request.toJson()) != request) {
        violated("request does not survive writing and reading", "");
    }
    Checker(request, prepared).check();
    return 0;
}
