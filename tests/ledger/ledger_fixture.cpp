/*
 * Builds a ledger service over a database file kept in the fixture's own home directory, with
 * helpers that fill it and read it back. The constructor opens the database, makes the three
 * stores and a manual clock standing at 15:30 UTC on 10 May 2024, and hands them to the service.
 * The add helpers write through the stores, not the service, and runTask turns each asynchronous
 * store call into a plain result. Rows refer to each other by id, so a test adds a service before
 * its prices and a client before its assignments.
 */
#include "ledger_fixture.h"

#include "client/domain/errors.h"
#include "db/disk_open.h"
#include "shared/domain/date_functions.h"
#include "support/run_task.h"

#include <QTimeZone>

namespace tallyra::test {

LedgerFixture::LedgerFixture()
    : m_database(std::make_unique<TallyraDatabase>(openOnDiskDatabase(m_home.sharedPaths()))),
      m_ledger(std::make_shared<SqliteLedgerRepository>()),
      m_clients(std::make_shared<SqliteClientRepository>()),
      m_catalogue(std::make_shared<SqliteServiceCatalogRepository>()),
      m_clock(std::make_shared<ManualClock>(QDateTime(QDate(2024, 5, 10), QTime(15, 30), QTimeZone::utc())))
{
    m_service = std::make_unique<LedgerService>(m_ledger, m_clients, m_catalogue, m_clock, *m_database);
}

LedgerFixture::~LedgerFixture()
{
    // The service goes while the database it was built on is still open; left to the members' own
    // destruction it would go only after close().
    m_service.reset();
    m_database->close();
}

QString LedgerFixture::databasePath() const
{
    return databaseFilePath(m_home.paths());
}

qint64 LedgerFixture::addService(const QString& code, const QString& name, bool byCategoria)
{
    const Service service(0, code, name, Periodicity::monthly, true, ServiceTipo::recurring, byCategoria);
    return runTask(m_catalogue->createService(*m_database, service));
}

void LedgerFixture::addPrice(qint64 serviceId, qint64 categoriaId, qint64 cents, const QString& from)
{
    const FeeEntry entry(0, serviceId, categoriaId, Money(cents), parseDateOnly(from));
    runTask(m_catalogue->addFeeEntry(*m_database, entry));
}

qint64 LedgerFixture::addClient(qint64 categoriaId, std::optional<qint64> subcategoriaId,
                                std::optional<qint64> parentId)
{
    ClientFields fields;
    fields.businessName = QStringLiteral("Cliente %1").arg(++m_clientCount);
    fields.categoriaId = categoriaId;
    fields.subcategoriaId = subcategoriaId;
    const qint64 id = runTask(m_clients->createClient(*m_database, Client(fields)));
    // The parent is linked in a second call, once the client itself is stored and has an id.
    if (parentId)
        runTask(m_clients->setParentId(*m_database, id, parentId));
    return id;
}

qint64 LedgerFixture::addAssignment(qint64 clientId, qint64 serviceId, const QString& start,
                                    std::optional<QString> end, std::optional<qint64> overrideCents)
{
    ServiceAssignmentFields fields;
    fields.clientId = clientId;
    fields.serviceId = serviceId;
    fields.startDate = parseDateOnly(start);
    if (end)
        fields.endDate = parseDateOnly(*end);
    if (overrideCents)
        fields.overrideAmount = Money(*overrideCents);
    return runTask(m_clients->createAssignment(*m_database, ServiceAssignment(fields)));
}

QStringList LedgerFixture::snapshot()
{
    QStringList rows;
    // A fixed row order lets two snapshots of the same data compare equal as plain lists.
    for (const QString& sql : {QStringLiteral("SELECT * FROM ledger_entry ORDER BY id"),
                               QStringLiteral("SELECT * FROM payment_application ORDER BY payment_entry_id, "
                                              "fee_entry_id")}) {
        const db::QueryResult result = runTask(m_database->select(sql));
        for (const auto& row : result.rows) {
            QStringList cells;
            for (const db::SqlValue& value : row)
                cells << db::sqlValueText(value);
            rows << cells.join(QLatin1Char('|'));
        }
        // Closes the block of a table even when it has no rows.
        rows << QStringLiteral("--");
    }
    return rows;
}

db::SqlValue LedgerFixture::scalar(const QString& sql, db::SqlParams params)
{
    const db::QueryResult result = runTask(m_database->select(sql, std::move(params)));
    // A statement that returns no rows, such as the INSERTs and UPDATEs tests send through here,
    // gives a default value.
    return result.isEmpty() ? db::SqlValue() : result.scalar();
}

} // namespace tallyra::test
