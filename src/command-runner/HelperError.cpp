/*
 * Names each error kind, the fallback text for an empty message.
 */
#include "command-runner/HelperError.h"

namespace quenlith {

std::string HelperError::caseName() const
{
    return m_kind == Kind::invalidRequest ? "HelperError.invalidRequest" : "HelperError.executionFailed";
}

} // namespace quenlith
