#pragma once

#include "flows/domain/member_change_log.h"

namespace tallyra {

// New ledger entries are told by their ids (the table's ids only grow). Changes in place are
// noted by temporary triggers of the connection (nothing of them goes into the file): an update
// or removal of a client, an assignment or a ledger entry notes its client; one of a price or a
// service notes every client. The connection is the program's only one, so every write passes
// through them.
class SqliteMemberChangeLog final : public MemberChangeLog {
public:
    QCoro::Task<Mark> mark(db::Executor& executor) override;
    QCoro::Task<Changed> changedSince(db::Executor& executor, Mark mark) override;
};

} // namespace tallyra
