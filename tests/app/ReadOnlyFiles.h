#pragma once

// Files and folders that this process cannot write, also where it runs as the superuser: their
// mode says so, and where the mode does not stop the process, the file system's mark of a file
// that nobody may change.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace readonlyfiles {

// Sets or clears the file system's mark of a file that nobody may change, the superuser included.
inline bool MarkImmutable(const QString &FileName, bool Immutable)
{
    const int fd = ::open(QFile::encodeName(FileName).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = Immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

// True when this process can change the file, or make a file in the folder.
inline bool CanWrite(const QString &FileName)
{
    QFile probe(QFileInfo(FileName).isDir() ? FileName + QStringLiteral("/.probe") : FileName);
    if (!probe.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    probe.close();
    if (QFileInfo(FileName).isDir())
        probe.remove();
    return true;
}

// Makes the files and folders ones this process cannot write: their mode says so, and where the
// process writes any file (as the superuser), the file system's mark. False when one stays
// writable.
inline bool MakeReadOnly(const QStringList &FileNames)
{
    const auto readable = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    const auto searchable = QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    for (const QString &fileName : FileNames) {
        QFile::setPermissions(fileName, QFileInfo(fileName).isDir() ? readable | searchable : readable);
        if (CanWrite(fileName) && !MarkImmutable(fileName, true))
            return false;
    }
    return true;
}

inline void MakeWritable(const QStringList &FileNames)
{
    for (const QString &fileName : FileNames) {
        MarkImmutable(fileName, false);
        QFile::setPermissions(fileName, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                            | (QFileInfo(fileName).isDir() ? QFileDevice::ExeOwner
                                                                           : QFileDevice::Permissions()));
    }
}

} // namespace readonlyfiles
