#pragma once

#include "client/domain/client.h"
#include "client/domain/client_group_rules.h"
#include "client/domain/client_repository.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <memory>
#include <optional>

namespace tallyra {

namespace db {
class Executor;
}


// One secondary account with its principal.
struct LinkedChildEntry {
    Client child;
    Client parent;
    bool operator==(const LinkedChildEntry&) const = default;
};

// The account-group check, first match wins: the same id, a principal that is itself a
// secondary, a child that already has secondaries.
GroupLinkResult decideGroupLink(qint64 childId, qint64 parentId, std::optional<qint64> parentOfParent,
                                bool childHasChildren);

// One-level account groups ("Vínculo entre cuentas"): a principal and its secondaries, linked
// through the secondary's parent id. Every link passes the one-level rule.
class ClientGroupService {
public:
    ClientGroupService(ClientStores clients, db::Executor& executor);

    // The secondaries, in name order.
    QCoro::Task<QList<Client>> getChildrenOf(qint64 clientId);
    QCoro::Task<std::optional<Client>> getParentOf(qint64 clientId);
    // Whether any client has this one as principal.
    QCoro::Task<bool> isParent(qint64 clientId);
    // How many clients have a principal.
    QCoro::Task<qint64> countLinkedChildren();

    // Checks the rule (ClientNotFoundException for a missing client, then the three
    // ClientGroupException kinds) and links; a child of another principal moves. The check and
    // the write share one transaction, so the rule holds against concurrent links.
    QCoro::Task<void> linkAsChild(qint64 childId, qint64 parentId);
    QCoro::Task<void> unlinkFromParent(qint64 childId);
    // Unlinks each secondary in name order, one write each; stops at the first failure and
    // keeps the ones unlinked before it.
    QCoro::Task<void> unlinkAllChildrenOf(qint64 parentId);
    // The same inside a caller's transaction: all of them or none.
    QCoro::Task<void> unlinkAllChildrenOfOn(db::Executor& executor, qint64 parentId);

    // Every secondary whose principal still exists, sorted by the child's lower-cased name.
    QCoro::Task<QList<LinkedChildEntry>> linkedChildrenWithParents();

private:
    QCoro::Task<void> linkAsChildIn(db::Executor& tx, qint64 childId, qint64 parentId);

    ClientStores m_clients;
    db::Executor* m_executor;
};

} // namespace tallyra
