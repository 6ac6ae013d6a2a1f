/*
 * Sets the flag and signals only when the value really changes.
 */
#include "app/run_state.h"

namespace tallyra {

void RunFlag::set(bool value)
{
    if (value == m_value)
        return;
    m_value = value;
    Q_EMIT changed(m_value);
}

} // namespace tallyra
