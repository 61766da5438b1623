#pragma once

#include <filesystem>
#include <string>

namespace quenlith {

// The per-run home and temporary folder of the commands: "QuenlithCommandRunner-" and a fresh
// UUID in the user's temporary folder, created 0700 and never taken over when it already
// exists. Removed with everything inside when the owner goes.
class PrivateFolder {
public:
    // Throws std::system_error when the folder cannot be created.
    static PrivateFolder create();

    PrivateFolder(PrivateFolder&& other) noexcept;
    PrivateFolder& operator=(PrivateFolder&&) = delete;
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    ~PrivateFolder();

    const std::filesystem::path& base() const { return m_base; }
    std::filesystem::path tmp() const { return m_base / "tmp"; }
    // Deletes the folder now; errors are ignored.
    void remove() noexcept;

    static std::string randomUuid();

private:
    explicit PrivateFolder(std::filesystem::path base) : m_base(std::move(base)) { }

    std::filesystem::path m_base;
};

} // namespace quenlith
