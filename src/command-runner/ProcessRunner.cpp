/*
 * Starts one program with posix_spawn and collects its two output streams under a deadline and a
 * byte budget per stream. runSubcommand builds the pipes and the /dev/null input, lets SpawnSetup
 * describe the child's descriptors, process group and signals, then loops on poll over the two
 * read ends and, when one could be opened, a pidfd of the child. Reads go through readAvailable
 * into the Stream buffers. Child wraps the pid for killing the group, for checking its end without
 * reaping, and for reaping. The loop ends once the child has ended and both pipes are closed, or
 * at the deadline, and the status is then mapped into a SingleCommandResult.
 */
#include "command-runner/ProcessRunner.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace quenlith {

namespace {

using Clock = std::chrono::steady_clock;

// Once a killed child has had this long to end, the helper stops waiting for it: a process
// stuck in the kernel must not hold the result back.
constexpr std::chrono::milliseconds kReapGrace(900);
// Size of one read. readAvailable makes at most 16 reads per call, so one call takes at most 1 MiB
// before control goes back to poll.
constexpr std::size_t kChunkSize = 64 * 1024;

// Owns one descriptor, or -1 for none. reset closes the old descriptor before taking the new one,
// and copying is deleted so that no descriptor is closed twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) { }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }

    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = fd;
    }

private:
    int m_fd;
};

[[noreturn]] void throwError(int error, const std::string& what)
{
    throw std::system_error(error, std::generic_category(), what);
}

// One output pipe: its read end, the bytes kept so far and the most bytes to keep. readAvailable
// never lets buffer grow past budget.
struct Stream {
    FileDescriptor fd;
    std::string buffer;
    std::size_t budget = 0;
};

class Child {
public:
    // If pidfd_open fails, the syscall returns -1 and m_pidfd stays closed. waitForEnd then sleeps
    // instead of polling, and the main loop caps its poll at 10 ms.
    explicit Child(pid_t pid) : m_pid(pid), m_pidfd(int(::syscall(SYS_pidfd_open, pid, 0))) { }

    pid_t pid() const { return m_pid; }
    int pidfd() const { return m_pidfd.get(); }

    // The group was created at spawn, so it exists before any deadline can pass. The leader is
    // not reaped before this, so its id cannot have been reused.
    void killGroup() const
    {
        ::killpg(m_pid, SIGKILL);
        ::kill(m_pid, SIGKILL);
    }

    // True once the child has ended; it stays a zombie until reap().
    bool hasEnded() const
    {
        // info starts zeroed. With WNOHANG and no ended child, waitid still returns 0 but si_pid
        // stays 0, so the check is false. WNOWAIT leaves the status in place for reap().
        siginfo_t info {};
        return ::waitid(P_PID, id_t(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == m_pid;
    }

    // Checks hasEnded until it is true or the limit passes. Between checks it waits up to 10 ms on
    // the pidfd, which becomes readable when the child ends, or it sleeps 1 ms when there is no
    // pidfd. Returns false if the child is still running at the limit.
    bool waitForEnd(std::chrono::milliseconds limit) const
    {
        const auto deadline = Clock::now() + limit;
        while (!hasEnded()) {
            if (Clock::now() >= deadline) {
                return false;
            }
            if (m_pidfd.isOpen()) {
                pollfd entry {m_pidfd.get(), POLLIN, 0};
                ::poll(&entry, 1, 10);
            } else {
                ::usleep(1000);
            }
        }
        return true;
    }

    // Frees the zombie and returns its wait status, retrying when a signal interrupts waitpid.
    // runSubcommand calls it only after the child is known to have ended, so the call does not
    // block.
    int reap() const
    {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        return status;
    }

private:
    pid_t m_pid;
    FileDescriptor m_pidfd;
};

// Reads what the pipe holds now. Returns false at the end of the stream. Bytes beyond the
// budget are read and dropped, and every such chunk kills the group again.
bool readAvailable(Stream& stream, const Child& child, bool& truncated)
{
    char chunk[kChunkSize];
    // The 16-round cap keeps a stream that writes without pause from holding the loop away from
    // the deadline check and the other pipe.
    for (int round = 0; round < 16; ++round) {
        const ssize_t count = ::read(stream.fd.get(), chunk, sizeof chunk);
        if (count == 0) {
            // End of stream: closing the read end makes isOpen false, so the main loop stops
            // polling this pipe.
            stream.fd.reset();
            return false;
        }
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            // The read end is non-blocking, so EAGAIN means the pipe is empty for now and the
            // stream is still open.
            if (errno == EAGAIN) {
                return true;
            }
            // Any other read error closes the stream as if it had ended.
            stream.fd.reset();
            return false;
        }
        // Example: budget 100, buffer 90, read 30 bytes: room is 10, so 10 bytes are kept, 30 > 10
        // marks truncation and the group is killed. With budget 0, the first non-empty read kills
        // the group.
        const std::size_t room = stream.budget > stream.buffer.size() ? stream.budget - stream.buffer.size() : 0;
        stream.buffer.append(chunk, std::min(room, std::size_t(count)));
        if (std::size_t(count) > room) {
            truncated = true;
            child.killGroup();
        }
    }
    return true;
}

// Holds the file actions and attributes passed to posix_spawn. The constructor initializes both
// and the destructor destroys them, also when prepare throws partway through.
class SpawnSetup {
public:
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&m_actions);
        posix_spawnattr_init(&m_attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&m_actions);
        posix_spawnattr_destroy(&m_attributes);
    }

    void prepare(int input, int output, int error, const std::string& workingDirectory)
    {
        // The pipe and /dev/null descriptors are close-on-exec. dup2 onto 0, 1 and 2 gives the
        // child copies without that flag, and closefrom then drops the originals.
        check(posix_spawn_file_actions_adddup2(&m_actions, input, STDIN_FILENO));
        check(posix_spawn_file_actions_adddup2(&m_actions, output, STDOUT_FILENO));
        check(posix_spawn_file_actions_adddup2(&m_actions, error, STDERR_FILENO));
        // The child changes to workingDirectory before exec. A missing directory makes posix_spawn
        // itself return an error.
        check(posix_spawn_file_actions_addchdir_np(&m_actions, workingDirectory.c_str()));
        // Descriptors the helper inherited without close-on-exec stay with the helper.
        check(posix_spawn_file_actions_addclosefrom_np(&m_actions, 3));

        // The child starts with an empty signal mask, whatever the helper blocks. Every signal
        // except SIGKILL and SIGSTOP, which cannot be caught, is reset to its default action.
        sigset_t none;
        sigemptyset(&none);
        sigset_t all;
        sigfillset(&all);
        sigdelset(&all, SIGKILL);
        sigdelset(&all, SIGSTOP);
        check(posix_spawnattr_setflags(&m_attributes,
                                       POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
        // Process group 0 makes the child the leader of a new group whose id is its pid, which
        // killGroup relies on when it calls killpg(m_pid).
        check(posix_spawnattr_setpgroup(&m_attributes, 0));
        check(posix_spawnattr_setsigmask(&m_attributes, &none));
        check(posix_spawnattr_setsigdefault(&m_attributes, &all));
    }

    const posix_spawn_file_actions_t* actions() const { return &m_actions; }
    const posix_spawnattr_t* attributes() const { return &m_attributes; }

private:
    // posix_spawn functions return an error number instead of setting errno, so that number
    // becomes the system_error code.
    static void check(int result)
    {
        if (result != 0) {
            throwError(result, "Could not prepare the command");
        }
    }

    posix_spawn_file_actions_t m_actions;
    posix_spawnattr_t m_attributes;
};

// Builds a null-terminated char* array that points into strings, valid only while those strings
// live unchanged. Example: arguments {"-l"} with first "/bin/ls" gives {"/bin/ls", "-l", nullptr}.
// The reserve covers first and the terminator.
std::vector<char*> cStrings(const std::vector<std::string>& strings, const std::string* first = nullptr)
{
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 2);
    if (first != nullptr) {
        pointers.push_back(const_cast<char*>(first->c_str()));
    }
    for (const std::string& string : strings) {
        pointers.push_back(const_cast<char*>(string.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

void makePipe(FileDescriptor& readEnd, FileDescriptor& writeEnd)
{
    int fds[2];
    // O_CLOEXEC keeps both ends out of any exec'd program. The write ends reach the child only
    // through the dup2 actions.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throwError(errno, "Could not create a pipe");
    }
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
    // Only our end is non-blocking; the child writes as it normally would.
    ::fcntl(readEnd.get(), F_SETFL, ::fcntl(readEnd.get(), F_GETFL) | O_NONBLOCK);
}

// Milliseconds until the deadline, rounded up so poll does not wake just before it and spin. The
// value is clamped to 0..10 when capped, otherwise to 0..INT_MAX. Example: 2.3 ms left gives 3;
// capped with 500 ms left gives 10.
int pollTimeout(Clock::time_point deadline, bool capped)
{
    const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    const long long limit = capped ? 10 : INT_MAX;
    return int(std::max<long long>(0, std::min<long long>(remaining, limit)));
}

} // namespace

SingleCommandResult runSubcommand(const ProcessLaunch& launch)
{
    Stream out;
    Stream err;
    out.budget = launch.stdoutBudget;
    err.budget = launch.stderrBudget;
    FileDescriptor outWrite;
    FileDescriptor errWrite;
    makePipe(out.fd, outWrite);
    makePipe(err.fd, errWrite);
    FileDescriptor input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!input.isOpen()) {
        throwError(errno, "Could not open /dev/null");
    }

    SpawnSetup setup;
    setup.prepare(input.get(), outWrite.get(), errWrite.get(), launch.workingDirectory);
    // The executable path is also argv[0]. The environment is only launch.environment, and
    // posix_spawn uses the path as given, without a PATH search.
    std::vector<char*> argv = cStrings(launch.arguments, &launch.executable);
    std::vector<char*> envp = cStrings(launch.environment);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, launch.executable.c_str(), setup.actions(), setup.attributes(),
                                    argv.data(), envp.data());
    if (spawned != 0) {
        throwError(spawned, "Could not start " + launch.executable);
    }
    // Closing the helper's copies of the write ends is what lets read return 0 once the child and
    // its descendants have closed theirs. Without this, the pipes would never reach end of stream.
    outWrite.reset();
    errWrite.reset();
    input.reset();

    const Child child(pid);
    const auto deadline = Clock::now() + std::chrono::seconds(launch.timeoutSeconds);
    bool truncated = false;
    bool timedOut = false;
    bool ended = false;
    // The loop runs until the child has ended and both pipes have reached end of stream, or until
    // the deadline.
    while (!ended || out.fd.isOpen() || err.fd.isOpen()) {
        if (Clock::now() >= deadline) {
            // Also when the child has ended but something it left behind still holds a pipe.
            timedOut = true;
            child.killGroup();
            break;
        }
        // Room for both pipes and the pidfd. streams stays null for the pidfd entry, so only pipe
        // entries are read.
        pollfd entries[3];
        Stream* streams[3] = {nullptr, nullptr, nullptr};
        nfds_t count = 0;
        for (Stream* stream : {&out, &err}) {
            if (stream->fd.isOpen()) {
                streams[count] = stream;
                entries[count++] = {stream->fd.get(), POLLIN, 0};
            }
        }
        const bool watchChild = !ended && child.pidfd() >= 0;
        if (watchChild) {
            entries[count++] = {child.pidfd(), POLLIN, 0};
        }
        // The poll is capped only while the child runs without a pidfd, so hasEnded is checked
        // every 10 ms. After the child ends, poll waits on the pipes until the deadline.
        const int ready = ::poll(entries, count, pollTimeout(deadline, !ended && !watchChild));
        // On EINTR, ready is -1, so no entry is read and the next round polls again.
        if (ready < 0 && errno != EINTR) {
            throwError(errno, "Could not wait for the command");
        }
        for (nfds_t i = 0; ready > 0 && i < count; ++i) {
            // revents also reports POLLHUP, whose read returns 0 and closes the stream.
            if (streams[i] != nullptr && entries[i].revents != 0) {
                readAvailable(*streams[i], child, truncated);
            }
        }
        if (!ended && child.hasEnded()) {
            ended = true;
            // The command is over: whatever it left running in its group goes with it.
            child.killGroup();
        }
    }

    if (!ended) {
        // After a deadline kill, the child gets up to kReapGrace to end. If it does not end, it is
        // not reaped.
        ended = child.waitForEnd(kReapGrace);
    }
    // Output written up to the kill is kept.
    for (Stream* stream : {&out, &err}) {
        // This drain reads what is buffered now, up to 16 chunks per stream, and does not wait for
        // end of stream.
        if (stream->fd.isOpen()) {
            readAvailable(*stream, child, truncated);
        }
    }

    SingleCommandResult result;
    if (ended) {
        const int status = child.reap();
        // A normal exit gives its exit status. A signal gives the signal number, for example 9
        // after a SIGKILL.
        if (WIFEXITED(status)) {
            result.exitCode = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            result.exitCode = WTERMSIG(status);
        }
    } else {
        // A child that did not end within the grace is reported as if SIGKILL had ended it.
        result.exitCode = SIGKILL;
    }
    if (timedOut) {
        // A timeout overrides any status with 124, even when the child itself had exited and only
        // a descendant held a pipe.
        result.exitCode = 124;
    }
    result.standardOutput = std::move(out.buffer);
    result.standardError = std::move(err.buffer);
    result.timedOut = timedOut;
    result.wasTruncated = truncated;
    return result;
}

} // namespace quenlith
