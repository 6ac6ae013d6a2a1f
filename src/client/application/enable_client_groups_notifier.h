#pragma once

#include "client/application/client_group_service.h"
#include "client/domain/enable_client_groups_preference.h"

#include <QObject>

#include <exception>
#include <memory>
#include <optional>

namespace tallyra {

// The app-wide account-groups switch: loading, then on or off. Turning it off changes only the
// preference; no link is removed.
class EnableClientGroupsNotifier : public QObject {
    Q_OBJECT
public:
    enum class Status { loading, data, error };

    explicit EnableClientGroupsNotifier(std::shared_ptr<EnableClientGroupsPreference> preference,
                                        QObject* parent = nullptr);

    // Reads the stored switch and publishes it. A `set` made while the read runs wins over what
    // the read brings.
    QCoro::Task<bool> build();
    // Publishes `value` at once, then saves it; when the save fails, publishes the error, then
    // the previous value (false when there was none), and rethrows the failure.
    QCoro::Task<void> set(bool value);

    Status status() const { return m_status; }
    // The value while in the data state.
    std::optional<bool> value() const { return m_status == Status::data ? m_value : std::nullopt; }
    std::exception_ptr error() const { return m_error; }
    // What screens go by: off while there is no value yet.
    bool isEnabled() const { return m_status == Status::data && m_value.value_or(false); }

Q_SIGNALS:
    void changed();

private:
    void publishValue(bool value);
    void publishError(std::exception_ptr error);

    std::shared_ptr<EnableClientGroupsPreference> m_preference;
    Status m_status = Status::loading;
    std::optional<bool> m_value;
    std::exception_ptr m_error;
    quint64 m_writes = 0;
};

// Turning account groups off is refused while any account is linked: gives those links, read
// afresh, and leaves the switch as it is; with no link it turns the switch off and gives an
// empty list. The settings card lists the returned accounts so the user can unlink them.
QCoro::Task<QList<LinkedChildEntry>> switchOffClientGroups(ClientGroupService& groups,
                                                           EnableClientGroupsNotifier& notifier);

} // namespace tallyra
