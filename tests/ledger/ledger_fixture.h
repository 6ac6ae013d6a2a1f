#pragma once

#include "client/infrastructure/sqlite_client_repository.h"
#include "schema/tallyra_database.h"
#include "ledger/application/ledger_service.h"
#include "ledger/infrastructure/sqlite_ledger_repository.h"
#include "platform/clock.h"
#include "service_catalog/infrastructure/sqlite_service_catalog_repository.h"
#include "support/qt_printers.h"
#include "support/temp_home.h"

#include <QHash>
#include <QStringList>

#include <memory>

namespace tallyra {
// Readable gtest output for ledger values.
inline void PrintTo(const Money& money, std::ostream* os)
{
    *os << money.cents() << "c";
}
inline void PrintTo(const LedgerEntry& entry, std::ostream* os)
{
    *os << entry.toString().toStdString();
}
inline void PrintTo(LedgerEntryState state, std::ostream* os)
{
    *os << toString(state).toStdString();
}
} // namespace tallyra

namespace tallyra::test {

// A real database file with the ledger, client and catalogue stores, a manual clock and the
// ledger service over them.
class LedgerFixture {
public:
    LedgerFixture();
    ~LedgerFixture();

    TallyraDatabase& database() { return *m_database; }
    QString databasePath() const;
    SqliteLedgerRepository& ledger() { return *m_ledger; }
    LedgerService& service() { return *m_service; }
    ManualClock& clock() { return *m_clock; }
    SqliteClientRepository& clients() { return *m_clients; }
    SqliteServiceCatalogRepository& catalogue() { return *m_catalogue; }

    // A service of the catalogue; its price rows follow the client's categoría when `byCategoria`.
    qint64 addService(const QString& code, const QString& name, bool byCategoria = true);
    void addPrice(qint64 serviceId, qint64 categoriaId, qint64 cents, const QString& from);
    // A stored client (the first one of a file gets id 1); its id.
    qint64 addClient(qint64 categoriaId, std::optional<qint64> subcategoriaId = std::nullopt,
                     std::optional<qint64> parentId = std::nullopt);
    // A stored assignment; its id.
    qint64 addAssignment(qint64 clientId, qint64 serviceId, const QString& start,
                         std::optional<QString> end = std::nullopt, std::optional<qint64> overrideCents = std::nullopt);

    // Every row of ledger_entry and payment_application, as text: a refusal must leave it equal.
    QStringList snapshot();
    // Runs a statement on the database and gives the first column of the first row.
    db::SqlValue scalar(const QString& sql, db::SqlParams params = {});

private:
    TempHome m_home;
    std::unique_ptr<TallyraDatabase> m_database;
    std::shared_ptr<SqliteLedgerRepository> m_ledger;
    std::shared_ptr<SqliteClientRepository> m_clients;
    std::shared_ptr<SqliteServiceCatalogRepository> m_catalogue;
    std::shared_ptr<ManualClock> m_clock;
    std::unique_ptr<LedgerService> m_service;
    int m_clientCount = 0;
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
