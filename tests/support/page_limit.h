#pragma once

#include "db/disk_room.h"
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

// While it lives every folder's disk has no room left, as on the full disk the page limit stands
// for: a SQLITE_FULL is then told as a full disk, as the program tells one.
class DisksWithoutRoom {
public:
    DisksWithoutRoom() : m_replaced(db::setFolderRoomProbe(&none)) {}
    ~DisksWithoutRoom() { db::setFolderRoomProbe(m_replaced); }
    DisksWithoutRoom(const DisksWithoutRoom&) = delete;
    DisksWithoutRoom& operator=(const DisksWithoutRoom&) = delete;

private:
    static std::optional<db::FolderRoom> none(const QString&) { return db::FolderRoom{0, QByteArrayLiteral("full")}; }
    db::FolderRoomProbe m_replaced;
};

} // namespace tallyra::test
