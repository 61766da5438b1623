#pragma once

#include "core/Error.h"

namespace quenlith {

// A failure of the on-disk timeline store: opening it, reading it or saving to it.
class TimelineStoreError : public Error {
public:
    // `code` is SQLite's result code, 0 for failures outside SQLite.
    TimelineStoreError(int code, const QString& message);

    int code() const { return m_code; }

private:
    int m_code;
};

} // namespace quenlith
