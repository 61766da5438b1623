#pragma once

#include <QString>

#include <exception>
#include <stdexcept>
#include <string>

namespace quenlith {

// Base of every error the program throws. `description()` is the user-readable text.
class Error : public std::exception {
public:
    Error() = default;
    explicit Error(QString description) : m_description(std::move(description)) { }
    ~Error() override = default;

    virtual QString description() const { return m_description; }
    const char* what() const noexcept override;

private:
    QString m_description;
    mutable std::string m_what;
};

// The user-readable text of any caught exception (an Error's description, else what()).
QString describeError(const std::exception_ptr& error);

} // namespace quenlith
