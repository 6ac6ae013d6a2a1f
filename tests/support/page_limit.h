#pragma once

#include "db/sqlite/executor.h"

#include <QCoro/QCoroTask>

namespace tallyra::test {

// A full disk, as SQLite's own page limit makes one: the file may grow by `pages` more pages,
// then every write that needs another fails with SQLITE_FULL. Per connection.
inline QCoro::Task<void> limitFreePages(db::Executor& database, int pages)
{
    db::QueryResult counted = co_await database.select(QStringLiteral("PRAGMA page_count"));
    const qint64 used = std::get<qint64>(counted.scalar());
    // PRAGMA takes no parameters; the number is ours.
    co_await database.execute(QStringLiteral("PRAGMA max_page_count = ") + QString::number(used + pages));
}

// Space again, as after the user freed some.
inline QCoro::Task<void> liftPageLimit(db::Executor& database)
{
    co_await database.execute(QStringLiteral("PRAGMA max_page_count = 4294967294"));
}

} // namespace tallyra::test
