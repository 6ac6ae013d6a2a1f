#pragma once

#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QStringList>

#include <sys/stat.h>

namespace tallyra::test {

// The permission bits of a file or folder (-1 when it cannot be read).
inline int fileMode(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 0777);
}

// The usual desktop mask while it lives, so a mode the program leaves to the mask shows as 0644.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask = 022) : m_previous(::umask(mask)) {}
    ~ScopedUmask() { ::umask(m_previous); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t m_previous;
};

// Everything below `root` that is not the user's alone (folders 0700, files 0600), each as its
// path and octal mode; empty when all is private.
inline QStringList entriesOpenToOthers(const QString& root)
{
    QStringList open;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const int wanted = it.fileInfo().isDir() && !it.fileInfo().isSymLink() ? 0700 : 0600;
        const int mode = fileMode(path);
        if (mode != wanted)
            open << QStringLiteral("%1 %2").arg(path).arg(mode, 0, 8);
    }
    return open;
}

} // namespace tallyra::test
