#pragma once

#include "client/application/client_group_service.h"
#include "client/domain/enable_client_groups_preference.h"
#include "settings/application/feature_switch_notifier.h"

#include <memory>

namespace tallyra {

// The app-wide account-groups switch: off while nothing is loaded yet. Turning it off changes
// only the preference; no link is removed.
class EnableClientGroupsNotifier : public FeatureSwitchNotifier {
public:
    explicit EnableClientGroupsNotifier(std::shared_ptr<EnableClientGroupsPreference> preference,
                                        QObject* parent = nullptr);
};

// Turning account groups off is refused while any account is linked: gives those links, read
// afresh, and leaves the switch as it is; with no link it turns the switch off and gives an
// empty list. The settings card lists the returned accounts so the user can unlink them.
QCoro::Task<QList<LinkedChildEntry>> switchOffClientGroups(ClientGroupService& groups,
                                                           EnableClientGroupsNotifier& notifier);

} // namespace tallyra
