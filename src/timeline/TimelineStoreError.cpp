/*
 * Builds the error text, adding the SQLite code unless the code is 0.
 */
#include "timeline/TimelineStoreError.h"

namespace quenlith {

TimelineStoreError::TimelineStoreError(int code, const QString& message)
    : Error(code == 0 ? message : QStringLiteral("SQLite error %1: %2").arg(code).arg(message)), m_code(code)
{
}

} // namespace quenlith
