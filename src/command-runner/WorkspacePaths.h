#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenlith {

// Every folder or file a command may touch lies inside one of the approved workspace roots.
// Paths are standardised on their text first ("." and ".." folded), then their symbolic links
// are resolved; a missing tail stays as standardised. Failures throw HelperError.
namespace workspace_paths {

// A location from request text: relative text is taken from the helper's own working
// directory; the result is standardised, not yet resolved.
std::filesystem::path location(std::string_view text);
std::filesystem::path standardise(const std::filesystem::path& path);
// Resolves links in every existing component; a path that cannot be resolved (a loop, no
// permission) is returned unchanged and then fails the existence checks.
std::filesystem::path resolveLinks(const std::filesystem::path& path);

// A NUL would cut the text the program receives short of the text that was checked.
void requireNoNul(std::string_view value, std::string_view parameterName);

std::vector<std::string> resolveAllowedRoots(const std::vector<std::string>& roots);
std::filesystem::path requireExistingDirectory(const std::filesystem::path& location);
void ensureInsideAllowedRoots(const std::string& path, const std::vector<std::string>& roots);
bool isInsideAllowedRoots(const std::string& path, const std::vector<std::string>& roots);

std::string resolveWorkingDirectory(const std::optional<std::string>& cwd, const std::vector<std::string>& roots);
std::string resolveTargetPath(const std::optional<std::string>& path, const std::string& workingDirectory,
                              const std::vector<std::string>& roots);
// The link in the last component is kept: git names a link by its own path.
std::string resolveDiffPath(const std::string& trimmedPath, const std::string& workingDirectory,
                            const std::vector<std::string>& roots);
// "-workspace" or "-project", then the container's path as listed. Listing errors are thrown
// as std::filesystem::filesystem_error.
std::array<std::string, 2> inferXcodeContainer(const std::string& workingDirectory,
                                               const std::vector<std::string>& roots);

} // namespace workspace_paths
} // namespace quenlith
