#pragma once

#include <QFile>
#include <QString>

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

} // namespace tallyra::test
