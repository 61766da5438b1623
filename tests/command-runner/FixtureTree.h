#pragma once

#include "TestProcess.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace quenlith::testing {

// A throw-away folder of real files, links, FIFOs and repositories, with its own temporary
// folder for the helper's private folders. "$F" in texts stands for its path.
class FixtureTree {
public:
    FixtureTree();
    FixtureTree(const FixtureTree&) = delete;
    FixtureTree& operator=(const FixtureTree&) = delete;
    ~FixtureTree();

    const std::string& root() const { return m_root; }
    std::string path(const std::string& relative) const { return m_root + "/" + relative; }
    std::string substitute(std::string text) const;
    nlohmann::json substituteJson(const nlohmann::json& value) const;

    void makeDirectory(const std::string& relative) const;
    void writeFile(const std::string& relative, const std::string& content) const;
    void link(const std::string& relative, const std::string& target) const;
    void fifo(const std::string& relative) const;
    bool exists(const std::string& relative) const;

    // Runs git in `relative` with no global or system configuration; fails the test on a
    // non-zero status. Returns its standard output.
    std::string git(const std::string& relative, const std::vector<std::string>& arguments) const;
    // The same environment, for git runs whose status the caller judges.
    ProcessOutcome runGit(const std::string& relative, const std::vector<std::string>& arguments) const;
    // A repository in `relative` with one commit of a.txt on branch main.
    void makeRepository(const std::string& relative) const;

    // The temporary folder given to the helper, where its private folders appear.
    std::string temporaryFolder() const { return path("tmp"); }
    std::vector<std::string> temporaryFolderEntries() const;

    // The helper (or the execution driver) with `input` on its standard input.
    ProcessOutcome runHelper(const std::string& input, const std::string& workingDirectory = {}) const;
    ProcessOutcome runHelper(const nlohmann::json& request, const std::string& workingDirectory = {}) const;
    ProcessOutcome runDriver(const nlohmann::json& prepared) const;

private:
    std::string m_root;
};

} // namespace quenlith::testing
