/*
 * Holds one switch in memory and reads and saves it through two injected functions. build() and
 * set() may overlap, so m_writes is compared: a read publishes its outcome only if no write began
 * after it started. State changes go through the two publish methods, which fill every field
 * before they signal.
 */
#include "settings/application/feature_switch_notifier.h"

namespace tallyra {

FeatureSwitchNotifier::FeatureSwitchNotifier(Read read, Write write, bool fallback, QObject* parent)
    : QObject(parent), m_read(std::move(read)), m_write(std::move(write)), m_fallback(fallback)
{
}

QCoro::Task<bool> FeatureSwitchNotifier::build()
{
    const quint64 writesBefore = m_writes;
    try {
        auto read = m_read();
        const bool stored = co_await std::move(read);
        if (m_writes == writesBefore)
            publishValue(stored);
        co_return stored;
    } catch (...) {
        if (m_writes == writesBefore)
            publishError(std::current_exception());
        throw;
    }
}

QCoro::Task<void> FeatureSwitchNotifier::set(bool value)
{
    // Taken before the new value is published; from the loading or error state, a failed save
    // returns to the fallback.
    const bool previous = m_status == Status::data ? m_value.value_or(m_fallback) : m_fallback;
    ++m_writes;
    publishValue(value);
    std::exception_ptr failure;
    try {
        auto save = m_write(value);
        co_await std::move(save);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Listeners get two signals in a row, the error and then the old value, so the switch ends
        // in the data state.
        publishError(failure);
        publishValue(previous);
        std::rethrow_exception(failure);
    }
}

void FeatureSwitchNotifier::publishValue(bool value)
{
    m_status = Status::data;
    m_value = value;
    m_error = nullptr;
    Q_EMIT changed();
}

void FeatureSwitchNotifier::publishError(std::exception_ptr error)
{
    m_status = Status::error;
    m_value.reset();
    m_error = std::move(error);
    Q_EMIT changed();
}

} // namespace tallyra
