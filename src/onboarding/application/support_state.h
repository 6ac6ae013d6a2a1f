#pragma once

#include "onboarding/domain/support_ticket.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <exception>
#include <functional>

namespace tallyra {

// The own-tickets list as every support screen shows it: loading, the tickets (and whether the
// desk was reached to refresh them), or the failure of reading the cache. One for the run; two
// reloads may overlap and the last answer wins.
class MyTicketsNotifier final : public QObject {
    Q_OBJECT
public:
    enum class State { loading, data, error };
    using Loader = std::function<QCoro::Task<MyTicketsListing>()>;

    explicit MyTicketsNotifier(Loader loader, QObject* parent = nullptr);

    State state() const { return m_state; }
    const QList<MyTicketSummary>& tickets() const { return m_tickets; }
    // False while the tickets shown are only the ones kept here: the desk did not answer.
    bool refreshed() const { return m_refreshed; }
    std::exception_ptr error() const { return m_error; }

    void setLoading();
    void setData(QList<MyTicketSummary> tickets, bool refreshed = true);
    void setError(std::exception_ptr error);
    // Loading, then the loader's list or its failure.
    QCoro::Task<void> reload();

Q_SIGNALS:
    void changed();

private:
    Loader m_loader;
    State m_state = State::loading;
    QList<MyTicketSummary> m_tickets;
    bool m_refreshed = true;
    std::exception_ptr m_error;
    quint64 m_serial = 0;
};

// Whether the previous run ended uncleanly and the offer to report it still stands: set once at
// start-up, cleared for the rest of the run by dismissing or closing the report.
class CrashReportFlag final : public QObject {
    Q_OBJECT
public:
    explicit CrashReportFlag(bool detected, QObject* parent = nullptr) : QObject(parent), m_pending(detected) {}
    bool isPending() const { return m_pending; }
    void dismiss();

Q_SIGNALS:
    void changed();

private:
    bool m_pending;
};

} // namespace tallyra
