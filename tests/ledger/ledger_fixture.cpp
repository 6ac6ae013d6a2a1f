#include "ledger_fixture.h"

#include "client/domain/errors.h"
#include "db/disk_open.h"
#include "shared/domain/date_functions.h"
#include "support/run_task.h"

#include <QTimeZone>

namespace tallyra::test {

namespace {
[[noreturn]] void notUsed()
{
    throw StateError(QStringLiteral("not used by the ledger"));
}
} // namespace

QCoro::Task<QList<Client>> InMemoryClientRepository::listClients(db::Executor&)
{
    co_return m_clients.values();
}

QCoro::Task<Client> InMemoryClientRepository::getClient(db::Executor&, qint64 clientId)
{
    const auto found = m_clients.constFind(clientId);
    if (found == m_clients.constEnd())
        throw ClientNotFoundException(clientId);
    co_return *found;
}

QCoro::Task<QList<Client>> InMemoryClientRepository::listClientsByIds(db::Executor&, QList<qint64> clientIds)
{
    QList<Client> found;
    for (qint64 id : clientIds) {
        if (m_clients.contains(id))
            found.push_back(m_clients.value(id));
    }
    co_return found;
}

QCoro::Task<std::optional<Client>> InMemoryClientRepository::findByCuit(db::Executor&, Cuit, std::optional<qint64>)
{
    notUsed();
    co_return std::nullopt;
}

QCoro::Task<qint64> InMemoryClientRepository::createClient(db::Executor&, Client)
{
    notUsed();
    co_return 0;
}

QCoro::Task<void> InMemoryClientRepository::updateClient(db::Executor&, Client)
{
    notUsed();
    co_return;
}

QCoro::Task<void> InMemoryClientRepository::setParentId(db::Executor&, qint64, std::optional<qint64>)
{
    notUsed();
    co_return;
}

QCoro::Task<QList<Client>> InMemoryClientRepository::findChildrenOf(db::Executor&, qint64 clientId)
{
    QList<Client> children;
    for (const Client& client : m_clients) {
        if (client.parentId() == clientId)
            children.push_back(client);
    }
    std::sort(children.begin(), children.end(), [](const Client& a, const Client& b) {
        return a.businessName().toLower() < b.businessName().toLower();
    });
    co_return children;
}

QCoro::Task<std::vector<std::pair<qint64, QList<Client>>>> InMemoryClientRepository::findAllChildrenIn(db::Executor&,
                                                                                                       QList<qint64>)
{
    notUsed();
    co_return {};
}

QCoro::Task<std::optional<Client>> InMemoryClientRepository::findParentOf(db::Executor&, qint64)
{
    notUsed();
    co_return std::nullopt;
}

QCoro::Task<bool> InMemoryClientRepository::hasChildren(db::Executor&, qint64)
{
    notUsed();
    co_return false;
}

QCoro::Task<qint64> InMemoryClientRepository::countLinkedChildren(db::Executor&)
{
    notUsed();
    co_return 0;
}

QCoro::Task<QList<ServiceAssignment>> InMemoryClientRepository::listAssignmentsByClient(db::Executor&, qint64)
{
    notUsed();
    co_return {};
}

QCoro::Task<QList<ServiceAssignment>> InMemoryClientRepository::listAllAssignments(db::Executor&)
{
    co_return m_assignments.values();
}

QCoro::Task<QList<ServiceAssignment>> InMemoryClientRepository::listAssignmentsByIds(db::Executor&, QList<qint64>)
{
    notUsed();
    co_return {};
}

QCoro::Task<ServiceAssignment> InMemoryClientRepository::getAssignment(db::Executor&, qint64 assignmentId)
{
    const auto found = m_assignments.constFind(assignmentId);
    if (found == m_assignments.constEnd())
        throw AssignmentNotFoundException(assignmentId);
    co_return *found;
}

QCoro::Task<qint64> InMemoryClientRepository::createAssignment(db::Executor&, ServiceAssignment)
{
    notUsed();
    co_return 0;
}

QCoro::Task<void> InMemoryClientRepository::updateAssignment(db::Executor&, ServiceAssignment)
{
    notUsed();
    co_return;
}

QCoro::Task<void> InMemoryClientRepository::endAssignment(db::Executor&, qint64, QDateTime)
{
    notUsed();
    co_return;
}

QCoro::Task<void> InMemoryClientRepository::endAssignmentInCascade(db::Executor&, QDateTime, qint64, QString)
{
    notUsed();
    co_return;
}

LedgerFixture::LedgerFixture()
    : m_database(std::make_unique<TallyraDatabase>(openOnDiskDatabase(m_home.sharedPaths()))),
      m_ledger(std::make_shared<DriftLedgerRepository>(*m_database)),
      m_clients(std::make_shared<InMemoryClientRepository>()),
      m_catalogue(std::make_shared<DriftServiceCatalogRepository>(*m_database)),
      m_clock(std::make_shared<ManualClock>(QDateTime(QDate(2024, 5, 10), QTime(15, 30), QTimeZone::utc())))
{
    m_service = std::make_unique<LedgerService>(m_ledger, m_clients, m_catalogue, m_clock);
}

LedgerFixture::~LedgerFixture()
{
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
    return runTask(m_catalogue->createService(service));
}

void LedgerFixture::addPrice(qint64 serviceId, qint64 categoriaId, qint64 cents, const QString& from)
{
    const FeeEntry entry(0, serviceId, categoriaId, Money(cents), parseDateOnly(from));
    runTask(m_catalogue->addFeeEntry(entry));
}

Client LedgerFixture::addClient(qint64 id, qint64 categoriaId, std::optional<qint64> subcategoriaId,
                                std::optional<qint64> parentId)
{
    ClientFields fields;
    fields.id = id;
    fields.businessName = QStringLiteral("Cliente %1").arg(id);
    fields.categoriaId = categoriaId;
    fields.subcategoriaId = subcategoriaId;
    fields.parentId = parentId;
    const Client client(fields);
    m_clients->put(client);
    return client;
}

qint64 LedgerFixture::addAssignment(qint64 id, qint64 clientId, qint64 serviceId, const QString& start,
                                    std::optional<QString> end, std::optional<qint64> overrideCents)
{
    ServiceAssignmentFields fields;
    fields.id = id;
    fields.clientId = clientId;
    fields.serviceId = serviceId;
    fields.startDate = parseDateOnly(start);
    if (end)
        fields.endDate = parseDateOnly(*end);
    if (overrideCents)
        fields.overrideAmount = Money(*overrideCents);
    m_clients->put(ServiceAssignment(fields));
    return id;
}

QStringList LedgerFixture::snapshot()
{
    QStringList rows;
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
        rows << QStringLiteral("--");
    }
    return rows;
}

db::SqlValue LedgerFixture::scalar(const QString& sql, db::SqlParams params)
{
    const db::QueryResult result = runTask(m_database->select(sql, std::move(params)));
    return result.isEmpty() ? db::SqlValue() : result.scalar();
}

} // namespace tallyra::test
