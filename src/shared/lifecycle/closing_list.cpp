/*
 * Collects closing callbacks and runs them in insertion order, keeping one failure from stopping
 * the others.
 */
#include "shared/lifecycle/closing_list.h"

#include "shared/logging/logger.h"

namespace tallyra {

void ClosingList::add(std::function<void()> close)
{
    m_closes.push_back(std::move(close));
}

void ClosingList::closeAll()
{
    std::vector<std::function<void()>> closes;
    // Swapping first empties the member, so a second closeAll() repeats nothing and a callback
    // that calls add() cannot invalidate this loop.
    closes.swap(m_closes);
    for (const std::function<void()>& close : closes) {
        try {
            close();
        } catch (...) {
            Logger::get(QStringLiteral("tallyra.lifecycle"))
                .warning(QStringLiteral("closing at the end of the run failed"), std::current_exception());
        }
    }
}

} // namespace tallyra
