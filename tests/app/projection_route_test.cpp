// "Proyección" in the window the program composes, after the user changes what it is made from:
// each revisit shows the data as it now stands, both horizons tell the same months alike, and
// what is exported is what the screen shows.
#include "routed_window.h"
#include "categories/application/categoria_providers.h"
#include "categories/application/categoria_service.h"
#include "categories/categories_module.h"
#include "client/application/client_service.h"
#include "client/client_module.h"
#include "reports/presentation/pages/projection_page.h"
#include "reports/presentation/pages/reports_pages.h"
#include "reports/presentation/widgets/report_preview.h"
#include "reports/presentation/widgets/report_sections_table.h"
#include "service_catalog/application/service_catalog_service.h"
#include "service_catalog/service_catalog_module.h"
#include "shared/domain/number_text.h"
#include "support/qt_printers.h"
#include "support/run_task.h"
#include "support/wait_until.h"

#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace tallyra;
using test::runTask;
using test::waitUntil;

namespace {

using Kind = ReportSectionRow::Kind;

// What the screen shows once loaded: its rows ("cliente|servicio|fee") and its total.
struct Shown {
    QStringList rows;
    QString total;
};

// The page once its report shows. What a reload replaced may linger hidden until it is deleted.
ReportSectionsTable* shownTable(ProjectionPage& page)
{
    for (auto* table : page.findChildren<ReportSectionsTable*>(QStringLiteral("projectionTable")))
        if (table->isVisible())
            return table;
    return nullptr;
}

// Proyección as the window shows it, once its report is on screen. A page left behind still sits in
// the window until its deferred delete runs, so the page read is the one the frame shows.
ProjectionPage* loadedPage(test::RoutedWindow& routed)
{
    ProjectionPage* page = nullptr;
    const bool loaded = waitUntil([&] {
        page = qobject_cast<ProjectionPage*>(routed.frame->currentPage());
        return page && page->isVisible() && page->loadState() == ReportScreen::LoadState::data && shownTable(*page);
    });
    return loaded ? page : nullptr;
}

Shown shownOn(ProjectionPage& page)
{
    ReportSectionsTable* table = shownTable(page);
    QString total;
    for (auto* label : page.findChildren<QLabel*>(QStringLiteral("grandTotalAmount")))
        if (label->isVisible())
            total = label->text();
    return {table ? table->linesOf(Kind::item) : QStringList(), total};
}

// Goes to the catalogue of reports and opens Proyección from its card, as the user does (leaving
// Proyección when it shows).
ProjectionPage* openFromCatalogue(test::RoutedWindow& routed)
{
    routed.router.go(QStringLiteral("/reports/catalog"));
    ReportCard* card = nullptr;
    const bool shown = waitUntil([&] {
        QWidget* catalogue = routed.frame->currentPage();
        if (!catalogue)
            return false;
        for (auto* candidate : catalogue->findChildren<ReportCard*>())
            if (candidate->property("route").toString() == QStringLiteral("/reports/projection") && candidate->isVisible())
                card = candidate;
        return card != nullptr;
    });
    if (!shown)
        return nullptr;
    QTest::mouseClick(card, Qt::LeftButton);
    return loadedPage(routed);
}

ProjectionPage* showHorizon(test::RoutedWindow& routed, ProjectionPage& page, int months)
{
    auto* segment = page.findChild<QPushButton*>(QStringLiteral("horizon%1").arg(months));
    if (!segment)
        return nullptr;
    QTest::mouseClick(segment, Qt::LeftButton);
    return page.horizon() == months ? loadedPage(routed) : nullptr;
}

// Exports the CSV from its button and reads the file written, as the screen's rows and the sum of
// its amounts.
QStringList projectionCsvFiles(test::RoutedWindow& routed)
{
    QStringList paths;
    QDirIterator files(routed.home.root() + QStringLiteral("/Documents"), {QStringLiteral("proyeccion*.csv")},
                       QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext())
        paths << files.next();
    return paths;
}

Shown exportedCsv(test::RoutedWindow& routed, ProjectionPage& page)
{
    const QStringList before = projectionCsvFiles(routed);
    bool finished = false;
    QObject::connect(&page, &ReportScreen::exportFinished, &page, [&finished] { finished = true; });
    QTest::mouseClick(page.exportButtons()->csvButton(), Qt::LeftButton);
    if (!waitUntil([&] { return finished; }))
        return {};
    // The file this export wrote: the one that was not there before.
    QString newest;
    for (const QString& path : projectionCsvFiles(routed))
        if (!before.contains(path))
            newest = path;
    QFile file(newest);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines =
        QString::fromUtf8(file.readAll()).remove(QChar(0xFEFF)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (!lines.isEmpty())
        lines.removeFirst(); // the header
    Shown exported;
    qint64 sum = 0;
    for (const QString& line : std::as_const(lines)) {
        // Month, client, service and amount; the test's names hold no comma.
        QStringList cells = line.split(QLatin1Char(','));
        for (QString& cell : cells)
            cell.remove(QLatin1Char('"'));
        if (cells.size() != 4)
            return {};
        const qint64 cents = qRound64(cells[3].toDouble() * 100);
        sum += cents;
        exported.rows << cells[1] + QLatin1Char('|') + cells[2] + QLatin1Char('|') + formatPesos(Money(cents));
    }
    exported.total = formatPesos(Money(sum));
    return exported;
}

QString row(const char* client, qint64 cents)
{
    return QString::fromUtf8(client) + QStringLiteral("|Liquidación IVA|") + formatPesos(Money(cents));
}

} // namespace

TEST(ProjectionRouteTest, EachRevisitShowsWhatTheDataNowGivesOnScreenAndInTheExport)
{
    auto clock = std::make_shared<ManualClock>(QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC));
    test::RoutedWindow routed(clock);
    Providers& providers = routed.providers;
    const QList<Categoria> categorias =
        runTask(providers.categories().categoriaProviders().categoriaService().listCategorias());
    ASSERT_FALSE(categorias.isEmpty());
    const qint64 categoria = categorias.first().id();
    std::shared_ptr<ServiceCatalogService> catalogue = providers.catalogue().service();
    ServiceCatalogService::NewService iva;
    iva.code = QStringLiteral("iva-t");
    iva.name = QStringLiteral("Liquidación IVA");
    const qint64 service = runTask(catalogue->createService(iva));
    runTask(catalogue->addPriceEntry(1000000, categoria, QStringLiteral("2026-01-01"), service));
    std::shared_ptr<ClientService> clients = providers.clients().service();
    auto newClient = [&](const QString& name) {
        NewClientInput input;
        input.businessName = name;
        input.categoriaId = categoria;
        return runTask(clients->createClient(input));
    };
    auto assign = [&](qint64 client) {
        AssignServiceInput input;
        input.clientId = client;
        input.serviceId = service;
        input.startDate = QStringLiteral("2026-01-01");
        runTask(clients->assignService(input));
    };
    const qint64 acosta = newClient(QStringLiteral("Acosta"));
    const qint64 benitez = newClient(QStringLiteral("Benítez"));
    assign(acosta);

    // Both horizons are seen first, so each has something kept when the data changes.
    ProjectionPage* page = openFromCatalogue(routed);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(shownOn(*page).rows, (QStringList{row("Acosta", 1000000), row("Acosta", 1000000), row("Acosta", 1000000)}));
    ASSERT_NE(showHorizon(routed, *page, 6), nullptr);
    EXPECT_EQ(shownOn(*page).rows.size(), 6);

    struct Step {
        const char* what;
        std::function<void()> change;
        // The three months after the current one, each month's rows in order.
        QStringList rows;
        qint64 totalCents;
    };
    const Step steps[] = {
        {"a new assignment", [&] { assign(benitez); },
         {row("Acosta", 1000000), row("Benítez", 1000000), row("Acosta", 1000000), row("Benítez", 1000000),
          row("Acosta", 1000000), row("Benítez", 1000000)},
         6000000},
        {"a new price from May",
         [&] { runTask(catalogue->addPriceEntry(1500000, categoria, QStringLiteral("2026-05-01"), service)); },
         {row("Acosta", 1000000), row("Benítez", 1000000), row("Acosta", 1500000), row("Benítez", 1500000),
          row("Acosta", 1500000), row("Benítez", 1500000)},
         8000000},
        {"a client no longer recurring",
         [&] {
             ClientUpdateInput update = updateInputOf(runTask(clients->getClient(benitez)));
             update.tipo = ClientTipo::oneTime;
             runTask(clients->updateClient(update));
         },
         {row("Acosta", 1000000), row("Acosta", 1500000), row("Acosta", 1500000)},
         4000000},
        {"the next month",
         [&] { clock->set(QDateTime(QDate(2026, 4, 1), QTime(12, 0), Qt::UTC)); },
         {row("Acosta", 1500000), row("Acosta", 1500000), row("Acosta", 1500000)},
         4500000},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        page = openFromCatalogue(routed);
        ASSERT_NE(page, nullptr);
        const Shown three = shownOn(*page);
        EXPECT_EQ(three.rows, step.rows);
        EXPECT_EQ(three.total, formatPesos(Money(step.totalCents)));

        const Shown exported = exportedCsv(routed, *page);
        EXPECT_EQ(exported.rows, three.rows);
        EXPECT_EQ(exported.total, three.total);

        // The longer horizon tells the same three months alike.
        ASSERT_NE(showHorizon(routed, *page, 6), nullptr);
        EXPECT_EQ(shownOn(*page).rows.mid(0, three.rows.size()), three.rows);
    }
}
