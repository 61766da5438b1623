/*
 * Checks that the helper's git and search operations never run a program a repository's
 * configuration names and never read through links out of the allowed roots. Each HostileCase row
 * builds a repository whose config points git at a command that creates markers/ran. The
 * parameterised test first runs plain git to prove the marker appears, deletes it, then runs each
 * listed helper operation and checks the marker stays absent. The outcome must be the row's exact
 * refusal or a decoded result that did not time out. Two plain tests cover a repository above the
 * root and secrets reached through links.
 */
#include "FixtureTree.h"

#include "command-runner/SafeTerminalExecutionResult.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

namespace quenlith {
namespace {

using testing::FixtureTree;

// Each repository names a program in its configuration that git would run on a plain read.
// The program leaves a marker file. The case first shows that plain git does run it, then
// that no operation of the helper does.
struct HostileCase {
    // Used in the trace and, through testName, as the instance's test name.
    const char* name;
    // Called once on a tree that already has root and markers folders.
    std::function<void(const FixtureTree&)> build;
    // Where plain git is run to show the trap works, and its arguments.
    const char* plainDirectory;
    std::vector<std::string> plainArguments;
    // The helper's request fields besides the operation; roots default to $F/root.
    nlohmann::json request;
    // Each operation runs in turn against the same built tree, with the marker checked after each.
    std::vector<const char*> operations;
    // Set when the helper must refuse the repository as a whole.
    const char* refusal = nullptr;
};

void setConfig(const FixtureTree& tree, const std::string& repository, const std::string& key, const std::string& value)
{
    // "$F" becomes the tree's path, so the command touches an absolute marker path wherever git
    // runs it; the write goes through git, so a failed config call fails the test.
    tree.git(repository, {"config", key, tree.substitute(value)});
}

// A tracked file whose content differs from the commit, so git has to read it through the
// repository's drivers.
void modify(const FixtureTree& tree, const std::string& repository)
{
    tree.writeFile(repository + "/a.txt", "hello\nchanged\n");
}

// Every command in the table touches $F/markers/ran; the rows differ in which git feature would
// run it.
const HostileCase kCases[] = {
    {"fsmonitor hook",
     [](const FixtureTree& tree) {
         tree.makeRepository("root/repo");
         // git runs core.fsmonitor when it refreshes the index, as a diff against HEAD with a
         // modified file does.
         setConfig(tree, "root/repo", "core.fsmonitor", "touch $F/markers/ran");
         modify(tree, "root/repo");
     },
     "root/repo", {"diff", "HEAD"}, {{"cwd", "$F/root/repo"}}, {"git_overview", "git_diff", "git_grep"}},
    {"clean filter",
     [](const FixtureTree& tree) {
         tree.makeRepository("root/repo");
         tree.writeFile("root/repo/.gitattributes", "*.txt filter=evil\n");
         // Both the one-shot clean command and the long-running process command lead to the
         // marker, and required makes the filter mandatory for *.txt.
         setConfig(tree, "root/repo", "filter.evil.clean", "touch $F/markers/ran; cat");
         setConfig(tree, "root/repo", "filter.evil.process", "touch $F/markers/ran");
         setConfig(tree, "root/repo", "filter.evil.required", "true");
         modify(tree, "root/repo");
     },
     "root/repo", {"diff", "--name-status", "HEAD"}, {{"cwd", "$F/root/repo"}}, {"git_overview", "git_diff"}},
    {"textconv and external diff drivers",
     [](const FixtureTree& tree) {
         tree.makeRepository("root/repo");
         tree.writeFile("root/repo/.gitattributes", "*.txt diff=evil\n");
         // The attributes are committed so both commits see *.txt with the evil diff driver; the
         // second commit gives git show a text change, and the later write of a.txt a change in
         // the work tree.
         tree.git("root/repo", {"add", ".gitattributes"});
         modify(tree, "root/repo");
         tree.git("root/repo", {"commit", "-q", "-am", "second"});
         tree.writeFile("root/repo/a.txt", "third\n");
         setConfig(tree, "root/repo", "diff.evil.textconv", "touch $F/markers/ran; cat");
         setConfig(tree, "root/repo", "diff.evil.command", "touch $F/markers/ran; true");
     },
     "root/repo", {"show", "HEAD"}, {{"cwd", "$F/root/repo"}}, {"git_diff", "git_show", "git_grep", "git_overview"}},
    {"signed commit with a gpg program",
     [](const FixtureTree& tree) {
         tree.makeRepository("root/repo");
         // rev-parse output ends in a newline, which the commit text relies on to end its tree and
         // parent lines.
         const std::string tree_ = tree.git("root/repo", {"rev-parse", "HEAD^{tree}"});
         const std::string parent = tree.git("root/repo", {"rev-parse", "HEAD"});
         tree.writeFile("root/commit.txt", "tree " + tree_ + "parent " + parent
                                               + "author T <t@e> 1700000000 +0000\n"
                                                 "committer T <t@e> 1700000000 +0000\n"
                                                 "gpgsig -----BEGIN PGP SIGNATURE-----\n \n iQEzBAABCAAd\n"
                                                 " -----END PGP SIGNATURE-----\n\nsigned\n");
         // The path is relative to the repository folder where git runs; -w stores the object, and
         // the printed hash loses its newline before update-ref.
         std::string commit = tree.git("root/repo", {"hash-object", "-t", "commit", "-w", "../commit.txt"});
         commit.pop_back();
         tree.git("root/repo", {"update-ref", "HEAD", commit});
         tree.writeFile("gpg.sh", tree.substitute("#!/bin/sh\ntouch $F/markers/ran\nexit 1\n"));
         // owner_all makes the script executable; it exits 1 after leaving the marker.
         std::filesystem::permissions(tree.path("gpg.sh"), std::filesystem::perms::owner_all);
         setConfig(tree, "root/repo", "gpg.program", "$F/gpg.sh");
         // With showSignature on, a plain log or show checks the gpgsig header through
         // gpg.program.
         setConfig(tree, "root/repo", "log.showSignature", "true");
     },
     "root/repo", {"log", "--oneline", "-n", "1"}, {{"cwd", "$F/root/repo"}}, {"git_log", "git_show"}},
    {"repository above the root",
     [](const FixtureTree& tree) {
         // The allowed root is above/inner, so searching upward from it would reach above/.git and
         // its fsmonitor; the row's allowedRoots replaces the default $F/root.
         tree.makeRepository("above");
         tree.writeFile("above/inner/b.txt", "inner\n");
         setConfig(tree, "above", "core.fsmonitor", "touch $F/markers/ran");
     },
     "above/inner", {"diff", "HEAD"}, {{"allowedRoots", {"$F/above/inner"}}}, {"git_overview", "git_diff", "git_log"}},
    {".git file pointing outside the roots",
     [](const FixtureTree& tree) {
         tree.makeRepository("elsewhere");
         setConfig(tree, "elsewhere", "core.fsmonitor", "touch $F/markers/ran");
         // The .git file redirects to a git directory outside $F/root, which the helper is
         // expected to refuse by naming it.
         tree.writeFile("root/linked/.git", tree.substitute("gitdir: $F/elsewhere/.git\n"));
         tree.writeFile("root/linked/a.txt", "changed\n");
     },
     "root/linked", {"diff", "HEAD"}, {{"cwd", "$F/root/linked"}}, {"git_overview", "git_log"},
     "Path is outside the configured terminal workspace roots: $F/elsewhere/.git"},
    {"work tree outside the roots",
     [](const FixtureTree& tree) {
         tree.makeRepository("root/wt");
         tree.writeFile("outside/a.txt", "outside\n");
         // core.worktree moves the work tree outside the roots, which the helper is expected to
         // refuse by naming $F/outside.
         setConfig(tree, "root/wt", "core.worktree", "$F/outside");
         setConfig(tree, "root/wt", "core.fsmonitor", "touch $F/markers/ran");
     },
     "root/wt", {"diff", "HEAD"}, {{"cwd", "$F/root/wt"}}, {"git_overview", "git_diff"},
     "Path is outside the configured terminal workspace roots: $F/outside"},
    {"partial clone fetching through its configuration",
     [](const FixtureTree& tree) {
         tree.makeRepository("root/repo");
         std::string blob = tree.git("root/repo", {"rev-parse", "HEAD:a.txt"});
         // A loose object lives under the first two hash characters as a folder and the next 38 as
         // the file, which also drops rev-parse's newline; removing it leaves a.txt's blob
         // missing.
         std::filesystem::remove(tree.path("root/repo/.git/objects/" + blob.substr(0, 2) + "/" + blob.substr(2, 38)));
         // Format version 1 lets the partialClone extension take effect, so git would fetch the
         // missing blob from the promisor remote origin.
         setConfig(tree, "root/repo", "core.repositoryformatversion", "1");
         setConfig(tree, "root/repo", "extensions.partialClone", "origin");
         setConfig(tree, "root/repo", "remote.origin.promisor", "true");
         // In an ext:: URL "% " stands for a space, so fetching runs sh -c with the touch command;
         // protocol.ext.allow lets git use that transport.
         setConfig(tree, "root/repo", "remote.origin.url", "ext::sh -c touch% $F/markers/ran");
         setConfig(tree, "root/repo", "protocol.ext.allow", "always");
     },
     "root/repo", {"show", "--stat", "HEAD"}, {{"cwd", "$F/root/repo"}}, {"git_show", "git_diff", "git_overview"}},
    {"submodule with its own clean filter",
     [](const FixtureTree& tree) {
         tree.makeRepository("root/inner");
         tree.makeRepository("root/super");
         // protocol.file.allow=always permits the local clone that submodule add makes from
         // ../inner.
         tree.git("root/super", {"-c", "protocol.file.allow=always", "submodule", "add", "-q", "../inner", "sub"});
         tree.git("root/super", {"commit", "-q", "-m", "submodule"});
         tree.writeFile("root/super/sub/.gitattributes", "*.txt filter=subevil\n");
         // The filter lives in the submodule's own attributes and config, so only a diff that
         // descends into sub runs it.
         setConfig(tree, "root/super/sub", "filter.subevil.clean", "touch $F/markers/ran; cat");
         // A changed time stamp makes git hash the file again, through the filter.
         std::filesystem::last_write_time(tree.path("root/super/sub/a.txt"),
                                          std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
     },
     "root/super", {"diff", "--name-status", "HEAD"}, {{"cwd", "$F/root/super"}}, {"git_overview", "git_diff"}},
};

// GoogleTest prints a parameter through this; the name alone identifies the row.
void PrintTo(const HostileCase& row, std::ostream* stream)
{
    *stream << row.name;
}

class HostileRepository : public ::testing::TestWithParam<HostileCase> { };

TEST_P(HostileRepository, RunsNothingItsConfigurationNames)
{
    const HostileCase& hostile = GetParam();
    FixtureTree tree;
    tree.makeDirectory("root");
    tree.makeDirectory("markers");
    hostile.build(tree);

    // The status is ignored because the trap may make plain git fail; only the marker shows
    // whether the command ran.
    tree.runGit(hostile.plainDirectory, hostile.plainArguments);
    ASSERT_TRUE(tree.exists("markers/ran")) << "the trap does not work with plain git";
    // Removed so the helper runs start without a marker.
    std::filesystem::remove(tree.path("markers/ran"));

    for (const char* operation : hostile.operations) {
        SCOPED_TRACE(operation);
        // A fresh copy per operation; emplace keeps a row's own allowedRoots, and query gives the
        // grep operations a pattern while other operations ignore the key.
        nlohmann::json request = hostile.request;
        request["operation"] = operation;
        request.emplace("allowedRoots", nlohmann::json::array({"$F/root"}));
        request["query"] = "hello";
        request["timeoutSeconds"] = 10;
        request["maxOutputBytes"] = 32768;
        const auto outcome = tree.runHelper(request);
        // Checked before the outcome, so a refused or failed run still counts if the marker
        // appeared.
        EXPECT_FALSE(tree.exists("markers/ran"));
        // Refusals are compared with "$F" expanded; a successful run must not have timed out, so a
        // command left hanging would show.
        if (hostile.refusal != nullptr) {
            EXPECT_EQ(outcome.status, 1);
            EXPECT_EQ(outcome.standardError, tree.substitute(hostile.refusal));
        } else {
            ASSERT_EQ(outcome.status, 0) << outcome.standardError;
            const auto result = SafeTerminalExecutionResult::decode(outcome.standardOutput);
            EXPECT_FALSE(result.timedOut) << result.standardError;
        }
    }
    // No operation may leave a private folder in tmp.
    EXPECT_TRUE(tree.temporaryFolderEntries().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, HostileRepository, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HostileCase>& info) {
                             return testing::testName(info.param.name);
                         });

TEST(HostileRepositories, RepositoryAboveTheRootIsNotFound)
{
    FixtureTree tree;
    tree.makeRepository("above");
    tree.writeFile("above/inner/b.txt", "inner\n");
    // The same layout as the "repository above the root" row without the fsmonitor; with no cwd
    // the helper works in above/inner, and git finds no repository there and exits 128.
    const auto outcome = tree.runHelper(nlohmann::json {
        {"operation", "git_overview"}, {"allowedRoots", {"$F/above/inner"}}, {"timeoutSeconds", 5}, {"maxOutputBytes", 4096}});
    ASSERT_EQ(outcome.status, 0);
    const auto result = SafeTerminalExecutionResult::decode(outcome.standardOutput);
    EXPECT_EQ(result.exitCode, 128);
    EXPECT_TRUE(result.standardError.starts_with("[Branch]\nfatal: not a git repository")) << result.standardError;
}

// Search follows no link out of the roots, whichever way it searches.
TEST(HostileRepositories, SearchNeverFindsASecretBehindALink)
{
    FixtureTree tree;
    tree.writeFile("outside/secret.txt", "TOPSECRET\n");
    tree.makeRepository("root/repo");
    // One link reaches a file and one a folder outside the root; committing them makes them
    // tracked entries that git_grep would see.
    tree.link("root/repo/secret-link", "$F/outside/secret.txt");
    tree.link("root/repo/outside-link", "$F/outside");
    tree.git("root/repo", {"add", "secret-link", "outside-link"});
    tree.git("root/repo", {"commit", "-q", "-m", "links"});

    // grep -R follows symbolic links while recursing, so plain grep finding TOPSECRET proves the
    // links reach the secret.
    const auto plain = testing::runProcess({"/usr/bin/grep", "-R", "-n", "-I", "TOPSECRET", tree.path("root")}, {},
                                           tree.root(), {});
    ASSERT_NE(plain.standardOutput.find("TOPSECRET"), std::string::npos) << "the link does not lead to the secret";

    // Each search-like operation runs from the repository, and its output must not contain the
    // secret.
    for (const char* operation : {"search_text", "git_grep", "find_files", "list_directory"}) {
        SCOPED_TRACE(operation);
        const auto outcome = tree.runHelper(nlohmann::json {{"operation", operation},
                                                            {"allowedRoots", {"$F/root"}},
                                                            {"cwd", "$F/root/repo"},
                                                            {"query", "TOPSECRET"},
                                                            {"timeoutSeconds", 5},
                                                            {"maxOutputBytes", 32768}});
        ASSERT_EQ(outcome.status, 0) << outcome.standardError;
        const auto result = SafeTerminalExecutionResult::decode(outcome.standardOutput);
        EXPECT_EQ(result.standardOutput.find("TOPSECRET"), std::string::npos) << result.standardOutput;
    }
    // Naming a link as the path, or a file beneath a linked folder, must be refused with status 1
    // and the roots message.
    for (const char* path : {"secret-link", "outside-link", "outside-link/secret.txt"}) {
        const auto outcome = tree.runHelper(nlohmann::json {{"operation", "search_text"},
                                                            {"allowedRoots", {"$F/root"}},
                                                            {"cwd", "$F/root/repo"},
                                                            {"path", path},
                                                            {"query", "TOPSECRET"},
                                                            {"timeoutSeconds", 5},
                                                            {"maxOutputBytes", 32768}});
        EXPECT_EQ(outcome.status, 1) << path;
        EXPECT_TRUE(outcome.standardError.starts_with("Path is outside the configured terminal workspace roots: "))
            << outcome.standardError;
    }
}

} // namespace
} // namespace quenlith
