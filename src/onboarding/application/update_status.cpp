/*
 * Keeps the latest descriptor and state; a repeated state stays silent, while setInfo signals even
 * for an equal descriptor.
 */
#include "onboarding/application/update_status.h"

#include <utility>

namespace tallyra {

void UpdateStatus::setInfo(const UpdateInfo& info)
{
    m_info = info;
    Q_EMIT infoChanged(info);
}

void UpdateStatus::setState(UpdateState state)
{
    const UpdateState previous = std::exchange(m_state, state);
    if (previous != state)
        Q_EMIT stateChanged(previous, state);
}

} // namespace tallyra
