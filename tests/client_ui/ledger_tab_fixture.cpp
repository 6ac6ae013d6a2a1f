/*
 * Builds the world the current-account tests run in: an on-disk database in a temporary home, a
 * manual clock, the repositories and services over them, and one client. The seeding helpers write
 * through the same stores and services that the tab reads, each blocking in runTask until its id
 * is known. Seed first and then call openTab, or use reloadAndWait for a tab that is already open.
 * The fixture must outlive its tabs and dialogs, which borrow objects from it.
 */
#include "ledger_tab_fixture.h"

#include "db/disk_open.h"
#include "shared/domain/date_functions.h"
#include "support/detached_work.h"
#include "support/run_task.h"

#include <QDialog>
#include <QSignalSpy>
#include <QTimeZone>

namespace tallyra::test {

// Members are built in the order the class declares them, so the temporary home exists before the
// database file is opened in it.
LedgerTabFixture::LedgerTabFixture()
    : m_database(std::make_unique<TallyraDatabase>(openOnDiskDatabase(m_home.sharedPaths()))),
      m_clock(std::make_shared<ManualClock>(QDateTime(QDate(2024, 5, 10), QTime(15, 30), QTimeZone::utc()))),
      m_ledgerStore(std::make_shared<SqliteLedgerRepository>()),
      m_clients(std::make_shared<SqliteClientRepository>()),
      m_catalogueStore(std::make_shared<SqliteServiceCatalogRepository>())
{
    m_ledger = std::make_shared<LedgerService>(m_ledgerStore, m_clients, m_catalogueStore, m_clock, *m_database);
    m_clientService = std::make_shared<ClientService>(m_clients, *m_database);
    m_catalogue = std::make_shared<ServiceCatalogService>(m_catalogueStore, *m_database);
    m_preferences = std::make_shared<SqliteAppPreferencesRepository>();
    m_showCtaCte = std::make_unique<ShowRevertedDeletedCtaCteNotifier>(m_preferences, *m_database);
    m_showPagos = std::make_unique<ShowRevertedDeletedPagosNotifier>(m_preferences, *m_database);
    m_showDevengamientos = std::make_unique<ShowRevertedDeletedDevengamientosNotifier>(m_preferences, *m_database);
    ClientFields fields;
    fields.businessName = QStringLiteral("Estudio Pérez");
    // Must match the category that service() prices; with another one the client would have no
    // price in force.
    fields.categoriaId = 1;
    m_clientId = runTask(m_clients->createClient(*m_database, Client(fields)));
}

LedgerTabFixture::~LedgerTabFixture()
{
    // Background work may still be using the database, so it has to end before the connection
    // closes.
    finishDetachedWork();
    m_database->close();
}

CurrentAccountTabDeps LedgerTabFixture::deps()
{
    CurrentAccountTabDeps deps;
    deps.account = std::make_shared<CurrentAccountService>(m_ledger, m_clientService, m_catalogue);
    deps.ledger = m_ledger;
    // The three switches are passed as raw pointers and stay owned by the fixture.
    deps.showCtaCte = m_showCtaCte.get();
    deps.showDevengamientos = m_showDevengamientos.get();
    deps.showPagos = m_showPagos.get();
    deps.clock = m_clock;
    return deps;
}

std::unique_ptr<CurrentAccountTab> LedgerTabFixture::openTab()
{
    auto tab = std::make_unique<CurrentAccountTab>(m_clientId, deps());
    // A fixed size and a shown window give the rows real geometry, which the click helpers depend
    // on.
    tab->resize(1000, 800);
    tab->show();
    // The switches load their preferences apart from the tab, so a loaded tab alone is not enough.
    waitUntil([&] { return tab->isLoaded() && !m_showPagos->isLoading() && !m_showCtaCte->isLoading(); });
    return tab;
}

qint64 LedgerTabFixture::fee(qint64 cents, const QString& day, const QString& description)
{
    const QDateTime when(QDate::fromString(day, Qt::ISODate), QTime(0, 0), QTimeZone::utc());
    // The period is the year and month of the ISO day: "2024-01-05" gives "2024-01".
    return runTask(m_ledger->accrueManualFee(Money(cents), m_clientId, description, when, day.left(7)));
}

qint64 LedgerTabFixture::payment(qint64 cents, const QString& day)
{
    // The amount is passed positive; the ledger stores a payment as negative.
    return runTask(m_ledger->registerPayment(cents, m_clientId, QStringLiteral("Pago"), day));
}

qint64 LedgerTabFixture::service(const QString& name, qint64 cents, const QString& from, bool active)
{
    const Service service(0, name.toLower(), name, Periodicity::monthly, active, ServiceTipo::recurring, true);
    const qint64 id = runTask(m_catalogueStore->createService(*m_database, service));
    // Comes second because the price needs the id of the stored service. With `from` after an
    // accrued month, the service exists but has no price for it.
    runTask(m_catalogueStore->addFeeEntry(*m_database, FeeEntry(0, id, 1, Money(cents), parseDateOnly(from))));
    return id;
}

qint64 LedgerTabFixture::assign(qint64 serviceId, const QString& start, std::optional<QString> end)
{
    ServiceAssignmentFields fields;
    fields.clientId = m_clientId;
    fields.serviceId = serviceId;
    fields.startDate = parseDateOnly(start);
    // Without an end the field is left unset and the assignment stays open.
    if (end)
        fields.endDate = parseDateOnly(*end);
    return runTask(m_clients->createAssignment(*m_database, ServiceAssignment(fields)));
}

bool reloadAndWait(CurrentAccountTab& tab)
{
    // Connected before the reload starts so that its signal is seen. The result is false if
    // nothing loads within 30 seconds.
    QSignalSpy spy(&tab, &CurrentAccountTab::loaded);
    tab.reload();
    return spy.wait(30000);
}

} // namespace tallyra::test
