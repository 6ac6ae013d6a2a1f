#include "core/error.h"
#include "shared/lifecycle/closing_list.h"
#include "shared/logging/scoped_log_capture.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace tallyra;

namespace {

// Everything added is closed once, in the order it was added; a close that throws is logged
// with its cause and the later ones still run.
TEST(ClosingListTest, ClosesEachOnceInOrderPastAFailure)
{
    ScopedLogCapture capture;
    QStringList closed;
    ClosingList list;
    list.add([&] { closed << QStringLiteral("reporter"); });
    list.add([&] {
        closed << QStringLiteral("broken");
        throw StateError(QStringLiteral("socket already gone"));
    });
    list.add([&] { closed << QStringLiteral("messaging"); });

    list.closeAll();
    list.closeAll();

    EXPECT_EQ(closed, (QStringList{QStringLiteral("reporter"), QStringLiteral("broken"), QStringLiteral("messaging")}));
    const QList<LogRecord> records = capture.recordsOf(QStringLiteral("tallyra.lifecycle"));
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].level, LogLevel::warning);
    EXPECT_TRUE(records[0].errorText().contains(QStringLiteral("socket already gone")));
}

} // namespace
