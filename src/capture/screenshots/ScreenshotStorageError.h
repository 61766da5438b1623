#pragma once

#include "core/Error.h"

#include <QString>

namespace quenlith {

class ScreenshotStorageError : public Error {
public:
    // fileSystem: a folder or file operation failed (the detail names it).
    enum class Kind { fileNotFound, loadFailed, conversionFailed, fileSystem };

    ScreenshotStorageError(Kind kind, const QString& detail = {});
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

} // namespace quenlith
