#include "client/application/enable_client_groups_notifier.h"

namespace tallyra {

EnableClientGroupsNotifier::EnableClientGroupsNotifier(std::shared_ptr<EnableClientGroupsPreference> preference,
                                                       QObject* parent)
    : QObject(parent), m_preference(std::move(preference))
{
}

QCoro::Task<bool> EnableClientGroupsNotifier::build()
{
    const quint64 writesBefore = m_writes;
    std::shared_ptr<EnableClientGroupsPreference> preference = m_preference;
    try {
        auto read = preference->getEnableClientGroups();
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

QCoro::Task<void> EnableClientGroupsNotifier::set(bool value)
{
    const bool previous = m_status == Status::data ? m_value.value_or(false) : false;
    ++m_writes;
    publishValue(value);
    std::shared_ptr<EnableClientGroupsPreference> preference = m_preference;
    std::exception_ptr failure;
    try {
        auto save = preference->setEnableClientGroups(value);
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

void EnableClientGroupsNotifier::publishValue(bool value)
{
    m_status = Status::data;
    m_value = value;
    m_error = nullptr;
    Q_EMIT changed();
}

void EnableClientGroupsNotifier::publishError(std::exception_ptr error)
{
    m_status = Status::error;
    m_value.reset();
    m_error = std::move(error);
    Q_EMIT changed();
}

QCoro::Task<QList<LinkedChildEntry>> switchOffClientGroups(ClientGroupService& groups,
                                                           EnableClientGroupsNotifier& notifier)
{
    QList<LinkedChildEntry> links = co_await groups.linkedChildrenWithParents();
    if (!links.isEmpty())
        co_return links;
    auto off = notifier.set(false);
    co_await std::move(off);
    co_return links;
}

} // namespace tallyra
