/*
 * Builds a database on disk inside a temporary home, with the stores, clock and ledger service
 * that work on it, and prints flow records as text for gtest. The add helpers write through the
 * stores or the ledger service and return the new row's id, so a service and a client come before
 * the assignment that joins them. newFlow and newRun only build records and leave storing to the
 * caller. rowsOf and scalar read tables back with plain SQL.
 */
#include "flows_fixture.h"

#include "db/disk_open.h"
#include "shared/domain/date_functions.h"
#include "support/detached_work.h"
#include "support/run_task.h"

#include <QTimeZone>

namespace tallyra {

void PrintTo(const Flow& flow, std::ostream* os)
{
    *os << "Flow(" << flow.id() << ", " << flow.nombre().toStdString() << ", " << flow.trigger().toString().toStdString()
        << ", created " << flow.createdAt().toString(Qt::ISODateWithMs).toStdString() << ")";
}

void PrintTo(const FlowRunSummary& summary, std::ostream* os)
{
    *os << summary.succeeded << "/" << summary.failed << "/" << summary.skipped;
}

void PrintTo(const FlowRun& run, std::ostream* os)
{
    *os << "FlowRun(" << run.id() << ", flow " << run.flowId() << ", "
        << run.scheduledFor().toString(Qt::ISODate).toStdString() << ", " << nameOf(run.status()).toStdString()
        << ", error " << run.error().value_or(QStringLiteral("-")).toStdString() << ", ";
    PrintTo(run.summary(), os);
    *os << ")";
}

void PrintTo(const Money& money, std::ostream* os)
{
    *os << money.cents() << "c";
}

} // namespace tallyra

namespace tallyra::test {

QDateTime utcDay(int year, int month, int day)
{
    return QDateTime(QDate(year, month, day), QTime(0, 0), QTimeZone::utc());
}

QDateTime isoInstant(const char* text)
{
    // Text ending in Z is read as UTC; text with no offset would be read as local time and then
    // shifted, so give the zone.
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs).toUTC();
}

FlowsFixture::FlowsFixture()
    : m_database(std::make_unique<TallyraDatabase>(openOnDiskDatabase(m_home.sharedPaths()))),
      m_clients(std::make_shared<SqliteClientRepository>()),
      m_ledger(std::make_shared<SqliteLedgerRepository>()),
      m_catalogue(std::make_shared<SqliteServiceCatalogRepository>()),
      m_clock(std::make_shared<ManualClock>(utcDay(2025, 3, 5)))
{
    m_ledgerService = std::make_unique<LedgerService>(m_ledger, m_clients, m_catalogue, m_clock, *m_database);
}

FlowsFixture::~FlowsFixture()
{
    // Background work may still use the database, so it ends first, then the ledger service goes,
    // and only then is the database closed. The home is declared first and so is destroyed last.
    finishDetachedWork();
    m_ledgerService.reset();
    m_database->close();
}

std::shared_ptr<ConsolidatedBalanceService> FlowsFixture::balances()
{
    return std::make_shared<ConsolidatedBalanceService>(m_ledger, m_clients, *m_database);
}

Flow FlowsFixture::newFlow(const QString& nombre, const char* createdAt, TriggerSchedule trigger)
{
    FlowFields fields;
    fields.nombre = nombre;
    fields.trigger = trigger;
    fields.createdAt = isoInstant(createdAt);
    fields.updatedAt = fields.createdAt;
    return Flow(fields);
}

FlowRun FlowsFixture::newRun(qint64 flowId, const QDateTime& scheduledFor, FlowRunStatus status)
{
    FlowRunFields fields;
    fields.flowId = flowId;
    fields.scheduledFor = scheduledFor;
    fields.status = status;
    return FlowRun(fields);
}

qint64 FlowsFixture::addService(const QString& code, ServiceTipo tipo)
{
    // The code is stored in lower case and the name keeps the case given: "IVA" becomes code "iva"
    // and name "Servicio IVA".
    const Service service(0, code.toLower(), QStringLiteral("Servicio ") + code, Periodicity::monthly, true, tipo, false);
    return runTask(m_catalogue->createService(*m_database, service));
}

qint64 FlowsFixture::addClient(const QString& businessName, ClientFields fields)
{
    // The client is created without its parent, which a second write sets once the new id is
    // known.
    const std::optional<qint64> parent = fields.parentId;
    fields.parentId.reset();
    fields.businessName = businessName;
    if (fields.categoriaId == 0)
        fields.categoriaId = 1;
    const qint64 id = runTask(m_clients->createClient(*m_database, Client(fields)));
    if (parent)
        runTask(m_clients->setParentId(*m_database, id, parent));
    return id;
}

qint64 FlowsFixture::addAssignment(qint64 clientId, qint64 serviceId, const QString& start, std::optional<QString> end,
                                   AssignmentMode mode)
{
    ServiceAssignmentFields fields;
    fields.clientId = clientId;
    fields.serviceId = serviceId;
    fields.startDate = parseDateOnly(start);
    if (end)
        fields.endDate = parseDateOnly(*end);
    fields.mode = mode;
    return runTask(m_clients->createAssignment(*m_database, ServiceAssignment(fields)));
}

qint64 FlowsFixture::addEntry(qint64 clientId, qint64 cents)
{
    // The sign picks the kind of entry: -5000 registers a payment of 5000 cents dated 2025-02-10,
    // while 5000, or zero, goes in as a manual fee for the period 2025-02.
    if (cents < 0)
        return runTask(m_ledgerService->registerPayment(-cents, clientId, QStringLiteral("pago"), QStringLiteral("2025-02-10")));
    return runTask(m_ledgerService->accrueManualFee(Money(cents), clientId, QStringLiteral("honorario"),
                                                    utcDay(2025, 2, 1), QStringLiteral("2025-02")));
}

QStringList FlowsFixture::rowsOf(const QString& table)
{
    QStringList rows;
    // SQL can't bind a table name, so it is joined into the text; the table needs an id column for
    // the ordering.
    const db::QueryResult result =
        runTask(m_database->select(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" ORDER BY id")));
    for (const auto& row : result.rows) {
        QStringList cells;
        for (const db::SqlValue& value : row)
            cells << db::sqlValueText(value);
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

db::SqlValue FlowsFixture::scalar(const QString& sql, db::SqlParams params)
{
    const db::QueryResult result = runTask(m_database->select(sql, std::move(params)));
    // No rows gives a default SqlValue instead of a failure, so a missing row can be compared like
    // a value.
    return result.isEmpty() ? db::SqlValue() : result.scalar();
}

} // namespace tallyra::test
