/*
 * Builds a throw-away directory tree for the command-runner tests and runs git, the helper and the
 * execution driver against it. The constructor creates a unique root with a tmp subfolder, and the
 * destructor removes the whole tree. Request text and JSON pass through substitute, which swaps
 * "$F" for the root, before they reach a child process. Helper and driver runs get tmp as TMPDIR,
 * so temporaryFolderEntries can show what they leave behind.
 */
#include "FixtureTree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace quenlith::testing {

FixtureTree::FixtureTree()
{
    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a mutable buffer.
    std::string pattern = (fs::temp_directory_path() / "quenlith-runner-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    // canonical resolves any symlink in the temporary directory path, so paths built from m_root
    // match the resolved working directory the helper reports.
    m_root = fs::canonical(pattern).string();
    // tmp must exist before a helper run uses it as TMPDIR or temporaryFolderEntries iterates it.
    makeDirectory("tmp");
}

FixtureTree::~FixtureTree()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code error;
    fs::remove_all(m_root, error);
}

std::string FixtureTree::substitute(std::string text) const
{
    // The next search starts just past the inserted root, so text is never rescanned; with root
    // /t/r, "$F/a $F/b" becomes "/t/r/a /t/r/b".
    for (std::size_t at = text.find("$F"); at != std::string::npos; at = text.find("$F", at + m_root.size())) {
        text.replace(at, 2, m_root);
    }
    return text;
}

nlohmann::json FixtureTree::substituteJson(const nlohmann::json& value) const
{
    if (value.is_string()) {
        return substitute(value.get<std::string>());
    }
    if (value.is_array() || value.is_object()) {
        nlohmann::json copy = value;
        for (auto& element : copy) {
            element = substituteJson(element);
        }
        return copy;
    }
    return value;
}

void FixtureTree::makeDirectory(const std::string& relative) const
{
    fs::create_directories(path(relative));
}

void FixtureTree::writeFile(const std::string& relative, const std::string& content) const
{
    // Parent folders are made first so one call can write a nested file; binary mode keeps content
    // byte for byte.
    fs::create_directories(fs::path(path(relative)).parent_path());
    std::ofstream(path(relative), std::ios::binary) << content;
}

void FixtureTree::link(const std::string& relative, const std::string& target) const
{
    // Only the target gets "$F" replaced; the link itself is placed relative to the root.
    fs::create_symlink(substitute(target), path(relative));
}

void FixtureTree::fifo(const std::string& relative) const
{
    // A failed ASSERT returns from this helper only and marks the test failed; the caller keeps
    // running.
    ASSERT_EQ(::mkfifo(path(relative).c_str(), 0600), 0);
}

bool FixtureTree::exists(const std::string& relative) const
{
    std::error_code error;
    // symlink_status does not follow links, so a dangling link counts as present; on error the
    // status is not-found and the result is false.
    return fs::exists(fs::symlink_status(path(relative), error));
}

ProcessOutcome FixtureTree::runGit(const std::string& relative, const std::vector<std::string>& arguments) const
{
    std::vector<std::string> argv = {"/usr/bin/git"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // With global and system configuration off, only a repository's own config applies; fixed
    // identity and times make commit hashes repeatable.
    return runProcess(argv, {}, path(relative),
                      {"PATH=/usr/bin:/bin", "HOME=" + temporaryFolder(), "GIT_CONFIG_GLOBAL=/dev/null",
                       "GIT_CONFIG_NOSYSTEM=1", "GIT_AUTHOR_NAME=Test", "GIT_AUTHOR_EMAIL=test@example.com",
                       "GIT_COMMITTER_NAME=Test", "GIT_COMMITTER_EMAIL=test@example.com",
                       "GIT_AUTHOR_DATE=1700000000 +0000", "GIT_COMMITTER_DATE=1700000000 +0000"});
}

std::string FixtureTree::git(const std::string& relative, const std::vector<std::string>& arguments) const
{
    const ProcessOutcome outcome = runGit(relative, arguments);
    // EXPECT lets the test go on with whatever git printed; the message names only the subcommand.
    EXPECT_EQ(outcome.status, 0) << "git " << (arguments.empty() ? "" : arguments.front()) << ": "
                                 << outcome.standardError;
    return outcome.standardOutput;
}

void FixtureTree::makeRepository(const std::string& relative) const
{
    makeDirectory(relative);
    // Branch main is named so tests can expect "[Branch]\nmain" whatever git's default branch is.
    git(relative, {"init", "-q", "-b", "main"});
    writeFile(relative + "/a.txt", "hello\n");
    git(relative, {"add", "a.txt"});
    git(relative, {"commit", "-q", "-m", "first"});
}

std::vector<std::string> FixtureTree::temporaryFolderEntries() const
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(temporaryFolder())) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

ProcessOutcome FixtureTree::runHelper(const std::string& input, const std::string& workingDirectory) const
{
    // An empty workingDirectory means the tree's root.
    return runProcess({QUENLITH_COMMAND_RUNNER_PATH}, input, workingDirectory.empty() ? m_root : workingDirectory,
                      {"TMPDIR=" + temporaryFolder()});
}

ProcessOutcome FixtureTree::runHelper(const nlohmann::json& request, const std::string& workingDirectory) const
{
    return runHelper(substituteJson(request).dump(), workingDirectory);
}

ProcessOutcome FixtureTree::runDriver(const nlohmann::json& prepared) const
{
    return runProcess({QUENLITH_EXECUTION_DRIVER_PATH}, substituteJson(prepared).dump(), m_root,
                      {"TMPDIR=" + temporaryFolder()});
}

} // namespace quenlith::testing
