#pragma once

#include <stdexcept>
#include <string>

namespace quenlith {

// The helper's own refusals. The description is the message, unchanged.
class HelperError : public std::runtime_error {
public:
    enum class Kind { invalidRequest, executionFailed };

    static HelperError invalidRequest(std::string message) { return {Kind::invalidRequest, std::move(message)}; }
    static HelperError executionFailed(std::string message) { return {Kind::executionFailed, std::move(message)}; }

    Kind kind() const { return m_kind; }
    std::string description() const { return what(); }
    // Names the case, for when the message is empty.
    std::string caseName() const;

private:
    HelperError(Kind kind, std::string message) : std::runtime_error(std::move(message)), m_kind(kind) { }

    Kind m_kind;
};

} // namespace quenlith
