#pragma once

#include "client/domain/assignment.h"
#include "client/domain/client.h"
#include "client/domain/client_repository.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <memory>
#include <optional>

namespace tallyra {

namespace db {
class Executor;
}


// What the new-client dialog gives.
struct NewClientInput {
    QString address{};
    QString businessName{};
    qint64 categoriaId = 0;
    std::optional<Cuit> cuit{};
    std::optional<Email> email{};
    QString notes{};
    std::optional<PhoneNumber> phone{};
    std::optional<qint64> subcategoriaId{};
    ClientTipo tipo = ClientTipo::recurring;
};

// What the edit dialog and the status actions give: the client's own fields only.
struct ClientUpdateInput {
    QString address{};
    QString businessName{};
    qint64 categoriaId = 0;
    std::optional<Cuit> cuit{};
    std::optional<Email> email{};
    qint64 id = 0;
    QString notes{};
    std::optional<PhoneNumber> phone{};
    ClientStatus status = ClientStatus::active;
    std::optional<qint64> subcategoriaId{};
    ClientTipo tipo = ClientTipo::recurring;
    // A stored CUIT, phone or e-mail that no longer parses reads as none. While the input still
    // holds none for it, the stored text is written back unless told otherwise (the user
    // cleared the field): only then does the column become empty.
    bool keepStoredCuitText = true;
    bool keepStoredPhoneText = true;
    bool keepStoredEmailText = true;
};

// The client's own fields as they stand: what a status change starts from.
ClientUpdateInput updateInputOf(const Client& client);

struct AssignServiceInput {
    qint64 clientId = 0;
    qint64 serviceId = 0;
    AssignmentMode mode = AssignmentMode::recurring;
    QString startDate{}; // "YYYY-MM-DD"
    std::optional<qint64> overrideAmountCents{};
    QString overrideReason{};
};

struct AssignmentUpdateInput {
    qint64 assignmentId = 0;
    qint64 clientId = 0;
    qint64 serviceId = 0;
    QString startDate{};              // "YYYY-MM-DD"
    std::optional<QString> endDate{}; // "YYYY-MM-DD"; none reopens the assignment
    std::optional<qint64> overrideAmountCents{};
    QString overrideReason{};
};

// The client use cases. Each builds its value and hands it to the repository; validation
// failures of the store (blank name, taken CUIT, foreign subcategoría, kind or eligibility
// mismatch, non-positive override) reach the caller unchanged. A date text that is not
// "YYYY-MM-DD" fails with parseDateOnly's FormatException before anything is written.
class ClientService {
public:
    ClientService(ClientStores clients, db::Executor& executor);

    QCoro::Task<QList<Client>> listClients();
    // Every client's id, name and CUIT, in listClients' order.
    QCoro::Task<QList<ClientIdentity>> listClientIdentities();
    QCoro::Task<Client> getClient(qint64 clientId);
    QCoro::Task<QList<ServiceAssignment>> listAssignments(qint64 clientId);
    // The client holding the CUIT, `excludeId` left out (the client being edited); none when free.
    QCoro::Task<std::optional<Client>> findByCuit(Cuit cuit, std::optional<qint64> excludeId = std::nullopt);

    // A new active client with no consent, parent or owner; the new id.
    QCoro::Task<qint64> createClient(NewClientInput input);
    // Writes the client's own fields; parent link, consent and owner stay as stored, and so does
    // a stored CUIT, phone or e-mail that no longer parses unless the user changed that field.
    // ClientNotFoundException when the client does not exist.
    QCoro::Task<void> updateClient(ClientUpdateInput input);
    // The same inside a caller's transaction.
    QCoro::Task<void> updateClientOn(db::Executor& executor, ClientUpdateInput input);

    // An open assignment starting on `startDate`; the new id.
    QCoro::Task<qint64> assignService(AssignServiceInput input);
    // Dates and override; client, service, notes and mode are not changed by the store.
    QCoro::Task<void> updateAssignment(AssignmentUpdateInput input);
    // Writes only the end date (exclusive), given as "YYYY-MM-DD".
    QCoro::Task<void> endAssignment(qint64 assignmentId, QString date);

private:
    ClientStores m_clients;
    db::Executor* m_executor;
};

} // namespace tallyra
