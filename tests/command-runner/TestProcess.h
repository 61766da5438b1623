#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace quenlith::testing {

struct ProcessOutcome {
    // The exit status, or 128 + the signal that ended the process.
    int status = -1;
    std::string standardOutput;
    std::string standardError;
    std::chrono::milliseconds elapsed {0};
};

// Starts a program with exactly this environment, writes `input` to its standard input and
// closes it, and reads both output pipes to their end (never a file: the helper's file-size
// limit would kill it). A program still running after 60 s is killed.
ProcessOutcome runProcess(const std::vector<std::string>& argv, const std::string& input,
                          const std::string& workingDirectory, const std::vector<std::string>& environment);

// A case description as a test name: letters and digits, the rest as "_".
std::string testName(const std::string& description);

} // namespace quenlith::testing
