#pragma once

#include <QCoro/QCoroTask>
#include <QtGlobal>

namespace tallyra {

// Work over thousands of rows done on the window's thread (a run's message texts, its accruals'
// results) hands the window a turn of its event loop every so many rows, not once at the end.
//     if (turns.due()) { auto turn = WindowTurns::turn(); co_await std::move(turn); }
class WindowTurns {
public:
    // About 5 ms of a run's rows.
    static constexpr qsizetype kRowsPerTurn = 500;

    // Counts one row; true on every kRowsPerTurn-th.
    bool due() { return ++m_rows % kRowsPerTurn == 0; }
    // Lets the window's event loop turn once before the work goes on.
    static QCoro::Task<void> turn();

private:
    qsizetype m_rows = 0;
};

} // namespace tallyra
