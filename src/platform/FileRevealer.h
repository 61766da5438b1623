#pragma once

#include <QString>

namespace quenlith {

// Shows files in the desktop's file browser. Neither call waits for the browser.
class FileRevealer {
public:
    virtual ~FileRevealer() = default;
    // Shows a window on `rootFolder` with `filePath` selected.
    virtual void selectFile(const QString& filePath, const QString& rootFolder) = 0;
    virtual void openFolder(const QString& folderPath) = 0;
};

} // namespace quenlith
