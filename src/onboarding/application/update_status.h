#pragma once

#include "onboarding/domain/update_info.h"

#include <QObject>

#include <optional>

namespace tallyra {

// The pending update and the updater's progress, as the shell and the update dialogs read them.
// It starts with no update and `idle`.
class UpdateStatus final : public QObject {
    Q_OBJECT
public:
    explicit UpdateStatus(QObject* parent = nullptr) : QObject(parent) {}

    const std::optional<UpdateInfo>& info() const { return m_info; }
    UpdateState state() const { return m_state; }

    void setInfo(const UpdateInfo& info);
    void setState(UpdateState state);

Q_SIGNALS:
    void infoChanged(const tallyra::UpdateInfo& info);
    void stateChanged(tallyra::UpdateState previous, tallyra::UpdateState current);

private:
    std::optional<UpdateInfo> m_info;
    UpdateState m_state = UpdateState::idle;
};

} // namespace tallyra
