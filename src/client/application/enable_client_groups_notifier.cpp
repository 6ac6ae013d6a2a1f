/*
 * Backs a feature switch with the stored client-groups preference and offers a guarded way to turn
 * it off. The guard looks for links first and writes only when it finds none.
 */
#include "client/application/enable_client_groups_notifier.h"

namespace tallyra {

// Both lambdas hold their own copy of the shared pointer, which keeps the preference alive as long
// as they exist.
EnableClientGroupsNotifier::EnableClientGroupsNotifier(std::shared_ptr<EnableClientGroupsPreference> preference,
                                                       QObject* parent)
    : FeatureSwitchNotifier([preference] { return preference->getEnableClientGroups(); },
                            [preference](bool value) { return preference->setEnableClientGroups(value); },
                            false, parent)
{
}

QCoro::Task<QList<LinkedChildEntry>> switchOffClientGroups(ClientGroupService& groups,
                                                           EnableClientGroupsNotifier& notifier)
{
    QList<LinkedChildEntry> links = co_await groups.linkedChildrenWithParents();
    if (!links.isEmpty())
        co_return links;
    auto off = notifier.set(false);
    co_await std::move(off);
    co_return links;
}

} // namespace tallyra
