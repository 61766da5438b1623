// The helper's cost over running the bare command, and its memory while a command floods
// both streams with 1 GiB. Run: bench_command_runner [--benchmark_filter=...]
#include "command-runner/CommandExecutor.h"
#include "command-runner/HelperEntry.h"
#include "command-runner/SafeTerminalExecutionResult.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// 2^30 bytes, the amount flood() tries to write to each of stdout and stderr.
constexpr std::size_t kFloodBytes = std::size_t(1) << 30;

// readlink does not add a terminating NUL, so the returned size sets the string length; on failure
// (-1) the result is an empty string.
std::string selfPath()
{
    char path[PATH_MAX];
    const ssize_t size = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return std::string(path, size > 0 ? std::size_t(size) : 0);
}

// output is the child's whole stdout; usage is filled by wait4, and on Linux its ru_maxrss is in
// kilobytes.
struct Run {
    std::string output;
    rusage usage {};
};

// Starts a program, feeds it `input`, reads its standard output to the end and waits.
Run run(const std::vector<std::string>& argv, const std::string& input, const std::string& cwd,
        const std::vector<std::string>& environment)
{
    int in[2];
    int out[2];
    // O_CLOEXEC keeps the parent's pipe ends out of the child; dup2 onto 0 and 1 gives the child
    // copies without the flag.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
        std::abort();
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The child's stderr goes to /dev/null, so a process writing to it can never block on an
    // undrained pipe.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The _np call is a glibc extension that makes the child start in cwd.
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    std::vector<char*> env;
    for (const std::string& entry : environment) {
        env.push_back(const_cast<char*>(entry.c_str()));
    }
    env.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so argv[0] must be a full path, as every caller passes.
    if (posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), env.data()) != 0) {
        std::abort();
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // All input is written and the pipe closed before any output is read, which gives the child
    // EOF on stdin.
    if (!input.empty() && ::write(in[1], input.data(), input.size()) < 0) {
        std::abort();
    }
    ::close(in[1]);
    Run result;
    char chunk[65536];
    // Reads until EOF (0), retries on EINTR and stops on any other error.
    for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) != 0;) {
        if (n > 0) {
            result.output.append(chunk, std::size_t(n));
        } else if (errno != EINTR) {
            break;
        }
    }
    ::close(out[0]);
    int status = 0;
    ::wait4(pid, &status, 0, &result.usage);
    return result;
}

// A temporary git repository with 20 empty commits on main, so the git log benchmarks with -n 20
// list every commit; the directory is deleted on destruction.
class Workspace {
public:
    Workspace()
    {
        std::string pattern = (fs::temp_directory_path() / "quenlith-bench-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place; canonical resolves symlinks in the temporary path
        // so the root matches the process's working directory.
        m_root = fs::canonical(::mkdtemp(pattern.data())).string();
        // tmp serves as git's HOME and as the helper's TMPDIR, keeping both inside the workspace.
        fs::create_directories(m_root + "/tmp");
        const std::vector<std::string> env = gitEnvironment();
        run({"/usr/bin/git", "init", "-q", "-b", "main"}, {}, m_root, env);
        for (int i = 0; i < 20; ++i) {
            run({"/usr/bin/git", "commit", "-q", "--allow-empty", "-m", "change " + std::to_string(i)}, {}, m_root, env);
        }
    }
    ~Workspace()
    {
        std::error_code error;
        fs::remove_all(m_root, error);
    }

    const std::string& root() const { return m_root; }
    std::vector<std::string> gitEnvironment() const
    {
        // Global config is /dev/null and system config is off, so the user's git settings cannot
        // change the output; the fixed identity lets commit succeed without any config.
        return {"PATH=/usr/bin:/bin", "HOME=" + m_root + "/tmp", "GIT_CONFIG_GLOBAL=/dev/null", "GIT_CONFIG_NOSYSTEM=1",
                "GIT_AUTHOR_NAME=B", "GIT_AUTHOR_EMAIL=b@example.com", "GIT_COMMITTER_NAME=B",
                "GIT_COMMITTER_EMAIL=b@example.com"};
    }
    std::string request(const char* operation) const
    {
        // maxOutputBytes 32768 is the same budget the runner uses, which BM_FloodMemory checks the
        // cut against.
        return nlohmann::json {{"operation", operation}, {"allowedRoots", {m_root}}, {"limit", 20},
                               {"timeoutSeconds", 15}, {"maxOutputBytes", 32768}}
            .dump();
    }

private:
    std::string m_root;
};

Workspace& workspace()
{
    // Built on the first benchmark that needs it and removed when the program exits.
    static Workspace instance;
    return instance;
}

void BM_BareCommand(benchmark::State& state, std::vector<std::string> argv)
{
    Workspace& space = workspace();
    for (auto _ : state) {
        // Same directory and git environment as the helper's git, so the difference from BM_Helper
        // is the helper's own cost.
        benchmark::DoNotOptimize(run(argv, {}, space.root(), space.gitEnvironment()).output);
    }
}

void BM_Helper(benchmark::State& state, const char* operation)
{
    Workspace& space = workspace();
    const std::string request = space.request(operation);
    for (auto _ : state) {
        // The helper reads the JSON request on stdin with only TMPDIR in its environment; output
        // not starting with '{' counts as failure.
        const Run result = run({QUENLITH_COMMAND_RUNNER_PATH}, request, space.root(), {"TMPDIR=" + space.root() + "/tmp"});
        if (result.output.empty() || result.output.front() != '{') {
            state.SkipWithError("the helper failed");
            break;
        }
    }
}

BENCHMARK_CAPTURE(BM_BareCommand, pwd, std::vector<std::string> {"/bin/pwd"})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Helper, pwd, "pwd")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_BareCommand, git_log,
                  std::vector<std::string> {"/usr/bin/git", "log", "--decorate=short", "--oneline", "-n", "20"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Helper, git_log, "git_log")->Unit(benchmark::kMillisecond)->UseRealTime();

// A runner process (this program again, running the helper's execution code) whose command
// tries to write 1 GiB to each stream. Reports the runner's peak resident memory.
void BM_FloodMemory(benchmark::State& state)
{
    Workspace& space = workspace();
    long peak = 0;
    for (auto _ : state) {
        // Three processes deep: this program with --flood-runner calls runner({"--flood"}), which
        // executes this program again with --flood through executeCommand.
        const Run result = run({selfPath(), "--flood-runner"}, {}, space.root(), {"TMPDIR=" + space.root() + "/tmp"});
        const auto decoded = quenlith::SafeTerminalExecutionResult::decode(result.output);
        // Success means the output was marked truncated and stdout was cut at exactly the
        // 32768-byte budget.
        if (!decoded.wasTruncated || decoded.standardOutput.size() != 32768) {
            state.SkipWithError("the flood was not cut at the budget");
            break;
        }
        // The largest peak over the five iterations is reported, in KiB.
        peak = std::max(peak, result.usage.ru_maxrss);
    }
    state.counters["runner_peak_rss_KiB"] = double(peak);
}
BENCHMARK(BM_FloodMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The same runner path with a command that exits at once, giving a baseline for the flood figure.
void BM_IdleRunnerMemory(benchmark::State& state)
{
    Workspace& space = workspace();
    long peak = 0;
    for (auto _ : state) {
        const Run result = run({selfPath(), "--idle-runner"}, {}, space.root(), {"TMPDIR=" + space.root() + "/tmp"});
        peak = std::max(peak, result.usage.ru_maxrss);
    }
    state.counters["runner_peak_rss_KiB"] = double(peak);
}
BENCHMARK(BM_IdleRunnerMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Writes 64 KiB chunks alternately to stdout and stderr, 16384 rounds to reach 1 GiB on each, and
// returns at the first failed write.
void flood()
{
    std::string chunk(65536, 'x');
    for (std::size_t written = 0; written < kFloodBytes; written += chunk.size()) {
        if (::write(1, chunk.data(), chunk.size()) < 0 || ::write(2, chunk.data(), chunk.size()) < 0) {
            return;
        }
    }
}

// The working directory is the workspace root, set by run() in the parent, and is also the only
// allowed root; the callback ignores the request text and runs the prepared command.
int runner(const std::vector<std::string>& arguments)
{
    const std::string cwd = fs::current_path().string();
    quenlith::SafeTerminalPreparedCommand prepared;
    prepared.cwd = cwd;
    prepared.commands = {{selfPath(), arguments, std::nullopt}};
    prepared.timeoutSeconds = 15;
    prepared.maxOutputBytes = 32768;
    prepared.allowedRoots = {cwd};
    return quenlith::runHelperEntry(
        [&](std::string_view) { return quenlith::executeCommand(prepared).encode(); });
}

} // namespace

// The child modes are checked before benchmark::Initialize, so they return without the benchmark
// library parsing their arguments.
int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--flood") == 0) {
        flood();
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--flood-runner") == 0) {
        return runner({"--flood"});
    }
    if (argc > 1 && std::strcmp(argv[1], "--idle-runner") == 0) {
        return runner({"--idle"});
    }
    if (argc > 1 && std::strcmp(argv[1], "--idle") == 0) {
        return 0;
    }
    // With SIGPIPE ignored, a write to a pipe whose reader has exited fails with EPIPE instead of
    // killing this process.
    std::signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
