/*
 * Gives a path's age date as the modification time of the entry itself, read with lstat; a failing
 * lstat throws Error with the system's message.
 */
#include "platform/linux/ModificationTimeAgeSource.h"

#include "core/Error.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace quenlith {

std::optional<QDateTime> ModificationTimeAgeSource::ageDate(const QString& path) const
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        const int error = errno;
        throw Error(QStringLiteral("Cannot read the date of %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error))));
    }
    // For example, 10 s plus 999,999,999 ns gives 10,999 ms; anything below a millisecond is
    // dropped.
    const qint64 msecs = qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    return QDateTime::fromMSecsSinceEpoch(msecs);
}

} // namespace quenlith
