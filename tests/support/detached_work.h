#pragma once

#include "db/sqlite/open_transactions.h"
#include "shared/logging/fire_and_forget.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>

namespace tallyra::test {

// Lets the event loop run until every task the test set going on its own has ended: its answers
// delivered, the awaits of the dialogs it closed resumed. A test that tears down the database or
// the window before then leaves that work to run on what it destroyed, or never to end.
inline void finishDetachedWork(int timeoutMs = kPatienceMs)
{
    const bool finished = waitUntil(
        [] {
            // Widgets the test let go of with deleteLater() go too: their awaits resume then.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return detachedTasksRunning() == 0 && db::unansweredWorkCount() == 0;
        },
        timeoutMs);
    EXPECT_TRUE(finished) << detachedTasksRunning() << " task(s) started by the test still running and "
                          << db::unansweredWorkCount() << " database answer(s) still due at its end";
}

} // namespace tallyra::test
