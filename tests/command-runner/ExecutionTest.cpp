#include "FixtureTree.h"

#include "command-runner/SafeTerminalExecutionResult.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

namespace quenlith {
namespace {

using testing::FixtureTree;
using testing::ProcessOutcome;

std::string pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = i % 64 == 63 ? '\n' : char('a' + i % 26);
    }
    return bytes;
}

std::string hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

struct Step {
    std::vector<std::string> arguments;
    std::optional<std::string> label = std::nullopt;
};

// A misbehaving program run through the helper's execution code. `check` sees the result;
// the table itself checks the time taken, the processes left, core files and the private folder.
struct ChildCase {
    const char* name;
    std::vector<Step> steps;
    std::int64_t timeoutSeconds;
    std::int64_t maxOutputBytes;
    std::function<void(const SafeTerminalExecutionResult&, const FixtureTree&)> check;
    // Kept alive on purpose: it left the command's process group.
    bool leavesEscapedProcess = false;
};

const ChildCase kChildren[] = {
    {"stdout flood", {{{"flood-out", "1048576"}}}, 10, 1024,
     [](const SafeTerminalExecutionResult& result, const FixtureTree&) {
         EXPECT_EQ(result.standardOutput, pattern(1024));
         EXPECT_EQ(result.standardError, "");
         EXPECT_TRUE(result.wasTruncated);
         EXPECT_EQ(result.exitCode, SIGKILL);
     }},
    {"stderr flood", {{{"flood-err", "1048576"}}}, 10, 4000,
     [](const SafeTerminalExecutionResult& result, const FixtureTree&) {
         EXPECT_EQ(result.standardError, pattern(4000));
         EXPECT_EQ(result.standardOutput, "");
         EXPECT_TRUE(result.wasTruncated);
         EXPECT_EQ(result.exitCode, SIGKILL);
     }},
    {"flood on both streams", {{{"flood-both", "104857600"}}}, 10, 2048,
     [](const SafeTerminalExecutionResult& result, const FixtureTree&) {
         // The stream that overflowed first holds its whole budget, the other what came before the kill.
         const std::string full = pattern(2048);
         EXPECT_TRUE(result.standardOutput == full || result.standardError == full);
         EXPECT_TRUE(full.starts_with(result.standardOutput));
         EXPECT_TRUE(full.starts_with(result.standardError));
         EXPECT_TRUE(result.wasTruncated);
         EXPECT_EQ(result.exitCode, SIGKILL);
     }},
    {"time-out", {{{"sleep", "30"}}}, 1, 1024,
     [](const SafeTerminalExecutionResult& result, const FixtureTree&) {
         EXPECT_TRUE(result.timedOut);
         EXPECT_EQ(result.exitCode, 124);
         EXPECT_EQ(result.standardOutput, "started\n");
         EXPECT_GE(result.durationMs, 1000);
     }},
    {"grandchild in the group", {{{"grandchild-sleep", "30"}}}, 1, 1024,
     [](const SafeTerminalExecutionResult& result, const FixtureTree&) {
         EXPECT_TRUE(result.timedOut);
         EXPECT_EQ(result.exitCode, 124);
     }},
    {"grandchild holding the pipes after the child ends", {{{"leave-grandchild", "30"}}}, 5, 1024,
     [](const SafeTerminalExecutionResult& result, const FixtureTree&) {
         EXPECT_FALSE(result.timedOut);
         EXPECT_EQ(result.exitCode, 0);
         EXPECT_EQ(result.standardOutput, "done\n");
         EXPECT_LT(result.durationMs, 1000);
     }},
    {"descendant that left the group holding the pipes", {{{"escape-grandchild", "30"}}}, 1, 1024,
     [](const SafeTerminalExecutionResult& result, const FixtureTree&) {
         EXPECT_TRUE(result.timedOut);
         EXPECT_EQ(result.exitCode, 124);
         EXPECT_EQ(result.standardOutput, "done\n");
     },
     true},
    {"CPU spin", {{{"spin"}}}, 1, 1024,
     [](const SafeTerminalExecutionResult& result, const FixtureTree&) {
         EXPECT_TRUE(result.timedOut);
         EXPECT_EQ(result.exitCode, 124);
     }},
    {"allocation beyond the address-space limit", {{{"allocate", "1024"}}}, 10, 4096,
     [](const SafeTerminalExecutionResult& result, const FixtureTree&) {
         EXPECT_FALSE(result.timedOut);
         EXPECT_EQ(result.exitCode, SIGABRT);
         EXPECT_EQ(result.standardOutput, "");
     }},
    {"writing a file", {{{"write-file", "$F/work/written"}}}, 10, 1024,
     [](const SafeTerminalExecutionResult& result, const FixtureTree& tree) {
         EXPECT_EQ(result.exitCode, SIGXFSZ);
         EXPECT_EQ(std::filesystem::file_size(tree.path("work/written")), 0u);
     }},
    {"exactly the budget with a line end", {{{"bytes", hex(std::string(1023, 'a') + "\n")}}}, 10, 1024,
     [](const SafeTerminalExecutionResult& result, const FixtureTree&) {
         EXPECT_EQ(result.standardOutput, std::string(1023, 'a') + "\n");
         EXPECT_FALSE(result.wasTruncated);
         EXPECT_EQ(result.exitCode, 0);
     }},
    {"exactly the budget without a line end", {{{"bytes", hex(std::string(1024, 'a'))}}}, 10, 1024,
     [](const SafeTerminalExecutionResult& result, const FixtureTree&) {
         EXPECT_EQ(result.standardOutput, std::string(1024, 'a'));
         EXPECT_TRUE(result.wasTruncated);
         EXPECT_EQ(result.exitCode, 0);
     }},
    {"character split at the end", {{{"bytes", "41c3"}}}, 10, 1024,
     [](const SafeTerminalExecutionResult& result, const FixtureTree&) {
         EXPECT_EQ(result.standardOutput, "A\uFFFD\n");
     }},
    {"labelled sequence stops at the first failure",
     {{{"bytes", hex("ok\n")}, "One"}, {{"exit", "3"}, "Two"}, {{"bytes", hex("never\n")}, "Three"}}, 10, 1024,
     [](const SafeTerminalExecutionResult& result, const FixtureTree&) {
         EXPECT_EQ(result.standardOutput, "[One]\nok\n");
         EXPECT_EQ(result.standardError, "[Two]\nfailing\n");
         EXPECT_EQ(result.exitCode, 3);
     }},
    {"budget shared by the commands of a run",
     {{{"bytes", hex(std::string(999, 'a') + "\n")}, "A"}, {{"flood-out", "1048576"}, "B"}}, 10, 1024,
     [](const SafeTerminalExecutionResult& result, const FixtureTree&) {
         // "[A]\n" and 1000 bytes leave 20 for the second command; its label takes 4 of the text.
         EXPECT_EQ(result.standardOutput, "[A]\n" + std::string(999, 'a') + "\n[B]\n" + pattern(16));
         EXPECT_TRUE(result.wasTruncated);
         EXPECT_EQ(result.exitCode, SIGKILL);
     }},
    {"what a command sees", {{{"report"}}}, 10, 32768,
     [](const SafeTerminalExecutionResult& result, const FixtureTree& tree) {
         std::vector<std::string> environment;
         std::istringstream lines(result.standardOutput);
         for (std::string line; std::getline(lines, line);) {
             if (line.starts_with("env ")) {
                 environment.push_back(line.substr(4));
             }
         }
         ASSERT_EQ(environment.size(), 7u) << result.standardOutput;
         EXPECT_EQ(environment[0], "PATH=/usr/bin:/bin:/usr/sbin:/sbin");
         const std::regex home("HOME=" + tree.temporaryFolder() + "/QuenlithCommandRunner-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
         EXPECT_TRUE(std::regex_match(environment[1], home)) << environment[1];
         EXPECT_EQ(environment[2], "TMPDIR=" + environment[1].substr(5) + "/tmp/");
         EXPECT_EQ(environment[3], "PWD=" + tree.path("work"));
         EXPECT_EQ(std::vector<std::string>(environment.begin() + 4, environment.end()),
                   (std::vector<std::string> {"GIT_CONFIG_GLOBAL=/dev/null", "GIT_CONFIG_NOSYSTEM=1", "GIT_OPTIONAL_LOCKS=0"}));
         for (const char* line : {"stdin-read 0\n", "limit cpu 15 15\n", "limit as 536870912 536870912\n",
                                  "limit fsize 0 0\n", "limit core 0 0\n", "home-mode 700\n", "pgid-is-pid yes\n"}) {
             EXPECT_NE(result.standardOutput.find(line), std::string::npos) << line;
         }
         EXPECT_EQ(result.standardOutput.find("open-fd"), std::string::npos) << result.standardOutput;
     }},
};

struct ProcessState {
    pid_t pid;
    pid_t group;
    char state;
};

// Every process of the system, from /proc. A killed process whose parent is gone stays a
// zombie until init reaps it; it runs no more and does not count as left.
std::vector<ProcessState> liveProcesses()
{
    std::vector<ProcessState> processes;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream file(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream fields(stat.substr(close + 2));
        char state = '?';
        pid_t parent = 0;
        pid_t group = 0;
        fields >> state >> parent >> group;
        if (state != 'Z' && state != 'X') {
            processes.push_back({pid_t(std::stoi(name)), group, state});
        }
    }
    return processes;
}

bool isLeft(pid_t pid, bool wholeGroup)
{
    const auto processes = liveProcesses();
    return std::any_of(processes.begin(), processes.end(), [&](const ProcessState& process) {
        return wholeGroup ? process.group == pid : process.pid == pid;
    });
}

void PrintTo(const ChildCase& row, std::ostream* stream)
{
    *stream << row.name;
}

class MisbehavingChild : public ::testing::TestWithParam<ChildCase> { };

TEST_P(MisbehavingChild, IsContainedByItsLimits)
{
    const ChildCase& child = GetParam();
    FixtureTree tree;
    tree.makeDirectory("work");
    tree.makeDirectory("pids");
    nlohmann::json commands = nlohmann::json::array();
    for (const Step& step : child.steps) {
        nlohmann::json arguments = {tree.path("pids")};
        for (const std::string& argument : step.arguments) {
            arguments.push_back(argument);
        }
        nlohmann::json command = {{"executable", QUENLITH_TEST_CHILD_PATH}, {"arguments", arguments}};
        if (step.label) {
            command["label"] = *step.label;
        }
        commands.push_back(command);
    }
    const ProcessOutcome outcome = tree.runDriver({{"operation", "pwd"},
                                                   {"cwd", "$F/work"},
                                                   {"commands", commands},
                                                   {"timeoutSeconds", child.timeoutSeconds},
                                                   {"maxOutputBytes", child.maxOutputBytes},
                                                   {"allowedRoots", {"$F/work"}}});
    ASSERT_EQ(outcome.status, 0) << outcome.standardError;
    EXPECT_EQ(outcome.standardError, "");
    EXPECT_LE(outcome.elapsed.count(), child.timeoutSeconds * 1000 + 1000);
    child.check(SafeTerminalExecutionResult::decode(outcome.standardOutput), tree);

    for (const auto& entry : std::filesystem::directory_iterator(tree.path("pids"))) {
        const std::string name = entry.path().filename().string();
        const pid_t pid = pid_t(std::stoi(name));
        if (name.ends_with(".escaped")) {
            EXPECT_TRUE(child.leavesEscapedProcess);
            ::kill(pid, SIGKILL);
            continue;
        }
        EXPECT_FALSE(isLeft(pid, false)) << name;
        if (name.ends_with(".child")) {
            EXPECT_FALSE(isLeft(pid, true)) << "process group " << name;
        }
    }
    for (const auto& entry : std::filesystem::directory_iterator(tree.path("work"))) {
        EXPECT_FALSE(entry.path().filename().string().starts_with("core")) << entry.path();
    }
    EXPECT_TRUE(tree.temporaryFolderEntries().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, MisbehavingChild, ::testing::ValuesIn(kChildren),
                         [](const ::testing::TestParamInfo<ChildCase>& info) {
                             return testing::testName(info.param.name);
                         });

TEST(MisbehavingChildren, ProgramThatCannotStartEndsTheRun)
{
    FixtureTree tree;
    tree.makeDirectory("work");
    const ProcessOutcome outcome =
        tree.runDriver({{"operation", "pwd"},
                        {"cwd", "$F/work"},
                        {"commands", {{{"executable", "$F/missing-program"}, {"arguments", nlohmann::json::array()}}}},
                        {"timeoutSeconds", 5},
                        {"maxOutputBytes", 1024},
                        {"allowedRoots", {"$F/work"}}});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.standardOutput, "");
    EXPECT_EQ(outcome.standardError, tree.substitute("Could not start $F/missing-program: No such file or directory"));
    EXPECT_TRUE(tree.temporaryFolderEntries().empty());
}

// The same containment through the real helper and allowed programs only.
TEST(MisbehavingChildren, SearchOfAFifoTimesOut)
{
    FixtureTree tree;
    tree.makeDirectory("root");
    tree.fifo("root/pipe");
    const ProcessOutcome outcome = tree.runHelper(nlohmann::json {{"operation", "search_text"},
                                                                  {"allowedRoots", {"$F/root"}},
                                                                  {"path", "pipe"},
                                                                  {"query", "x"},
                                                                  {"timeoutSeconds", 1},
                                                                  {"maxOutputBytes", 1024}});
    ASSERT_EQ(outcome.status, 0) << outcome.standardError;
    EXPECT_LE(outcome.elapsed.count(), 2000);
    const auto result = SafeTerminalExecutionResult::decode(outcome.standardOutput);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.exitCode, 124);
    EXPECT_TRUE(tree.temporaryFolderEntries().empty());
}

TEST(MisbehavingChildren, SearchFloodKeepsExactlyTheBudget)
{
    FixtureTree tree;
    std::string lines;
    for (int i = 0; i < 40000; ++i) {
        lines += "match line " + std::to_string(i) + "\n";
    }
    tree.writeFile("root/big.txt", lines);
    const auto plain = testing::runProcess({"/usr/bin/grep", "-r", "-n", "-I", "--", "match", tree.path("root/big.txt")},
                                           {}, tree.root(), {});
    const ProcessOutcome outcome = tree.runHelper(nlohmann::json {{"operation", "search_text"},
                                                                  {"allowedRoots", {"$F/root"}},
                                                                  {"path", "big.txt"},
                                                                  {"query", "match"},
                                                                  {"timeoutSeconds", 10},
                                                                  {"maxOutputBytes", 1500}});
    ASSERT_EQ(outcome.status, 0) << outcome.standardError;
    const auto result = SafeTerminalExecutionResult::decode(outcome.standardOutput);
    EXPECT_EQ(result.standardOutput, plain.standardOutput.substr(0, 1500));
    EXPECT_TRUE(result.wasTruncated);
    EXPECT_EQ(result.exitCode, SIGKILL);
}

// The helper's own limits, read by an allowed program from the helper's /proc entry.
TEST(MisbehavingChildren, HelperRunsUnderItsLimits)
{
    FixtureTree tree;
    const ProcessOutcome outcome = tree.runHelper(nlohmann::json {{"operation", "search_text"},
                                                                  {"allowedRoots", {"/proc"}},
                                                                  {"path", "self/limits"},
                                                                  {"query", "Max"},
                                                                  {"timeoutSeconds", 5},
                                                                  {"maxOutputBytes", 32768}});
    ASSERT_EQ(outcome.status, 0) << outcome.standardError;
    const std::string text = SafeTerminalExecutionResult::decode(outcome.standardOutput).standardOutput;
    for (const char* limit : {"Max cpu time +15 +15 ", "Max file size +0 +0 ", "Max core file size +0 +0 ",
                              "Max address space +536870912 +536870912 "}) {
        EXPECT_TRUE(std::regex_search(text, std::regex(limit))) << limit << "\n" << text;
    }
}

} // namespace
} // namespace quenlith
