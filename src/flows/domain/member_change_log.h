#pragma once

#include <QCoro/QCoroTask>
#include <QSet>

namespace tallyra {

namespace db {
class Executor;
}

// Where a run's preparation began reading its members' rows, and afterwards whose rows changed
// since: the run's transaction redoes only those members.
class MemberChangeLog {
public:
    struct Mark {
        qint64 ledgerEntry = 0; // the highest ledger entry id then: newer entries came after
        qint64 change = 0;      // the last change noted then
    };
    struct Changed {
        // A change that may concern every client (a price, a service).
        bool everyone = false;
        // The clients whose own rows (client, assignments, ledger entries) changed.
        QSet<qint64> clientIds;
    };

    virtual ~MemberChangeLog() = default;

    // Starts noting changes (if not yet) and gives the mark; run before the reads it covers.
    virtual QCoro::Task<Mark> mark(db::Executor& executor) = 0;
    // What changed after the mark; everyone when the changes since cannot be told.
    virtual QCoro::Task<Changed> changedSince(db::Executor& executor, Mark mark) = 0;
};

} // namespace tallyra
