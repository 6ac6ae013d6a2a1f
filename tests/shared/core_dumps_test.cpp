#include "platform/core_dumps.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace tallyra {

namespace {

// Runs `body` in a child process (the test program itself stays as it was) and gives its wait status.
template <typename Body>
int inChild(Body body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

} // namespace

// After the call the process is not dumpable and may write no core file: a crash, even where the
// shell allowed cores without limit, ends without one.
TEST(CoreDumpsTest, AProcessThatKeptItsMemoryOutIsNotDumpableAndCrashesWithoutACore)
{
    const int settings = inChild([] {
        const bool kept = keepMemoryOutOfCoreDumps();
        rlimit limit{};
        ::getrlimit(RLIMIT_CORE, &limit);
        const bool none = limit.rlim_cur == 0 && limit.rlim_max == 0;
        ::_exit(kept && none && ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0 ? 0 : 1);
    });
    ASSERT_TRUE(WIFEXITED(settings));
    EXPECT_EQ(WEXITSTATUS(settings), 0);

    const int crash = inChild([] {
        const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        ::setrlimit(RLIMIT_CORE, &unlimited);
        keepMemoryOutOfCoreDumps();
        std::signal(SIGSEGV, SIG_DFL);
        std::raise(SIGSEGV);
    });
    ASSERT_TRUE(WIFSIGNALED(crash));
    EXPECT_EQ(WTERMSIG(crash), SIGSEGV);
    EXPECT_FALSE(WCOREDUMP(crash));
}

} // namespace tallyra
