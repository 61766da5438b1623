/*
 * Turns request text into absolute paths and checks that each one lies inside the approved
 * workspace roots, throwing HelperError when a path is missing or falls outside. Every resolver
 * follows the same order: join relative text onto a base, fold it on its text with standardise,
 * resolve links, check existence, then compare the resulting string against the roots by prefix.
 * The containment test compares plain strings, so a root only matches paths that were resolved the
 * same way resolveAllowedRoots resolves the roots. resolveWorkingDirectory supplies the directory
 * that resolveTargetPath, resolveDiffPath and inferXcodeContainer take as their base.
 */
#include "command-runner/WorkspacePaths.h"

#include "command-runner/HelperError.h"
#include "command-runner/TerminalText.h"

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

namespace quenlith::workspace_paths {

namespace {

const std::string kRelativePathMessage = "'path' must be relative to the validated working directory.";

// The error code keeps fs::status from throwing, and any status error makes the path count as
// missing.
bool pathExists(const fs::path& path)
{
    std::error_code error;
    return fs::exists(fs::status(path, error));
}

[[noreturn]] void failNotFound(const fs::path& path)
{
    throw HelperError::executionFailed("Path not found: " + path.string());
}

} // namespace

// Relative text is joined onto the process's current directory, so "src" with current directory
// /work becomes /work/src. A failure to read the current directory throws std::system_error, not
// HelperError.
fs::path location(std::string_view text)
{
    fs::path path{std::string(text)};
    if (!path.is_absolute()) {
        std::error_code error;
        const fs::path base = fs::current_path(error);
        if (error) {
            throw std::system_error(error, "Could not read the current directory");
        }
        path = base / path;
    }
    return standardise(path);
}

// Purely textual: "/a/./b/../c" becomes "/a/c" without touching the disk. A ".." after a symbolic
// link therefore folds away the link's name, not its target.
fs::path standardise(const fs::path& path)
{
    return path.lexically_normal();
}

// weakly_canonical resolves the leading components that exist and appends the rest on their text
// alone.
fs::path resolveLinks(const fs::path& path)
{
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(path, error);
    if (error || resolved.empty()) {
        return path;
    }
    return resolved;
}

void requireNoNul(std::string_view value, std::string_view parameterName)
{
    if (value.find('\0') != std::string_view::npos) {
        throw HelperError::invalidRequest("'" + std::string(parameterName) + "' must not contain a NUL character.");
    }
}

// Each root must be an existing directory after standardising and link resolution; a missing root
// or one that is not a directory throws. Roots that resolve to the same string are kept once, in
// first-seen order, and an empty input gives an empty list.
std::vector<std::string> resolveAllowedRoots(const std::vector<std::string>& roots)
{
    std::vector<std::string> resolved;
    for (const std::string& root : roots) {
        requireNoNul(root, "allowedRoots");
        std::string path = requireExistingDirectory(location(root)).string();
        if (std::find(resolved.begin(), resolved.end(), path) == resolved.end()) {
            resolved.push_back(std::move(path));
        }
    }
    return resolved;
}

fs::path requireExistingDirectory(const fs::path& location)
{
    const fs::path resolved = resolveLinks(standardise(location));
    std::error_code error;
    const fs::file_status status = fs::status(resolved, error);
    // A failed status does not count as existing, so an unreadable path ends in the not-found
    // error rather than a separate one.
    if (!fs::exists(status)) {
        failNotFound(resolved);
    }
    if (!fs::is_directory(status)) {
        throw HelperError::executionFailed("Expected a directory: " + resolved.string());
    }
    return resolved;
}

// Matches the root itself or a path that continues after a '/' boundary: with root /work, both
// /work and /work/a pass, but /workshop does not.
bool isInsideAllowedRoots(const std::string& path, const std::vector<std::string>& roots)
{
    return std::any_of(roots.begin(), roots.end(), [&path](const std::string& root) {
        return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0
                                && path[root.size()] == '/');
    });
}

void ensureInsideAllowedRoots(const std::string& path, const std::vector<std::string>& roots)
{
    if (!isInsideAllowedRoots(path, roots)) {
        throw HelperError::executionFailed("Path is outside the configured terminal workspace roots: " + path);
    }
}

std::string resolveWorkingDirectory(const std::optional<std::string>& cwd, const std::vector<std::string>& roots)
{
    if (cwd) {
        requireNoNul(*cwd, "cwd");
    }
    // Surrounding Unicode whitespace is dropped, so " /work " names /work. Blank or absent text
    // falls back to the first root, which requires a non-empty roots list.
    const std::string trimmed = cwd ? terminal_text::trimmed(*cwd) : std::string();
    const std::string& text = trimmed.empty() ? roots.front() : trimmed;
    std::string path = requireExistingDirectory(location(text)).string();
    ensureInsideAllowedRoots(path, roots);
    return path;
}

std::string resolveTargetPath(const std::optional<std::string>& path, const std::string& workingDirectory,
                              const std::vector<std::string>& roots)
{
    if (path) {
        requireNoNul(*path, "path");
    }
    const std::string trimmed = path ? terminal_text::trimmed(*path) : std::string();
    // A blank or absent path means the working directory itself, which is checked again as a
    // directory inside the roots.
    if (trimmed.empty()) {
        std::string directory = requireExistingDirectory(workingDirectory).string();
        ensureInsideAllowedRoots(directory, roots);
        return directory;
    }
    // Absolute text is refused by its leading '/' after trimming. Relative text such as "../x" is
    // allowed here and is caught only by the roots check after resolution.
    if (trimmed.front() == '/') {
        throw HelperError::invalidRequest(kRelativePathMessage);
    }
    // Links are resolved before the roots check, so a link inside a root that points outside it is
    // rejected.
    const fs::path resolved = resolveLinks(standardise(fs::path(workingDirectory) / trimmed));
    if (!pathExists(resolved)) {
        failNotFound(resolved);
    }
    ensureInsideAllowedRoots(resolved.string(), roots);
    return resolved.string();
}

std::string resolveDiffPath(const std::string& trimmedPath, const std::string& workingDirectory,
                            const std::vector<std::string>& roots)
{
    // front() is read, so trimmedPath must not be empty.
    if (trimmedPath.front() == '/') {
        throw HelperError::invalidRequest(kRelativePathMessage);
    }
    std::string standardised = standardise(fs::path(workingDirectory) / trimmedPath).string();
    // "dir/" names dir: its last component is the folder, not an empty name after it.
    while (standardised.size() > 1 && standardised.back() == '/') {
        standardised.pop_back();
    }
    const fs::path s(standardised);
    // Only the parent is resolved, and the last component is attached again as written. For
    // example, /work/link pointing to /etc stays /work/link, and only /work has to exist.
    const fs::path parent = resolveLinks(s.parent_path());
    if (!pathExists(parent)) {
        throw HelperError::executionFailed("Parent path not found: " + parent.string());
    }
    std::string target = standardise(parent / s.filename()).string();
    ensureInsideAllowedRoots(target, roots);
    return target;
}

// Walks upward from the working directory. In each folder it takes the first ".xcworkspace" entry,
// or else the first ".xcodeproj" entry, so a workspace wins over a project in the same folder. The
// walk stops after the folder whose resolved path is a root, or after the filesystem root, and
// throws if nothing was found. The path returned is the unresolved one, but its resolved form must
// lie inside the roots.
std::array<std::string, 2> inferXcodeContainer(const std::string& workingDirectory,
                                               const std::vector<std::string>& roots)
{
    static const std::array<std::pair<const char*, const char*>, 2> kContainers = {{
        {".xcworkspace", "-workspace"},
        {".xcodeproj", "-project"},
    }};
    fs::path directory(workingDirectory);
    while (true) {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
            names.push_back(entry.path().filename().string());
        }
        // Sorting makes the choice independent of listing order: with A.xcodeproj and B.xcodeproj,
        // A is returned.
        std::sort(names.begin(), names.end());
        for (const auto& container : kContainers) {
            const std::string extension = container.first;
            const auto found = std::find_if(names.begin(), names.end(), [&extension](const std::string& name) {
                // extension() looks only at the last dot suffix, so "App.xcodeproj" matches but
                // "App.xcodeproj.bak" does not.
                return fs::path(name).extension() == extension;
            });
            if (found != names.end()) {
                const fs::path entry = directory / *found;
                ensureInsideAllowedRoots(resolveLinks(standardise(entry)).string(), roots);
                return {container.second, entry.string()};
            }
        }
        const std::string resolved = resolveLinks(directory).string();
        // Roots are compared as exact strings, so the walk stops at a root only when the resolved
        // folder equals it.
        if (std::find(roots.begin(), roots.end(), resolved) != roots.end() || directory == directory.root_path()) {
            break;
        }
        directory = directory.parent_path();
    }
    throw HelperError::executionFailed("Could not infer an .xcodeproj or .xcworkspace from " + workingDirectory);
}

} // namespace quenlith::workspace_paths
