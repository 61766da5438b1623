/*
 * Runs a test program through posix_spawn with three pipes and feeds its standard input while
 * draining both outputs in a single poll loop. This way a full pipe on either side cannot stall
 * the other. It then reaps the child and reports its status, output and elapsed time. testName
 * turns a case description into an identifier.
 */
#include "TestProcess.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace quenlith::testing {

namespace {

// The returned pointers borrow the strings' buffers, so the strings must outlive the vector. The
// cast only fits posix_spawn's char* parameters, and the trailing null ends the list as
// posix_spawn requires.
std::vector<char*> pointers(const std::vector<std::string>& strings)
{
    std::vector<char*> result;
    for (const std::string& string : strings) {
        result.push_back(const_cast<char*>(string.c_str()));
    }
    result.push_back(nullptr);
    return result;
}

} // namespace

ProcessOutcome runProcess(const std::vector<std::string>& argv, const std::string& input,
                          const std::string& workingDirectory, const std::vector<std::string>& environment)
{
    // With SIGPIPE ignored, writing to a child that has closed its input fails with EPIPE instead
    // of killing the test process.
    std::signal(SIGPIPE, SIG_IGN);
    int in[2];
    int out[2];
    int err[2];
    // O_CLOEXEC keeps the parent's pipe ends out of the child; dup2 onto 0, 1 and 2 clears the
    // flag on those copies, so the child keeps only its own ends.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    std::vector<char*> args = pointers(argv);
    std::vector<char*> env = pointers(environment);
    const int spawned = posix_spawn(&pid, argv.front().c_str(), &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // The child's ends are already closed at this point, so on failure only the parent's ends
    // remain to close.
    if (spawned != 0) {
        ::close(in[1]);
        ::close(out[0]);
        ::close(err[0]);
        throw std::runtime_error("could not start " + argv.front());
    }

    ProcessOutcome outcome;
    std::size_t written = 0;
    int inFd = in[1];
    // With no input, standard input is closed at once so the child sees end of file immediately;
    // otherwise it is made non-blocking so a partial write cannot hang the loop.
    if (input.empty()) {
        ::close(inFd);
        inFd = -1;
    } else {
        ::fcntl(inFd, F_SETFL, O_NONBLOCK);
    }
    int fds[2] = {out[0], err[0]};
    std::string* sinks[2] = {&outcome.standardOutput, &outcome.standardError};
    // The 60 s deadline counts from before the spawn, and SIGKILL is sent again on every pass
    // until both output pipes close.
    const auto deadline = start + std::chrono::seconds(60);
    while (fds[0] >= 0 || fds[1] >= 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
        }
        pollfd entries[3];
        int count = 0;
        for (const int fd : fds) {
            entries[count++] = {fd, POLLIN, 0};
        }
        // Once inFd is -1, poll ignores this entry and leaves its revents at zero, so the write
        // branch stays off.
        entries[count++] = {inFd, POLLOUT, 0};
        ::poll(entries, nfds_t(count), 100);
        for (int i = 0; i < 2; ++i) {
            // Any revents, including POLLHUP, leads to a read; a read of 0, or a read error other
            // than EINTR, closes that pipe and ends its share of the loop.
            if (fds[i] >= 0 && entries[i].revents != 0) {
                char chunk[65536];
                const ssize_t n = ::read(fds[i], chunk, sizeof chunk);
                if (n > 0) {
                    sinks[i]->append(chunk, std::size_t(n));
                } else if (n == 0 || errno != EINTR) {
                    ::close(fds[i]);
                    fds[i] = -1;
                }
            }
        }
        if (inFd >= 0 && entries[2].revents != 0) {
            const ssize_t n = ::write(inFd, input.data() + written, input.size() - written);
            if (n > 0) {
                written += std::size_t(n);
            }
            // The input pipe closes on a hard error such as EPIPE or once every byte is written,
            // which gives the child end of file.
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) {
                ::close(inFd);
                inFd = -1;
            }
        }
    }
    if (inFd >= 0) {
        ::close(inFd);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    outcome.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // A child ended by a signal reports 128 plus the signal number, so SIGKILL gives 137.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
}

// Each non-alphanumeric byte becomes '_', including each byte of a multibyte character, so "cwd
// dot-dot out" gives "cwd_dot_dot_out".
std::string testName(const std::string& description)
{
    std::string name;
    for (const char c : description) {
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}

} // namespace quenlith::testing
