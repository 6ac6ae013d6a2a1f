#include "categories/application/enable_subcategorias_notifier.h"

namespace tallyra {

EnableSubcategoriasNotifier::EnableSubcategoriasNotifier(std::shared_ptr<EnableSubcategoriasPreference> preference,
                                                         QObject* parent)
    : QObject(parent), m_preference(std::move(preference))
{
}

QCoro::Task<bool> EnableSubcategoriasNotifier::build()
{
    const quint64 writesBefore = m_writes;
    std::shared_ptr<EnableSubcategoriasPreference> preference = m_preference;
    try {
        auto read = preference->getEnableSubcategorias();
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

QCoro::Task<void> EnableSubcategoriasNotifier::set(bool value)
{
    const bool previous = m_status == Status::data ? m_value.value_or(true) : true;
    ++m_writes;
    publishValue(value);
    std::shared_ptr<EnableSubcategoriasPreference> preference = m_preference;
    std::exception_ptr failure;
    try {
        auto save = preference->setEnableSubcategorias(value);
        co_await std::move(save);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        publishError(failure);
        publishValue(previous);
        std::rethrow_exception(failure);
    }
}

void EnableSubcategoriasNotifier::publishValue(bool value)
{
    m_status = Status::data;
    m_value = value;
    m_error = nullptr;
    Q_EMIT changed();
}

void EnableSubcategoriasNotifier::publishError(std::exception_ptr error)
{
    m_status = Status::error;
    m_value.reset();
    m_error = std::move(error);
    Q_EMIT changed();
}

} // namespace tallyra
