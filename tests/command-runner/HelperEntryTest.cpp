/*
 * Runs the command-runner helper as a separate process and checks its entry contract. A request it
 * cannot read ends with status 1, an empty standard output and a one-line error. A readable one
 * yields one JSON result object on standard output. Further tests walk the git operations through
 * a real repository and check that git reads a large uncompressed pack. gitRequest fills in the
 * fields each git request needs, and run checks that the process itself succeeded before decoding
 * the result.
 */
#include "FixtureTree.h"

#include "command-runner/SafeTerminalExecutionResult.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace quenlith {
namespace {

using testing::FixtureTree;
using testing::ProcessOutcome;

// Operation, roots, timeout and limit are overwritten, while emplace keeps a cwd the caller
// passed: gitRequest("git_overview", {{"cwd", "$F/root/plain"}}) runs in root/plain, and without
// one the request runs in root/repo.
nlohmann::json gitRequest(const char* operation, nlohmann::json fields = nlohmann::json::object())
{
    fields["operation"] = operation;
    fields["allowedRoots"] = {"$F/root"};
    fields.emplace("cwd", "$F/root/repo");
    fields["timeoutSeconds"] = 10;
    fields["maxOutputBytes"] = 32768;
    return fields;
}

SafeTerminalExecutionResult run(const FixtureTree& tree, const nlohmann::json& request)
{
    // A git failure such as exit 128 is expected inside the decoded result, not as the process
    // status, so status 0 and an empty standard error are checked on every call.
    const ProcessOutcome outcome = tree.runHelper(request);
    EXPECT_EQ(outcome.status, 0) << outcome.standardError;
    EXPECT_EQ(outcome.standardError, "");
    return SafeTerminalExecutionResult::decode(outcome.standardOutput);
}

TEST(HelperEntry, RefusesUnreadableRequestsWithoutOutput)
{
    FixtureTree tree;
    const std::string rest = R"("allowedRoots":["$F/missing"],"timeoutSeconds":5,"maxOutputBytes":1024})";
    // The inputs are, in order: empty, not JSON, an array, a bare string, an operation spelled
    // listDirectory, missing limits, a limit given as a string, and a valid request followed by 1
    // MiB of spaces.
    const std::string inputs[] = {
        "",
        "not json",
        "[]",
        "\"pwd\"",
        R"({"operation":"listDirectory",)" + rest,
        R"({"operation":"pwd","allowedRoots":["$F"]})",
        R"({"operation":"pwd","allowedRoots":["$F"],"timeoutSeconds":5,"maxOutputBytes":"1024"})",
        R"({"operation":"pwd","allowedRoots":["$F"],"timeoutSeconds":5,"maxOutputBytes":1024})"
            + std::string(1024 * 1024, ' '),
    };
    for (const std::string& input : inputs) {
        // Only the first 80 characters go into the trace, which keeps the padded input readable.
        SCOPED_TRACE(input.substr(0, 80));
        const ProcessOutcome outcome = tree.runHelper(tree.substitute(input));
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.standardOutput, "");
        EXPECT_FALSE(outcome.standardError.empty());
        EXPECT_NE(outcome.standardError.back(), '\n');
        // Unreadable means nothing was checked: the missing root is never reported.
        EXPECT_EQ(outcome.standardError.find("Path not found"), std::string::npos) << outcome.standardError;
    }
    // No refused request may leave a private folder in tmp.
    EXPECT_TRUE(tree.temporaryFolderEntries().empty());
}

TEST(HelperEntry, WritesOneResultObjectAndNothingElse)
{
    FixtureTree tree;
    tree.makeDirectory("root");
    // "path" and "unknownKey" mean nothing to pwd, yet the request succeeds, so extra keys are
    // ignored rather than refused.
    const ProcessOutcome outcome = tree.runHelper(nlohmann::json {
        {"operation", "pwd"}, {"allowedRoots", {"$F/root"}}, {"timeoutSeconds", 5}, {"maxOutputBytes", 1024},
        {"path", "/ignored"}, {"unknownKey", true}});
    ASSERT_EQ(outcome.status, 0) << outcome.standardError;
    EXPECT_EQ(outcome.standardError, "");
    ASSERT_FALSE(outcome.standardOutput.empty());
    // Checking the first and last characters shows nothing is printed before or after the one
    // object.
    EXPECT_EQ(outcome.standardOutput.front(), '{');
    EXPECT_EQ(outcome.standardOutput.back(), '}');
    const nlohmann::json object = nlohmann::json::parse(outcome.standardOutput);
    // The result object is expected to hold exactly nine keys.
    EXPECT_EQ(object.size(), 9u);
    const auto result = SafeTerminalExecutionResult::fromJson(object);
    EXPECT_EQ(result.operation, "pwd");
    // The request has no cwd, and the result reports the root as the working directory.
    EXPECT_EQ(result.cwd, tree.path("root"));
    EXPECT_EQ(result.commandPreview, "/bin/pwd");
    EXPECT_EQ(result.standardOutput, tree.path("root") + "\n");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_FALSE(result.timedOut);
    EXPECT_FALSE(result.wasTruncated);
    EXPECT_TRUE(tree.temporaryFolderEntries().empty());
}

TEST(HelperEntry, XcodeOperationsAreNotAvailableHere)
{
    FixtureTree tree;
    tree.makeDirectory("root/App.xcodeproj");
    for (const char* operation : {"xcode_list", "xcode_show_build_settings"}) {
        const ProcessOutcome outcome = tree.runHelper(nlohmann::json {{"operation", operation},
                                                                      {"allowedRoots", {"$F/root"}},
                                                                      {"scheme", "App"},
                                                                      {"timeoutSeconds", 5},
                                                                      {"maxOutputBytes", 1024}});
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.standardOutput, "");
        // The expected text quotes the operation and has no trailing newline.
        EXPECT_EQ(outcome.standardError, "'" + std::string(operation) + "' is not available on this system.");
    }
}

TEST(HelperEntry, RunsTheGitOperations)
{
    FixtureTree tree;
    tree.makeDirectory("root/plain");
    // root/plain holds no repository, so git exits 128 with its message under the [Branch]
    // heading, and the absent later heading shows the overview stops after the failing step.
    const auto outside = run(tree, gitRequest("git_overview", {{"cwd", "$F/root/plain"}}));
    EXPECT_EQ(outside.exitCode, 128);
    EXPECT_EQ(outside.standardOutput, "");
    EXPECT_TRUE(outside.standardError.starts_with("[Branch]\nfatal: not a git repository")) << outside.standardError;
    EXPECT_EQ(outside.standardError.find("[Changes Against HEAD]"), std::string::npos);

    tree.makeRepository("root/repo");
    const auto clean = run(tree, gitRequest("git_overview"));
    EXPECT_EQ(clean.exitCode, 0);
    // A clean repository yields only the branch section.
    EXPECT_EQ(clean.standardOutput, "[Branch]\nmain\n");
    EXPECT_EQ(clean.standardError, "");

    // A file named HEAD does not make the revision ambiguous.
    tree.writeFile("root/repo/a.txt", "hello\nmore\n");
    tree.writeFile("root/repo/HEAD", "untracked\n");
    const auto changed = run(tree, gitRequest("git_overview"));
    // Sections appear only when they have content: the modified a.txt under changes and the
    // untracked HEAD file under untracked files.
    EXPECT_EQ(changed.standardOutput, "[Branch]\nmain\n[Changes Against HEAD]\nM\ta.txt\n[Untracked Files]\nHEAD\n");

    const auto diff = run(tree, gitRequest("git_diff", {{"path", "a.txt"}}));
    EXPECT_NE(diff.standardOutput.find("+more\n"), std::string::npos) << diff.standardOutput;

    tree.git("root/repo", {"commit", "-q", "-am", "second"});
    const auto log = run(tree, gitRequest("git_log", {{"limit", 1}}));
    // A limit of 1 keeps only the newest commit, decorated with HEAD and main.
    EXPECT_TRUE(log.standardOutput.ends_with(" (HEAD -> main) second\n")) << log.standardOutput;

    // Finding the first commit's message shows the spaces around HEAD~1 are trimmed.
    const auto show = run(tree, gitRequest("git_show", {{"revision", " HEAD~1 "}}));
    EXPECT_NE(show.standardOutput.find("    first\n"), std::string::npos) << show.standardOutput;

    // A query that looks like an option is the pattern.
    tree.writeFile("root/repo/a.txt", "-n marks\n");
    tree.git("root/repo", {"commit", "-q", "-am", "third"});
    const auto grep = run(tree, gitRequest("git_grep", {{"query", "-n"}}));
    EXPECT_EQ(grep.standardOutput, "a.txt:1:-n marks\n");

    const auto unknown = run(tree, gitRequest("git_show", {{"revision", "no-such-revision"}}));
    // A bad revision still gives process status 0, checked in run; git's failure shows only in the
    // result's exit code and standard error.
    EXPECT_NE(unknown.exitCode, 0);
    EXPECT_FALSE(unknown.standardError.empty());
}

// git reads a pack larger than its mapping window under the 512 MiB address-space limit.
TEST(HelperEntry, GitReadsALargePackUnderTheMemoryLimit)
{
    FixtureTree tree;
    tree.makeRepository("root/repo");
    // Random bytes from a fixed seed do not compress yet are the same on every run; the size is a
    // multiple of 8, so the i + 8 <= size bound fills every byte.
    std::string blob(48 * 1024 * 1024, '\0');
    std::mt19937_64 random(7);
    for (std::size_t i = 0; i + 8 <= blob.size(); i += 8) {
        const std::uint64_t value = random();
        std::memcpy(blob.data() + i, &value, 8);
    }
    tree.writeFile("root/repo/big.bin", blob);
    blob.clear();
    // With compression 0 on add and on repack, the blob sits in the pack at about its full size;
    // repack -a -d gathers all objects into one pack and drops the loose copies.
    tree.git("root/repo", {"-c", "core.compression=0", "add", "big.bin"});
    tree.git("root/repo", {"commit", "-q", "-m", "big"});
    tree.git("root/repo", {"-c", "pack.compression=0", "repack", "-a", "-d", "-q"});
    // Deleting the file from the work tree gives git_overview a change to report against HEAD.
    std::filesystem::remove(tree.path("root/repo/big.bin"));

    const auto show = run(tree, gitRequest("git_show"));
    EXPECT_EQ(show.exitCode, 0) << show.standardError;
    // 48 * 1024 * 1024 = 50331648, so this stat line shows git got the blob's full size out of the
    // pack.
    EXPECT_NE(show.standardOutput.find("big.bin | Bin 0 -> 50331648 bytes"), std::string::npos) << show.standardOutput;
    const auto diff = run(tree, gitRequest("git_overview"));
    EXPECT_EQ(diff.exitCode, 0) << diff.standardError;
    EXPECT_NE(diff.standardOutput.find("D\tbig.bin"), std::string::npos) << diff.standardOutput;
}

} // namespace
} // namespace quenlith
