#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace quenlith {

// The read-only operations the command runner helper knows. On the wire each is its raw value.
class SafeTerminalOperation {
public:
    enum Value {
        pwd,
        listDirectory,
        findFiles,
        searchText,
        gitOverview,
        gitDiff,
        gitLog,
        gitShow,
        gitGrep,
        xcodeList,
        xcodeShowBuildSettings,
    };

    constexpr SafeTerminalOperation(Value value) : m_value(value) { }

    // Every operation, in this order.
    static const std::array<SafeTerminalOperation, 11>& allCases();
    // Exact, case-sensitive match of the raw value.
    static std::optional<SafeTerminalOperation> fromRaw(std::string_view raw);

    std::string_view rawValue() const;
    Value value() const { return m_value; }

    // Whether this system has the program the operation runs. The xcodebuild operations keep
    // their raw values so requests stay readable, but cannot run here; the app does not offer them.
    bool isAvailable() const;
    bool runsGit() const;

    constexpr bool operator==(const SafeTerminalOperation& other) const = default;

private:
    Value m_value;
};

} // namespace quenlith

template <>
struct std::hash<quenlith::SafeTerminalOperation> {
    std::size_t operator()(const quenlith::SafeTerminalOperation& operation) const noexcept
    {
        return std::hash<int>()(int(operation.value()));
    }
};
