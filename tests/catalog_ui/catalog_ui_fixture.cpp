#include "catalog_ui_fixture.h"

#include "categories/categories_module.h"
#include "platform/clock.h"
#include "platform/in_memory_secure_store.h"
#include "platform/url_opener.h"
#include "schema/tallyra_database.h"
#include "service_catalog/service_catalog_module.h"
#include "support/run_task.h"

#include <QAbstractButton>
#include <QTimeZone>

namespace tallyra::test {

namespace {

class NoBrowser : public UrlOpener {
public:
    bool openUrl(const QUrl&) override { return true; }
};

} // namespace

CatalogUiFixture::CatalogUiFixture()
{
    Providers::Overrides overrides;
    overrides.paths = m_home.sharedPaths();
    overrides.urlOpener = std::make_shared<NoBrowser>();
    overrides.secureStore = std::make_shared<InMemorySecureStore>();
    // At 15:00 UTC the local date is 15 June too for offsets from -12 up to just under +9, so a
    // local and a UTC reading of today agree there.
    overrides.clock = std::make_shared<ManualClock>(QDateTime(QDate(2024, 6, 15), QTime(15, 0), QTimeZone::utc()));
    m_providers = std::make_unique<Providers>(std::move(overrides));
    m_window.resize(1280, 860);
    m_window.show();
}

CatalogUiFixture::~CatalogUiFixture()
{
    // The screens go before the composition root they were built over.
    const QList<QWidget*> children = m_window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    // Only direct children are in the list. Deeper widgets are deleted by their own parents, and
    // listing them as well would delete them twice.
    qDeleteAll(children);
}

ServiceCatalogService& CatalogUiFixture::catalogue()
{
    return *m_providers->catalogue().service();
}

CategoriaProviders& CatalogUiFixture::categorias()
{
    return m_providers->categories().categoriaProviders();
}

void CatalogUiFixture::host(QWidget* screen)
{
    screen->setParent(&m_window);
    screen->setGeometry(0, 0, m_window.width(), m_window.height());
    screen->show();
}

qint64 CatalogUiFixture::count(const QString& sql, db::SqlParams params)
{
    const db::QueryResult result = runTask(m_providers->database().select(sql, std::move(params)));
    // The scalar has to hold a qint64, since std::get throws on another alternative. Queries
    // passed here must yield an integer, such as a count or an id.
    return std::get<qint64>(result.scalar());
}

qint64 CatalogUiFixture::categoriaId(const QString& nombre)
{
    return count(QStringLiteral("SELECT id FROM categorias WHERE nombre = ?"), {nombre});
}

void CatalogUiFixture::emptyCatalogue()
{
    // Categorías are left in place, so a test can still look them up by name afterwards.
    runTask(m_providers->database().execute(QStringLiteral("DELETE FROM service_category_eligibility")));
    runTask(m_providers->database().execute(QStringLiteral("DELETE FROM services")));
}

qint64 CatalogUiFixture::addService(const QString& code, const QString& name, bool depende)
{
    ServiceCatalogService::NewService service;
    service.code = code;
    service.name = name;
    service.dependeDeCategoria = depende;
    return runTask(catalogue().createService(std::move(service)));
}

qint64 CatalogUiFixture::addPrice(qint64 serviceId, qint64 categoriaId, qint64 cents, const QString& day)
{
    // The order differs from this helper's own: cents first, service last. All three ids and
    // amounts are qint64, so a swapped pair would still compile.
    return runTask(catalogue().addPriceEntry(cents, categoriaId, day, serviceId));
}

QString CatalogUiFixture::snackBar()
{
    SnackBar* current = SnackBarHost::of(&m_window)->current();
    return current ? current->request().message : QString();
}

void CatalogUiFixture::clearSnackBars()
{
    SnackBarHost* host = SnackBarHost::of(&m_window);
    // Closing one bar lets the next queued one take its place, so this goes on until none is
    // current.
    while (host->current())
        host->dismissCurrent();
}

void click(QWidget& root, const QString& buttonName)
{
    // The search covers all descendants of root. When nothing is found, the ASSERT below leaves
    // this function only, and the calling test carries on with the failure recorded.
    QAbstractButton* button = root.findChild<QAbstractButton*>(buttonName);
    ASSERT_NE(button, nullptr) << buttonName.toStdString();
    // As a click does: nothing while the button is disabled.
    button->click();
}

} // namespace tallyra::test
