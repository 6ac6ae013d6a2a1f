#pragma once

#include "onboarding/domain/support_ticket.h"

#include <QByteArray>
#include <QCoro/QCoroTask>

namespace tallyra {

// The body of a ticket creation.
struct InitTicketRequest {
    QString productSlug;
    QString subject;
    QString category; // wire code
    QString description;
    QString appVersion;
    QString machineId;
    bool hasLogs = false;
    std::optional<QString> reporterEmail;
    std::optional<QString> reporterName;
    bool operator==(const InitTicketRequest&) const = default;

    // The JSON object, keys in the documented order; the reporter keys only when given.
    QByteArray toJson() const;
};

// The maker's support desk.
class SupportApiPort {
public:
    virtual ~SupportApiPort() = default;
    // The created ticket's id.
    virtual QCoro::Task<QString> initTicket(InitTicketRequest request) = 0;
    virtual QCoro::Task<QList<MyTicketSummary>> listMyTickets(int limit) = 0;
    virtual QCoro::Task<void> deleteMyTicket(QString id) = 0;
};

// The local copy of the tickets this installation sent.
class TicketRepositoryPort {
public:
    virtual ~TicketRepositoryPort() = default;
    virtual QCoro::Task<void> upsertAll(QList<MyTicketSummary> tickets) = 0;
    // Not locally deleted, newest first.
    virtual QCoro::Task<QList<MyTicketSummary>> getAll() = 0;
    virtual QCoro::Task<void> markDeleted(QString id) = 0;
};

} // namespace tallyra
