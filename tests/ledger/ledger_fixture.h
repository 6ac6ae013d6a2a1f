#pragma once

#include "client/domain/client_repository.h"
#include "db/database.h"
#include "ledger/application/ledger_service.h"
#include "ledger/infrastructure/drift_ledger_repository.h"
#include "platform/clock.h"
#include "service_catalog/infrastructure/drift_service_catalog_repository.h"
#include "support/temp_home.h"

#include <QHash>
#include <QStringList>

#include <memory>

namespace tallyra::test {

// The client register as the ledger sees it: clients, links and assignments held in memory.
// Only the reads the ledger and the consolidated balance make are answered.
class InMemoryClientRepository final : public ClientRepository {
public:
    void put(const Client& client) { m_clients.insert(client.id(), client); }
    void put(const ServiceAssignment& assignment) { m_assignments.insert(assignment.id(), assignment); }

    QCoro::Task<QList<Client>> listClients(db::Executor&) override;
    QCoro::Task<Client> getClient(db::Executor&, qint64 clientId) override;
    QCoro::Task<QList<Client>> listClientsByIds(db::Executor&, QList<qint64> clientIds) override;
    QCoro::Task<std::optional<Client>> findByCuit(db::Executor&, Cuit, std::optional<qint64>) override;
    QCoro::Task<qint64> createClient(db::Executor&, Client) override;
    QCoro::Task<void> updateClient(db::Executor&, Client) override;
    QCoro::Task<void> setParentId(db::Executor&, qint64, std::optional<qint64>) override;
    QCoro::Task<QList<Client>> findChildrenOf(db::Executor&, qint64 clientId) override;
    QCoro::Task<std::vector<std::pair<qint64, QList<Client>>>> findAllChildrenIn(db::Executor&,
                                                                                 QList<qint64>) override;
    QCoro::Task<std::optional<Client>> findParentOf(db::Executor&, qint64) override;
    QCoro::Task<bool> hasChildren(db::Executor&, qint64) override;
    QCoro::Task<qint64> countLinkedChildren(db::Executor&) override;
    QCoro::Task<QList<ServiceAssignment>> listAssignmentsByClient(db::Executor&, qint64) override;
    QCoro::Task<QList<ServiceAssignment>> listAllAssignments(db::Executor&) override;
    QCoro::Task<QList<ServiceAssignment>> listAssignmentsByIds(db::Executor&, QList<qint64>) override;
    QCoro::Task<ServiceAssignment> getAssignment(db::Executor&, qint64 assignmentId) override;
    QCoro::Task<qint64> createAssignment(db::Executor&, ServiceAssignment) override;
    QCoro::Task<void> updateAssignment(db::Executor&, ServiceAssignment) override;
    QCoro::Task<void> endAssignment(db::Executor&, qint64, QDateTime) override;
    QCoro::Task<void> endAssignmentInCascade(db::Executor&, QDateTime, qint64, QString) override;

private:
    QHash<qint64, Client> m_clients;
    QHash<qint64, ServiceAssignment> m_assignments;
};

// A real database file with the ledger store, the catalogue store, the in-memory client
// register, a manual clock and the ledger service over them.
class LedgerFixture {
public:
    LedgerFixture();
    ~LedgerFixture();

    TallyraDatabase& database() { return *m_database; }
    QString databasePath() const;
    DriftLedgerRepository& ledger() { return *m_ledger; }
    LedgerService& service() { return *m_service; }
    ManualClock& clock() { return *m_clock; }
    InMemoryClientRepository& clients() { return *m_clients; }

    // A service of the catalogue; its price rows follow the client's categoría when `byCategoria`.
    qint64 addService(const QString& code, const QString& name, bool byCategoria = true);
    void addPrice(qint64 serviceId, qint64 categoriaId, qint64 cents, const QString& from);
    Client addClient(qint64 id, qint64 categoriaId, std::optional<qint64> subcategoriaId = std::nullopt,
                     std::optional<qint64> parentId = std::nullopt);
    qint64 addAssignment(qint64 id, qint64 clientId, qint64 serviceId, const QString& start,
                         std::optional<QString> end = std::nullopt, std::optional<qint64> overrideCents = std::nullopt);

    // Every row of ledger_entry and payment_application, as text: a refusal must leave it equal.
    QStringList snapshot();
    // Runs a statement on the database and gives the first column of the first row.
    db::SqlValue scalar(const QString& sql, db::SqlParams params = {});

private:
    TempHome m_home;
    std::unique_ptr<TallyraDatabase> m_database;
    std::shared_ptr<DriftLedgerRepository> m_ledger;
    std::shared_ptr<InMemoryClientRepository> m_clients;
    std::shared_ptr<DriftServiceCatalogRepository> m_catalogue;
    std::shared_ptr<ManualClock> m_clock;
    std::unique_ptr<LedgerService> m_service;
};

// The text form of what a call threw, or "no error".
template <typename F>
QString errorText(F&& call)
{
    try {
        call();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return QStringLiteral("no error");
}

} // namespace tallyra::test
