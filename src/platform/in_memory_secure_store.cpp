/*
 * Keeps values in a hash in memory: each coroutine finishes without suspending, and a key that was
 * not stored reads as nullopt.
 */
#include "platform/in_memory_secure_store.h"

namespace tallyra {

QCoro::Task<std::optional<QString>> InMemorySecureStore::read(QString key)
{
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        co_return std::nullopt;
    // A copy: QCoro 0.8 moves from a co_returned lvalue.
    co_return std::optional<QString>(*it);
}

QCoro::Task<void> InMemorySecureStore::write(QString key, QString value)
{
    // Replaces the value of a key already present.
    m_values.insert(key, value);
    co_return;
}

QCoro::Task<void> InMemorySecureStore::remove(QString key)
{
    m_values.remove(key);
    co_return;
}

} // namespace tallyra
