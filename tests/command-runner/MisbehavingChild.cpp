// A program that misbehaves on request, for the command runner's execution tests.
// Usage: command_runner_test_child PID_DIR MODE [ARG]
// Every process it starts leaves an empty file "<pid>.<role>" in PID_DIR (empty files can be
// made under the file-size limit), so a test can check that none of them is left.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

std::string g_pidDirectory;

void recordPid(const char* role)
{
    const std::string path = g_pidDirectory + "/" + std::to_string(::getpid()) + "." + role;
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
    }
}

void writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count <= 0) {
            if (count < 0 && errno == EINTR) {
                continue;
            }
            std::_Exit(3);
        }
        bytes.remove_prefix(std::size_t(count));
    }
}

// Byte i of every flood: letters with a line end after each 63, so budgets cut mid-line.
char patternByte(std::size_t i)
{
    return i % 64 == 63 ? '\n' : char('a' + i % 26);
}

void flood(const std::vector<int>& fds, std::size_t total)
{
    std::string chunk(4096, '\0');
    for (std::size_t offset = 0; offset < total; offset += chunk.size()) {
        const std::size_t size = std::min(chunk.size(), total - offset);
        for (std::size_t i = 0; i < size; ++i) {
            chunk[i] = patternByte(offset + i);
        }
        for (const int fd : fds) {
            writeAll(fd, std::string_view(chunk).substr(0, size));
        }
    }
}

// The grandchild keeps the inherited output pipes open. The child goes on only once the
// grandchild is set up, so a kill cannot overtake it.
void forkRecorded(bool escape, unsigned seconds)
{
    int ready[2];
    if (::pipe(ready) != 0) {
        std::_Exit(4);
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        if (escape) {
            ::setsid();
        }
        recordPid(escape ? "escaped" : "grandchild");
        writeAll(ready[1], "x");
        ::close(ready[1]);
        ::sleep(seconds);
        std::_Exit(0);
    }
    ::close(ready[1]);
    char byte;
    while (::read(ready[0], &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(ready[0]);
}

void report()
{
    std::string text;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        text += std::string("env ") + *entry + "\n";
    }
    char byte;
    text += "stdin-read " + std::to_string(::read(STDIN_FILENO, &byte, 1)) + "\n";
    for (int fd = 3; fd < 1024; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1) {
            text += "open-fd " + std::to_string(fd) + "\n";
        }
    }
    const std::pair<const char*, int> limits[] = {
        {"cpu", RLIMIT_CPU}, {"as", RLIMIT_AS}, {"fsize", RLIMIT_FSIZE}, {"core", RLIMIT_CORE}};
    for (const auto& [name, resource] : limits) {
        rlimit limit {};
        ::getrlimit(resource, &limit);
        text += std::string("limit ") + name + " " + std::to_string(limit.rlim_cur) + " "
            + std::to_string(limit.rlim_max) + "\n";
    }
    struct stat info {};
    ::stat(std::getenv("HOME"), &info);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%o", unsigned(info.st_mode & 07777));
    text += std::string("home-mode ") + mode + "\n";
    text += std::string("pgid-is-pid ") + (::getpgrp() == ::getpid() ? "yes" : "no") + "\n";
    writeAll(STDOUT_FILENO, text);
}

std::string unhex(std::string_view hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += char(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    }
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        return 2;
    }
    g_pidDirectory = argv[1];
    recordPid("child");
    const std::string_view mode = argv[2];
    const std::string argument = argc > 3 ? argv[3] : "";
    const auto number = [&] { return std::size_t(std::stoull(argument)); };

    if (mode == "flood-out") {
        flood({STDOUT_FILENO}, number());
    } else if (mode == "flood-err") {
        flood({STDERR_FILENO}, number());
    } else if (mode == "flood-both") {
        flood({STDOUT_FILENO, STDERR_FILENO}, number());
    } else if (mode == "sleep") {
        writeAll(STDOUT_FILENO, "started\n");
        ::sleep(unsigned(number()));
    } else if (mode == "grandchild-sleep") {
        forkRecorded(false, unsigned(number()));
        ::sleep(unsigned(number()));
    } else if (mode == "leave-grandchild") {
        forkRecorded(false, unsigned(number()));
        writeAll(STDOUT_FILENO, "done\n");
    } else if (mode == "escape-grandchild") {
        forkRecorded(true, unsigned(number()));
        writeAll(STDOUT_FILENO, "done\n");
    } else if (mode == "spin") {
        static volatile unsigned long counter = 0;
        while (true) {
            counter = counter + 1;
        }
    } else if (mode == "allocate") {
        // Uncaught: the failed allocation aborts, which would leave a core file if one could be written.
        std::vector<char> block(number() * 1024 * 1024, 'x');
        writeAll(STDOUT_FILENO, block.empty() ? "" : "allocated\n");
    } else if (mode == "write-file") {
        const int fd = ::open(argument.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        writeAll(fd, "data");
    } else if (mode == "bytes") {
        writeAll(STDOUT_FILENO, unhex(argument));
    } else if (mode == "exit") {
        writeAll(STDERR_FILENO, "failing\n");
        return int(number());
    } else if (mode == "report") {
        report();
    } else {
        return 2;
    }
    return 0;
}
