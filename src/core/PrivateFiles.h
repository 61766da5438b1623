#pragma once

#include <QByteArray>
#include <QString>

namespace quenlith {

// Files and folders that hold the user's data are private to the user: folders 0700, files 0600.
class PrivateFiles {
public:
    // Creates the folder and any missing parents; folders created here are 0700, and the
    // folder itself is made 0700 even when it existed.
    static bool makePrivateDirectory(const QString& path);
    // Writes the whole file or nothing (a temporary file renamed over the target), mode 0600.
    static bool writeAtomically(const QString& path, const QByteArray& contents);
    // Restricts an existing file to its owner.
    static bool makePrivateFile(const QString& path);
};

} // namespace quenlith
