#pragma once

#include <QCoro/QCoroTask>

namespace tallyra {

// The application preference behind the account-groups switch. The composition root adapts the
// application preferences store to it.
class EnableClientGroupsPreference {
public:
    virtual ~EnableClientGroupsPreference() = default;

    // The stored switch; false when the preferences row does not exist.
    virtual QCoro::Task<bool> getEnableClientGroups() = 0;
    virtual QCoro::Task<void> setEnableClientGroups(bool value) = 0;
};

} // namespace tallyra
