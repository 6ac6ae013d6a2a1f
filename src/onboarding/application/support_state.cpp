/*
 * Holds what the support screens show, the ticket list and the crash offer, and emits changed
 * after each update so that they read the new state. A reload passes through loading to either
 * data or error.
 */
#include "onboarding/application/support_state.h"

#include "shared/logging/logger.h"

namespace tallyra {

MyTicketsNotifier::MyTicketsNotifier(Loader loader, QObject* parent) : QObject(parent), m_loader(std::move(loader)) {}

void MyTicketsNotifier::setLoading()
{
    // The earlier tickets are kept through loading and error; only setData replaces them.
    m_state = State::loading;
    m_error = nullptr;
    Q_EMIT changed();
}

void MyTicketsNotifier::setData(QList<MyTicketSummary> tickets, bool refreshed)
{
    m_state = State::data;
    m_tickets = std::move(tickets);
    m_refreshed = refreshed;
    m_error = nullptr;
    Q_EMIT changed();
}

void MyTicketsNotifier::setError(std::exception_ptr error)
{
    m_state = State::error;
    m_error = std::move(error);
    Q_EMIT changed();
}

QCoro::Task<void> MyTicketsNotifier::reload()
{
    // The notifier lives for the run; the loader is copied so a reload outlives nothing it needs.
    const quint64 serial = ++m_serial;
    Loader loader = m_loader;
    setLoading();
    try {
        auto load = loader();
        MyTicketsListing listing = co_await std::move(load);
        // Only the reload started last may publish. If reload 1 answers after reload 2 began, 1 no
        // longer equals m_serial and its list is dropped; a late failure is only logged.
        if (serial == m_serial)
            setData(std::move(listing.tickets), listing.refreshed);
    } catch (...) {
        Logger::get(QStringLiteral("tallyra.onboarding.support"))
            .warning(QStringLiteral("tickets not read: ") + exceptionText(std::current_exception()));
        if (serial == m_serial)
            setError(std::current_exception());
    }
}

void CrashReportFlag::dismiss()
{
    // A second dismiss emits nothing.
    if (!m_pending)
        return;
    m_pending = false;
    Q_EMIT changed();
}

} // namespace tallyra
