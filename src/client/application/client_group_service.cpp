/*
 * Links client accounts into groups one level deep and answers who belongs to whom. The link lives
 * in the child's parent id, so linking, moving and unlinking each come down to writing that field.
 * linkAsChild reads both clients and checks for children of the child inside a transaction, then
 * lets decideGroupLink judge them before it writes. Unlinking needs no such check, since removing
 * a link cannot deepen a group.
 */
#include "client/application/client_group_service.h"

#include "shared/domain/spanish_text.h"

#include "client/domain/client_repository.h"
#include "client/domain/errors.h"
#include "db/sqlite/executor.h"

#include <QHash>

#include <algorithm>
#include <functional>

namespace tallyra {

GroupLinkResult decideGroupLink(qint64 childId, qint64 parentId, std::optional<qint64> parentOfParent,
                                bool childHasChildren)
{
    if (childId == parentId)
        return GroupLinkResult::selfLink;
    // A link here would make a chain: if 7 already has principal 2, linking 5 under 7 gives 5, 7,
    // 2, which is three levels.
    if (parentOfParent)
        return GroupLinkResult::parentIsAlreadyChild;
    // The same limit seen from below: if 9 hangs from 5, linking 5 under 7 would leave 5 in the
    // middle.
    if (childHasChildren)
        return GroupLinkResult::childWouldBecomeMiddleNode;
    return GroupLinkResult::ok;
}

ClientGroupService::ClientGroupService(ClientStores clients, db::Executor& executor)
    : m_clients(std::move(clients)), m_executor(&executor)
{
}

QCoro::Task<QList<Client>> ClientGroupService::getChildrenOf(qint64 clientId)
{
    return m_clients.reads->findChildrenOf(*m_executor, clientId);
}

QCoro::Task<std::optional<Client>> ClientGroupService::getParentOf(qint64 clientId)
{
    return m_clients.reads->findParentOf(*m_executor, clientId);
}

QCoro::Task<bool> ClientGroupService::isParent(qint64 clientId)
{
    return m_clients.reads->hasChildren(*m_executor, clientId);
}

QCoro::Task<qint64> ClientGroupService::countLinkedChildren()
{
    return m_clients.reads->countLinkedChildren(*m_executor);
}

QCoro::Task<void> ClientGroupService::linkAsChild(qint64 childId, qint64 parentId)
{
    auto task = db::inTransaction(*m_executor, [this, childId, parentId](db::Executor& tx) {
        return linkAsChildIn(tx, childId, parentId);
    });
    co_await std::move(task);
}

QCoro::Task<void> ClientGroupService::linkAsChildIn(db::Executor& tx, qint64 childId, qint64 parentId)
{
    // Both clients are loaded before the rule is judged, so an unknown id fails as not found even
    // when the two ids are equal.
    const Client child = co_await m_clients.reads->getClient(tx, childId);
    const Client parent = co_await m_clients.reads->getClient(tx, parentId);
    const bool childHasChildren = co_await m_clients.reads->hasChildren(tx, child.id());
    switch (decideGroupLink(childId, parentId, parent.parentId(), childHasChildren)) {
    case GroupLinkResult::selfLink:
        throw ClientGroupSelfLinkException();
    case GroupLinkResult::parentIsAlreadyChild:
        throw ClientGroupParentIsAlreadyChildException();
    case GroupLinkResult::childWouldBecomeMiddleNode:
        throw ClientGroupChildHasChildrenException();
    case GroupLinkResult::ok:
        break;
    }
    // Overwrites whatever parent id the child had, so moving to another principal needs no unlink
    // first.
    auto link = m_clients.writes->setParentId(tx, childId, parentId);
    co_await std::move(link);
}

QCoro::Task<void> ClientGroupService::unlinkFromParent(qint64 childId)
{
    auto unlink = m_clients.writes->setParentId(*m_executor, childId, std::nullopt);
    co_await std::move(unlink);
}

QCoro::Task<void> ClientGroupService::unlinkAllChildrenOf(qint64 parentId)
{
    auto unlink = unlinkAllChildrenOfOn(*m_executor, parentId);
    co_await std::move(unlink);
}

QCoro::Task<void> ClientGroupService::unlinkAllChildrenOfOn(db::Executor& executor, qint64 parentId)
{
    // The list is complete before the first write, so clearing links does not disturb the loop;
    // with no children nothing is written.
    const QList<Client> children = co_await m_clients.reads->findChildrenOf(executor, parentId);
    for (const Client& child : children) {
        auto unlink = m_clients.writes->setParentId(executor, child.id(), std::nullopt);
        co_await std::move(unlink);
    }
}

QCoro::Task<QList<LinkedChildEntry>> ClientGroupService::linkedChildrenWithParents()
{
    const QList<Client> clients = co_await m_clients.reads->listClients(*m_executor);
    QHash<qint64, Client> byId;
    // The whole list is indexed before pairing starts, because a child can come before its
    // principal in it.
    for (const Client& client : clients)
        byId.insert(client.id(), client);

    QList<LinkedChildEntry> entries;
    for (const Client& client : clients) {
        if (!client.parentId())
            continue;
        const auto parent = byId.constFind(*client.parentId());
        if (parent == byId.constEnd())
            continue; // its principal no longer exists
        entries.append(LinkedChildEntry{client, *parent});
    }
    // Spanish order of the names, as every list of clients.
    std::stable_sort(entries.begin(), entries.end(), [](const LinkedChildEntry& a, const LinkedChildEntry& b) {
        // Equal names are not less than each other either way, and the stable sort then leaves
        // them in listClients order.
        return compareSpanish(a.child.businessName(), b.child.businessName()) < 0;
    });
    co_return entries;
}

} // namespace tallyra
