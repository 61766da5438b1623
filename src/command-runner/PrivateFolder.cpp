/*
 * Creates a per-run folder under the system temporary folder, plus its tmp() subfolder, both with
 * mode 0700. The folder name carries a random version-4 UUID drawn from getrandom. The folder is
 * deleted by remove or by the destructor, whichever comes first, and a moved-from object deletes
 * nothing.
 */
#include "command-runner/PrivateFolder.h"

#include <cerrno>
#include <cstdio>
#include <sys/random.h>
#include <sys/stat.h>
#include <system_error>

namespace fs = std::filesystem;

namespace quenlith {

namespace {

void makeDirectory(const fs::path& path)
{
    if (::mkdir(path.c_str(), 0700) != 0) {
        throw std::system_error(errno, std::generic_category(), "Could not create " + path.string());
    }
}

} // namespace

std::string PrivateFolder::randomUuid()
{
    unsigned char bytes[16];
    std::size_t filled = 0;
    while (filled < sizeof bytes) {
        // getrandom may fill fewer bytes than asked or be interrupted; the loop runs until all 16
        // bytes are set.
        const ssize_t count = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::system_error(errno, std::generic_category(), "Could not generate a UUID");
        }
        filled += std::size_t(count);
    }
    // Marks the value as a random version-4 UUID with the standard variant bits.
    bytes[6] = (bytes[6] & 0x0F) | 0x40;
    bytes[8] = (bytes[8] & 0x3F) | 0x80;
    // 36 characters of upper-case hex and dashes, plus the terminator.
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                  bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

PrivateFolder PrivateFolder::create()
{
    std::error_code error;
    const fs::path temporary = fs::absolute(fs::temp_directory_path(error), error);
    if (error) {
        throw std::system_error(error, "Could not find the temporary folder");
    }
    const fs::path base = temporary / ("QuenlithCommandRunner-" + randomUuid());
    // mkdir fails on anything already there, a planted link included.
    makeDirectory(base);
    PrivateFolder folder(base);
    makeDirectory(folder.tmp());
    return folder;
}

PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept : m_base(std::move(other.m_base))
{
    // Clearing the source's path makes its destructor do nothing, so the folder is deleted once.
    other.m_base.clear();
}

PrivateFolder::~PrivateFolder()
{
    remove();
}

void PrivateFolder::remove() noexcept
{
    if (m_base.empty()) {
        return;
    }
    std::error_code error;
    // Errors go into error_code so that remove stays noexcept for the destructor; the path is
    // cleared even if removal fails, so removal is not tried again.
    fs::remove_all(m_base, error);
    m_base.clear();
}

} // namespace quenlith
