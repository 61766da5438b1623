/*
 * Creates folders and writes files that only their owner can read, using one owner-only mode for
 * folders (read, write, search) and one for files (read, write). makePrivateDirectory walks up to
 * the first existing ancestor and then creates each missing level from the top down.
 * writeAtomically stages the data through QSaveFile and sets the file mode both before writing and
 * after the commit.
 */
#include "core/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace quenlith {

namespace {
constexpr auto kFolderMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr auto kFileMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
} // namespace

bool PrivateFiles::makePrivateDirectory(const QString& path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QStringList missing;
    QString current = absolute;
    // Prepending keeps the list ordered top-down; e.g. with only /a existing, asking for /a/b/c
    // gives [/a/b, /a/b/c]. The loop stops at the root, whose absolutePath() is itself.
    while (!current.isEmpty() && !QFileInfo::exists(current)) {
        missing.prepend(current);
        const QString parent = QFileInfo(current).absolutePath();
        if (parent == current) {
            break;
        }
        current = parent;
    }
    for (const QString& folder : missing) {
        // A failed mkdir is accepted when the folder exists as a directory anyway, for instance
        // because it was created meanwhile.
        if (!QDir().mkdir(folder) && !QFileInfo(folder).isDir()) {
            return false;
        }
        // The results for intermediate folders are ignored; only the final folder's permission
        // result is returned.
        QFile::setPermissions(folder, kFolderMode);
    }
    if (!QFileInfo(absolute).isDir()) {
        return false;
    }
    return QFile::setPermissions(absolute, kFolderMode);
}

bool PrivateFiles::writeAtomically(const QString& path, const QByteArray& contents)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    // Restrict before any byte lands, so the data is never readable by others.
    file.setPermissions(kFileMode);
    if (file.write(contents) != contents.size()) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        return false;
    }
    // The commit renames the temporary file over the target, so the mode is applied once more to
    // the final path.
    return QFile::setPermissions(path, kFileMode);
}

bool PrivateFiles::makePrivateFile(const QString& path)
{
    return QFile::setPermissions(path, kFileMode);
}

} // namespace quenlith
