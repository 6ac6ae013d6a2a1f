#pragma once

#include "onboarding/domain/support_ticket.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>

#include <memory>

class QLabel;
class QPushButton;

namespace tallyra {

class DeleteMyTicketUseCase;
class MyTicketsNotifier;

// What the sent tickets and a ticket's detail work with.
struct TicketListSources {
    MyTicketsNotifier* tickets = nullptr;
    std::shared_ptr<DeleteMyTicketUseCase> remove;
};

// One ticket: its fields, the status and "Eliminar ticket". Children: "ticketDetailRows",
// "deleteTicketError" (with "deleteTicketRetry"), "delete_ticket_button", "ticketDetailClose".
class TicketDetailDialog final : public QDialog {
    Q_OBJECT
public:
    TicketDetailDialog(TicketListSources sources, MyTicketSummary ticket, QWidget* parent = nullptr);
    const MyTicketSummary& ticket() const { return m_ticket; }

Q_SIGNALS:
    // A delete ended with the dialog still open.
    void deleteFinished();

private:
    static QCoro::Task<void> confirmDelete(QPointer<TicketDetailDialog> self);
    // "Reintentar": after a delete that left without an answer, asks before sending it again.
    static QCoro::Task<void> retryDelete(QPointer<TicketDetailDialog> self);
    static QCoro::Task<void> remove(QPointer<TicketDetailDialog> self);

    TicketListSources m_sources;
    MyTicketSummary m_ticket;
    QWidget* m_deleteError;
    QLabel* m_deleteErrorText;
    QPushButton* m_delete;
    // The last delete left without an answer: the desk may have deleted the ticket already.
    bool m_outcomeUnknown = false;
};

} // namespace tallyra
