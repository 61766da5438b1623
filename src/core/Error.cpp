#include "core/Error.h"

namespace quenlith {

const char* Error::what() const noexcept
{
    try {
        m_what = description().toStdString();
    } catch (...) {
        return "quenlith::Error";
    }
    return m_what.c_str();
}

} // namespace quenlith
