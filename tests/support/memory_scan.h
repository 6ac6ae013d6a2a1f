#pragma once

// Reads the memory of this process as a core taken now would show it, for secrets that should be
// gone. What the search looks for, and the window it reads through, live in pages of their own
// that the search passes over: the only copies it may not count.

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QList>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string.h> // explicit_bzero
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace tallyra::test {

// Memory of its own, outside the C library's heap, wiped and unmapped when it goes.
class ScanPage {
public:
    explicit ScanPage(std::size_t bytes)
        : m_size((bytes + 4095) / 4096 * 4096)
    {
        void* mapped = ::mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        m_data = mapped == MAP_FAILED ? nullptr : static_cast<char*>(mapped);
    }
    ~ScanPage()
    {
        if (!m_data)
            return;
        explicit_bzero(m_data, m_size);
        ::munmap(m_data, m_size);
    }
    ScanPage(const ScanPage&) = delete;
    ScanPage& operator=(const ScanPage&) = delete;

    bool ok() const { return m_data != nullptr; }
    char* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    bool holds(const char* at) const { return at >= m_data && at < m_data + m_size; }

private:
    char* m_data = nullptr;
    std::size_t m_size = 0;
};

// Text as QString holds it (UTF-16, little-endian), written at `target`; its length in bytes.
inline std::size_t writeUtf16(const char* text, std::size_t length, char* target)
{
    for (std::size_t i = 0; i < length; ++i) {
        target[2 * i] = text[i];
        target[2 * i + 1] = '\0';
    }
    return 2 * length;
}

// How many copies of each needle the readable memory of this process holds outside `skipped`
// (the pages of the needles themselves among them). Each copy found is printed ("copy <name>
// <address> <mapping>"). Read through /proc/self/mem, as a core is written: a page that cannot be
// read is passed over.
struct Needle {
    const char* name;
    QByteArrayView bytes;
};

inline std::vector<int> copiesInMemory(const std::vector<Needle>& needles, const std::vector<const ScanPage*>& skipped)
{
    std::vector<int> copies(needles.size(), 0);
    std::size_t longest = 1;
    for (const Needle& needle : needles)
        longest = std::max(longest, std::size_t(needle.bytes.size()));
    // What is read goes through this window, wiped after each read: a copy read into a buffer of
    // the heap would stay there for the next search.
    const ScanPage window(1024 * 1024 + longest);
    const int memory = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!window.ok() || memory < 0 || !maps.open(QIODevice::ReadOnly)) {
        if (memory >= 0)
            ::close(memory);
        return std::vector<int>(needles.size(), -1);
    }
    const QList<QByteArray> lines = maps.readAll().split('\n');
    const auto passedOver = [&](const char* at) {
        if (window.holds(at))
            return true;
        for (const ScanPage* page : skipped) {
            if (page->holds(at))
                return true;
        }
        return false;
    };
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 5 || !fields.at(1).startsWith('r'))
            continue;
        const QByteArray name = fields.size() > 5 ? fields.at(5) : QByteArray("[anonymous]");
        // The kernel's own pages, which no core holds and some of which cannot be read.
        if (name == "[vvar]" || name == "[vsyscall]" || name == "[vdso]")
            continue;
        const QList<QByteArray> range = fields.at(0).split('-');
        const auto start = static_cast<quintptr>(range.at(0).toULongLong(nullptr, 16));
        const auto end = static_cast<quintptr>(range.at(1).toULongLong(nullptr, 16));
        // Read in steps that overlap by a needle's length, so a copy across two steps is met once.
        const std::size_t step = window.size() - longest;
        for (quintptr from = start; from < end; from += step) {
            const std::size_t wanted = std::min<std::size_t>(window.size(), end - from);
            const ssize_t got = ::pread(memory, window.data(), wanted, off_t(from));
            if (got > 0) {
                for (std::size_t n = 0; n < needles.size(); ++n) {
                    const QByteArrayView needle = needles[n].bytes;
                    for (const char* at = window.data();;) {
                        const std::size_t left = std::size_t(window.data() + got - at);
                        const void* found = ::memmem(at, left, needle.data(), std::size_t(needle.size()));
                        if (!found)
                            break;
                        const auto offset = std::size_t(static_cast<const char*>(found) - window.data());
                        const auto* place = reinterpret_cast<const char*>(from + offset);
                        // A copy that begins in the overlap is met again by the next step.
                        const bool later = offset >= step && from + step < end;
                        if (!later && !passedOver(place)) {
                            ++copies[n];
                            std::printf("copy %s %p %s\n", needles[n].name, static_cast<const void*>(place),
                                        name.constData());
                        }
                        at = static_cast<const char*>(found) + 1;
                    }
                }
            }
            explicit_bzero(window.data(), window.size());
            if (got <= 0 || std::size_t(got) < wanted)
                break;
        }
    }
    ::close(memory);
    return copies;
}

} // namespace tallyra::test
