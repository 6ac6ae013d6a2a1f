// The start command. It holds SIGTERM, SIGINT and SIGHUP and replaces itself with the program, which
// takes seconds to load its libraries on a busy machine: a logout or a closed terminal in that time
// stays pending until the program's own handlers are in place (its first code, before the libraries'
// start-up) instead of killing it before it could close anything. Linked static, so nothing is loaded
// before this runs; the process id stays the same through the exec.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace {

void say(const char* text)
{
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text, std::strlen(text));
}

} // namespace

int main(int, char** argv)
{
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGTERM);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGHUP);
    ::sigprocmask(SIG_BLOCK, &held, nullptr);

    // The program lies beside this file, whatever the directory the user started from.
    constexpr char kProgram[] = TALLYRA_PROGRAM_FILE_NAME;
    char path[PATH_MAX] = {};
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    char* slash = length > 0 ? std::strrchr(path, '/') : nullptr;
    if (!slash || std::size_t(slash - path) + sizeof kProgram >= sizeof path) {
        say("tallyra: cannot find the program's folder\n");
        return 127;
    }
    std::memcpy(slash + 1, kProgram, sizeof kProgram);
    ::execv(path, argv);
    const int error = errno;
    say("tallyra: cannot start ");
    say(path);
    say(": ");
    say(std::strerror(error));
    say("\n");
    return 127;
}
