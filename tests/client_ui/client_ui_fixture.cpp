/*
 * Builds a client UI test environment around one on-disk database, with real services and
 * repositories behind the pages and dialogs. The client, consent and ledger services share one
 * client repository, and a manual clock drives consent, ledger and category timestamps. Tests seed
 * rows through the add helpers, hand the dependency bundles to a widget, wait for it to load, then
 * inspect stored clients or recorded navigations. The helpers run each database task to completion
 * before returning.
 */
#include "client_ui_fixture.h"

#include "support/detached_work.h"
#include "support/fixed_categorias.h"
#include "categories/application/categoria_service.h"
#include "categories/infrastructure/sqlite_categoria_repository.h"
#include "categories/infrastructure/sqlite_subcategoria_repository.h"
#include "db/disk_open.h"
#include "ledger/infrastructure/sqlite_ledger_repository.h"
#include "service_catalog/infrastructure/sqlite_service_catalog_repository.h"
#include "support/run_task.h"
#include "support/wait_until.h"

#include <QTest>
#include <QTimeZone>

namespace tallyra::test {

ClientUiFixture::ClientUiFixture()
    : m_database(std::make_unique<TallyraDatabase>(openOnDiskDatabase(m_home.sharedPaths())))
    , m_clock(std::make_shared<ManualClock>(QDateTime(QDate(2025, 3, 5), QTime(14, 30), QTimeZone::utc())))
    , m_clients(std::make_shared<SqliteClientRepository>())
{
    m_clientService = std::make_shared<ClientService>(m_clients, *m_database);
    m_clientsList = std::make_shared<ClientsListService>(m_clients, *m_database);
    m_consent = std::make_shared<ClientConsentService>(m_clients, *m_database, m_clock);
    m_ledger = std::make_shared<LedgerService>(std::make_shared<SqliteLedgerRepository>(), m_clients,
                                               std::make_shared<SqliteServiceCatalogRepository>(), m_clock,
                                               *m_database);
    auto service = std::make_shared<CategoriaService>(std::make_shared<SqliteCategoriaRepository>(m_clock),
                                                      std::make_shared<SqliteSubcategoriaRepository>(m_clock),
                                                      *m_database);
    m_categorias = std::make_unique<CategoriaProviders>(std::move(service), std::make_shared<FixedSubcategoriasPreference>(),
                                                        noSubcategoriaDependents());
}

ClientUiFixture::~ClientUiFixture()
{
    // Must come before the close: detached work may still be using the database that the services
    // hold by reference.
    finishDetachedWork();
    m_database->close();
}

// The bundle borrows from the fixture through a raw categorias pointer and lambdas capturing this,
// so the fixture must outlive any dialog using it.
CreateClientDialogDeps ClientUiFixture::dialogDeps()
{
    CreateClientDialogDeps deps;
    deps.clientService = m_clientService;
    deps.consentService = m_consent;
    deps.categorias = m_categorias.get();
    // Reads m_padron at call time, so a test can replace it after building the dialog.
    deps.padronLookup = [this] { return m_padron; };
    deps.navigate = [this](const QString& location) { m_navigations << location; };
    return deps;
}

ClientsListPageDeps ClientUiFixture::pageDeps()
{
    ClientsListPageDeps deps;
    deps.clientsList = m_clientsList;
    deps.ledger = m_ledger;
    deps.categorias = m_categorias.get();
    deps.createDialog = dialogDeps();
    // Page and nested dialog append to the same list, so navigations from both appear in call
    // order.
    deps.navigate = [this](const QString& location) { m_navigations << location; };
    return deps;
}

// Returns the first exact name match, or 0 when none exists.
qint64 ClientUiFixture::categoriaId(const QString& nombre)
{
    const QList<Categoria> list = runTask(m_categorias->categoriasProvider().get());
    for (const Categoria& categoria : list) {
        if (categoria.nombre() == nombre)
            return categoria.id();
    }
    return 0;
}

qint64 ClientUiFixture::addCategoria(const QString& nombre, bool activa)
{
    const qint64 id = runTask(m_categorias->categoriaService().createCategoria(
        Categoria({.nombre = nombre, .activa = activa, .orden = 50})));
    // Drops cached lists so a later categoriaId or page load sees the new row.
    m_categorias->invalidateCategoriaLists();
    return id;
}

qint64 ClientUiFixture::addClient(const QString& name, qint64 categoriaId, ClientStatus status,
                                  std::optional<QString> cuit, ClientTipo tipo, std::optional<qint64> subcategoriaId)
{
    ClientFields fields;
    fields.businessName = name;
    fields.categoriaId = categoriaId;
    fields.subcategoriaId = subcategoriaId;
    fields.status = status;
    fields.tipo = tipo;
    if (cuit)
        fields.cuit = Cuit::parse(*cuit);
    // Writes straight through the repository, bypassing ClientService.
    return runTask(m_clients->createClient(*m_database, Client(fields)));
}

// The sign picks the entry: 1500 accrues a fee of 1500 cents, -1500 registers a payment of 1500,
// and 0 still accrues a zero fee.
void ClientUiFixture::addBalance(qint64 clientId, qint64 cents)
{
    if (cents >= 0) {
        runTask(m_ledger->accrueManualFee(Money(cents), clientId, QStringLiteral("Honorario"), m_clock->nowUtc(),
                                          QStringLiteral("2025-03")));
    } else {
        runTask(m_ledger->registerPayment(-cents, clientId, QStringLiteral("Pago"), QStringLiteral("2025-03-05")));
    }
}

QList<Client> ClientUiFixture::storedClients()
{
    return runTask(m_clients->listClients(*m_database));
}

bool waitLoaded(ClientsListPage& page)
{
    // Keeps the event loop running while polling; returns false if the page is still loading after
    // kPatienceMs.
    return QTest::qWaitFor([&] { return !page.isLoading(); }, kPatienceMs);
}

} // namespace tallyra::test
