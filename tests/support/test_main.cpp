#include "platform/work_pool.h"
#include "support/qt_pool_watch.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QThreadPool>
#include <QTimeZone>

#include <cstdio>
#include <cstring>

namespace {

// A registration that runs its tests in a given zone says so with --tallyra-expect-zone=<id>; a
// process that runs elsewhere (the zone lost between the build and the test) fails instead of
// repeating the outer zone's runs.
const char* expectedZone(int argc, char** argv)
{
    constexpr const char* flag = "--tallyra-expect-zone=";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0)
            return argv[i] + std::strlen(flag);
    }
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    tallyra::test::watchQtGlobalPool();
    if (const char* zone = expectedZone(argc, argv)) {
        const QByteArray actual = QTimeZone::systemTimeZoneId();
        if (actual != zone) {
            std::fprintf(stderr, "These tests are registered to run in %s, but the process runs in %s (TZ=%s).\n",
                         zone, actual.constData(), qgetenv("TZ").constData());
            return 1;
        }
    }
    const int failed = RUN_ALL_TESTS();
    // As the program does at its end: the pools' threads are joined before the exit handlers run.
    // A thread still ending while they do frees its thread-local data against the libraries'
    // own clean-up (a double free, about one run in a hundred).
    tallyra::waitForWorkPool();
    tallyra::test::qtGlobalPool().waitForDone();
    return failed;
}
