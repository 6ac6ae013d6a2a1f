/*
 * Runs the loader on each refresh and publishes only the outcome of the latest run, through the
 * changed signal.
 */
#include "audit/domain/change_event_watch.h"

#include "shared/logging/fire_and_forget.h"


namespace tallyra {

ChangeEventWatch::ChangeEventWatch(Loader loader, QObject* parent) : QObject(parent), m_loader(std::move(loader)) {}

ChangeEventWatch::~ChangeEventWatch() = default;

void ChangeEventWatch::refresh()
{
    // Raising the number before the loader runs makes older loads stale at once: after a second
    // refresh, load 1 finds 2 and drops its result.
    const quint64 generation = ++m_generation;
    fireAndForget(deliver(QPointer<ChangeEventWatch>(this), generation, m_loader()));
}

QCoro::Task<void> ChangeEventWatch::deliver(QPointer<ChangeEventWatch> self, quint64 generation,
                                            QCoro::Task<std::vector<ChangeEvent>> load)
{
    std::vector<ChangeEvent> events;
    std::exception_ptr error;
    try {
        events = co_await std::move(load);
    } catch (...) {
        error = std::current_exception();
    }
    // The watch may have gone, or a newer load may have started, while this one ran.
    if (!self || self->m_generation != generation)
        co_return;
    self->m_loaded = true;
    self->m_error = error;
    // After a failure the previous list stays readable beside the error.
    if (!error)
        self->m_events = std::move(events);
    Q_EMIT self->changed();
}

} // namespace tallyra
