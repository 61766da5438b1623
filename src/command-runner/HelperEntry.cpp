/*
 * Wraps one request handler in the helper's process protocol, using raw read and write on the
 * standard descriptors. readStandardInput gathers the whole request under the size cap. The
 * handler's string goes out through writeAll. Any exception is turned into text by describe and
 * written to standard error instead.
 */
#include "command-runner/HelperEntry.h"

#include "command-runner/HelperError.h"

#include <cerrno>
#include <system_error>
#include <typeinfo>
#include <unistd.h>

namespace quenlith {

namespace {

std::string readStandardInput()
{
    std::string bytes;
    char chunk[64 * 1024];
    while (true) {
        const ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (count == 0) {
            return bytes;
        }
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::system_error(errno, std::generic_category(), "Could not read the request");
        }
        // Checked before appending, so the buffer never grows past kMaxRequestBytes.
        if (bytes.size() + std::size_t(count) > kMaxRequestBytes) {
            throw std::length_error("The request is larger than " + std::to_string(kMaxRequestBytes) + " bytes.");
        }
        bytes.append(chunk, std::size_t(count));
    }
}

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        // write may accept fewer bytes than asked; the loop drops what was written and retries the
        // rest, and it also retries after EINTR.
        const ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(std::size_t(count));
    }
    return true;
}

std::string describe(const std::exception& error)
{
    if (const auto* helperError = dynamic_cast<const HelperError*>(&error)) {
        const std::string description = helperError->description();
        // An empty HelperError message falls back to its case name, and other exceptions fall back
        // to their type name.
        return description.empty() ? helperError->caseName() : description;
    }
    const std::string description = error.what();
    return description.empty() ? typeid(error).name() : description;
}

} // namespace

int runHelperEntry(const std::function<std::string(std::string_view request)>& handle)
{
    std::string message;
    try {
        const std::string result = handle(readStandardInput());
        // If writing the result fails, the status is 1 and standard error gets nothing.
        return writeAll(STDOUT_FILENO, result) ? 0 : 1;
    } catch (const std::exception& error) {
        message = describe(error);
    } catch (...) {
        message = "Unknown error.";
    }
    // A failure of this write is ignored; the status is 1 either way.
    writeAll(STDERR_FILENO, message);
    return 1;
}

} // namespace quenlith
