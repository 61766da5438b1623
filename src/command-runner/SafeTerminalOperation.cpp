/*
 * Maps each operation to its wire name and answers two questions about it. kRawValues is indexed
 * by the enum value, so its entries must stay in the enum's order. fromRaw searches allCases
 * linearly, comparing raw values.
 */
#include "command-runner/SafeTerminalOperation.h"

namespace quenlith {

namespace {

// Example: gitDiff has value 5, so its raw value is entry 5, "git_diff".
constexpr std::array<std::string_view, 11> kRawValues = {
    "pwd",
    "list_directory",
    "find_files",
    "search_text",
    "git_overview",
    "git_diff",
    "git_log",
    "git_show",
    "git_grep",
    "xcode_list",
    "xcode_show_build_settings",
};

} // namespace

const std::array<SafeTerminalOperation, 11>& SafeTerminalOperation::allCases()
{
    static const std::array<SafeTerminalOperation, 11> cases = {
        pwd, listDirectory, findFiles, searchText, gitOverview, gitDiff,
        gitLog, gitShow, gitGrep, xcodeList, xcodeShowBuildSettings,
    };
    return cases;
}

std::optional<SafeTerminalOperation> SafeTerminalOperation::fromRaw(std::string_view raw)
{
    for (const SafeTerminalOperation operation : allCases()) {
        if (operation.rawValue() == raw) {
            return operation;
        }
    }
    return std::nullopt;
}

std::string_view SafeTerminalOperation::rawValue() const
{
    return kRawValues[std::size_t(m_value)];
}

bool SafeTerminalOperation::isAvailable() const
{
    // Only the two xcode operations are unavailable.
    return m_value != xcodeList && m_value != xcodeShowBuildSettings;
}

bool SafeTerminalOperation::runsGit() const
{
    switch (m_value) {
    case gitOverview:
    case gitDiff:
    case gitLog:
    case gitShow:
    case gitGrep:
        return true;
    default:
        return false;
    }
}

} // namespace quenlith
