#pragma once

#include <QFile>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tallyra::test {

// Opens a FIFO for writing once, long after a read should have been refused: a program that did
// open it for reading on the window's thread then goes on, late, instead of hanging the test.
class FifoLateWriter {
public:
    explicit FifoLateWriter(QString path)
        : m_thread([this, name = QFile::encodeName(path)] {
            std::unique_lock lock(m_mutex);
            if (m_done.wait_for(lock, std::chrono::seconds(15), [this] { return m_stop; }))
                return;
            const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        })
    {
    }
    ~FifoLateWriter()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_stop = false;
    std::thread m_thread;
};

// Puts at `path`, where the program expects a file, a FIFO no one writes to (opened for writing
// late, as above) or a link to /dev/zero.
class NoFileAt {
public:
    enum class Kind { fifo, linkToZero };
    NoFileAt(const QString& path, Kind kind)
    {
        if (kind == Kind::linkToZero) {
            m_made = QFile::link(QStringLiteral("/dev/zero"), path);
            return;
        }
        m_made = ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
        if (m_made)
            m_writer.emplace(path);
    }
    bool made() const { return m_made; }

private:
    bool m_made = false;
    std::optional<FifoLateWriter> m_writer;
};

} // namespace tallyra::test
