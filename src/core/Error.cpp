/*
 * Bridges Error's QString description to std::exception's what(), and turns any exception_ptr into
 * display text.
 */
#include "core/Error.h"

namespace quenlith {

const char* Error::what() const noexcept
{
    try {
        // The text is cached in a mutable member so the returned pointer stays valid until the
        // next what() call. If the conversion throws, a fixed name is returned instead.
        m_what = description().toStdString();
    } catch (...) {
        return "quenlith::Error";
    }
    return m_what.c_str();
}

QString describeError(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return e.description();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

} // namespace quenlith
