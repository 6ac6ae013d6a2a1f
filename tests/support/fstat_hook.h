#pragma once

// Stands in for the C library's fstat in the test program that includes it (in one source file
// only: it defines the function). It passes every call through, except that it can fail the next
// call of a thread, and tell on which thread the program looked at a file whose name ends so.

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tallyra::test::fstat_hook {

// The next fstat of this thread fails with EIO, as a failing disk's would.
inline thread_local bool failNext = false;

// While set, fstat calls on a file whose path ends with it are counted by thread.
inline std::atomic<const char*> watchedSuffix{nullptr};
inline std::atomic<int> onMainThread{0};
inline std::atomic<int> onOtherThreads{0};

// Counts the looks at files ending with `suffix` while it lives.
class Watch {
public:
    explicit Watch(std::string suffix)
        : m_suffix(std::move(suffix))
    {
        onMainThread = 0;
        onOtherThreads = 0;
        watchedSuffix = m_suffix.c_str();
    }
    ~Watch() { watchedSuffix = nullptr; }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

private:
    const std::string m_suffix;
};

inline void count(int fd, const char* suffix)
{
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    if (length <= 0)
        return;
    target[length] = '\0';
    const std::size_t suffixLength = std::strlen(suffix);
    if (std::size_t(length) < suffixLength || std::strcmp(target + length - suffixLength, suffix) != 0)
        return;
    // The main thread's id is the process's.
    if (::gettid() == ::getpid())
        ++onMainThread;
    else
        ++onOtherThreads;
}

} // namespace tallyra::test::fstat_hook

extern "C" int fstat(int fd, struct stat* info) noexcept
{
    namespace hook = tallyra::test::fstat_hook;
    using Fstat = int (*)(int, struct stat*);
    static const auto real = reinterpret_cast<Fstat>(::dlsym(RTLD_NEXT, "fstat"));
    if (hook::failNext) {
        hook::failNext = false;
        errno = EIO;
        return -1;
    }
    if (const char* suffix = hook::watchedSuffix.load()) {
        const int saved = errno;
        hook::count(fd, suffix);
        errno = saved;
    }
    return real(fd, info);
}
