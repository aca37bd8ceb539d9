/*
 * Judges whether a name can be saved to, and writes whole files through a temporary copy. The save
 * runs the target check, which in turn asks for the kind of file, before it opens anything. These
 * functions answer with text, where empty means good and anything else is the reason for refusal.
 * Nothing is remembered between calls, so an answer describes the file system only at the moment
 * of asking.
 */
#include "save_target.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace mv61q {

bool NamesStandardOutput(const QString& path) {
    return path == QLatin1String("-") || path == QLatin1String("/dev/stdout");
}

// Asks the file system for the kind, never opens the file.
QString NonRegularKind(const QString& path) {
    const QFileInfo info(path);
    // exists() follows links, so a link whose end is missing counts as nothing there.
    if (path.isEmpty() || !info.exists())
        return {};
#ifdef Q_OS_UNIX
    struct stat status {};
    // Also follows links. If it fails, Qt's coarser answer below decides between a folder, a file
    // and something special.
    if (::stat(QFile::encodeName(info.filePath()).constData(), &status) == 0) {
        if (S_ISREG(status.st_mode))
            return {};
        if (S_ISDIR(status.st_mode))
            return QStringLiteral("a folder");
        if (S_ISFIFO(status.st_mode))
            return QStringLiteral("a FIFO (named pipe)");
        if (S_ISSOCK(status.st_mode))
            return QStringLiteral("a socket");
        if (S_ISCHR(status.st_mode))
            return QStringLiteral("a character device");
        if (S_ISBLK(status.st_mode))
            return QStringLiteral("a block device");
        return QStringLiteral("a special file");
    }
#endif
    if (info.isDir())
        return QStringLiteral("a folder");
    return info.isFile() ? QString() : QStringLiteral("a special file");
}

QString CheckSaveTarget(const QString& path, SaveMode mode) {
    if (path.isEmpty())
        return QStringLiteral("no file name");
    const QFileInfo info(path);
    if (info.exists()) {
        if (const QString kind = NonRegularKind(path); !kind.isEmpty())
            return QStringLiteral("it is %1, not a regular file; only a regular file is written").arg(kind);
        if (!info.isWritable())
            return QStringLiteral("permission denied");
    }
    // A new file, or the new copy of a file saved whole, is made in the folder of what a link names.
    const QFileInfo named(info.isSymLink() ? info.symLinkTarget() : info.absoluteFilePath());
    // Appending to an existing file makes no new folder entry, so the folder's permissions do not
    // matter; every other case goes on to check them.
    if (info.exists() && mode == SaveMode::Append)
        return {};
    // For a link /tmp/a that names /data/b this is /data, not /tmp.
    const QString folder = named.absolutePath();
    const QFileInfo folderInfo(folder);
    if (!folderInfo.isDir())
        return QStringLiteral("the folder %1 does not exist").arg(QDir::toNativeSeparators(folder));
    if (!folderInfo.isWritable())
        return QStringLiteral("the folder %1 cannot be written (permission denied)").arg(QDir::toNativeSeparators(folder));
    return {};
}

QString SaveWhole(const QString& path, const std::function<bool(QIODevice&)>& write) {
    if (const QString why = CheckSaveTarget(path, SaveMode::Whole); !why.isEmpty())
        return why;
    QSaveFile file(path);
    // The chain stops at the first failure, so commit, which puts the new file in place of the
    // old, runs only after a complete write. Without it the QSaveFile drops its temporary copy.
    if (!file.open(QIODevice::WriteOnly) || !write(file) || !file.commit())
        return file.errorString();
    return {};
}

} // namespace mv61q
