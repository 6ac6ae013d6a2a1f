// Responsiveness of a client's "Cuenta corriente" tab with long histories (1,000 and 5,000
// entries): the tab's reload (read and redraw) and the rebuild that the client page does after
// every change (a new tab from the data it loaded), each until the next paint of the sub-tab
// shown, with the event loop's longest stall meanwhile (a 5-ms timer). Prints median and maximum
// over the repetitions and exits 1 when a stall goal is missed (50 ms at 1,000 entries, 100 ms at
// 5,000). Run it offscreen:
//   QT_QPA_PLATFORM=offscreen build/bench/ledger_view_bench [repetitions]

#include "bench_data.h"
#include "event_loop_probe.h"

#include "client/application/client_service.h"
#include "client/infrastructure/sqlite_client_repository.h"
#include "client/presentation/current_account_tab.h"
#include "client/presentation/entry_row.h"
#include "client/presentation/statement_view.h"
#include "schema/tallyra_database.h"
#include "db/disk_open.h"
#include "ledger/application/ledger_service.h"
#include "ledger/infrastructure/sqlite_ledger_repository.h"
#include "platform/clock.h"
#include "service_catalog/application/service_catalog_service.h"
#include "service_catalog/infrastructure/sqlite_service_catalog_repository.h"
#include "settings/application/preference_notifiers.h"
#include "settings/infrastructure/sqlite_app_preferences_repository.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEventLoop>
#include <QTabBar>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

using namespace tallyra;
using namespace tallyra::bench;

namespace {


// Measures how a client's account tab reloads and rebuilds over a real database file in a
// temporary directory. main builds one Environment, fills one client per history size, runs both
// measurements on it and judges each Series by its worst stall. Each repetition starts a stall
// meter and a clock, arms a PaintAfterLoad probe before the work that paints, then waits on it.
// Environment owns what the tabs use, and deps() lends its notifiers as raw pointers, so tabs must
// be deleted before it. The dir member is declared first so that it is destroyed last, after the
// database stored in it.
struct Environment {
    QTemporaryDir dir;
    std::unique_ptr<TallyraDatabase> database;
    std::shared_ptr<SqliteLedgerRepository> ledgerStore;
    std::shared_ptr<SqliteClientRepository> clients = std::make_shared<SqliteClientRepository>();
    std::shared_ptr<SqliteServiceCatalogRepository> catalogueStore;
    std::shared_ptr<SystemClock> clock = std::make_shared<SystemClock>();
    std::shared_ptr<LedgerService> ledger;
    std::shared_ptr<ClientService> clientService;
    std::shared_ptr<ServiceCatalogService> catalogue;
    std::shared_ptr<SqliteAppPreferencesRepository> preferences;
    std::unique_ptr<ShowRevertedDeletedCtaCteNotifier> showCtaCte;
    std::unique_ptr<ShowRevertedDeletedDevengamientosNotifier> showDevengamientos;
    std::unique_ptr<ShowRevertedDeletedPagosNotifier> showPagos;
    QList<qint64> serviceIds;

    Environment()
    {
        database = std::make_unique<TallyraDatabase>(openDatabaseFile(dir.filePath(QStringLiteral("tallyra.db"))));
        ledgerStore = std::make_shared<SqliteLedgerRepository>();
        catalogueStore = std::make_shared<SqliteServiceCatalogRepository>();
        ledger = std::make_shared<LedgerService>(ledgerStore, clients, catalogueStore, clock, *database);
        clientService = std::make_shared<ClientService>(clients, *database);
        catalogue = std::make_shared<ServiceCatalogService>(catalogueStore, *database);
        preferences = std::make_shared<SqliteAppPreferencesRepository>();
        showCtaCte = std::make_unique<ShowRevertedDeletedCtaCteNotifier>(preferences, *database);
        showDevengamientos = std::make_unique<ShowRevertedDeletedDevengamientosNotifier>(preferences, *database);
        showPagos = std::make_unique<ShowRevertedDeletedPagosNotifier>(preferences, *database);
        serviceIds = await(createServices(*database, *catalogueStore));
    }

    ~Environment()
    {
        // The notifiers were built on *database, so they go before it is closed. The services
        // still refer to it after the close, but as later members they are destroyed before the
        // database object itself.
        showCtaCte.reset();
        showDevengamientos.reset();
        showPagos.reset();
        database->close();
    }

    CurrentAccountTabDeps deps() const
    {
        CurrentAccountTabDeps deps;
        // Each call builds a new account service over the same shared ledger, client and catalogue
        // services, so tabs share data but not this object.
        deps.account = std::make_shared<CurrentAccountService>(ledger, clientService, catalogue);
        deps.ledger = ledger;
        deps.showCtaCte = showCtaCte.get();
        deps.showDevengamientos = showDevengamientos.get();
        deps.showPagos = showPagos.get();
        deps.clock = clock;
        return deps;
    }
};

// The viewport that draws the rows of the sub-tab shown.
QWidget* shownRows(CurrentAccountTab& tab)
{
    // Index 0 is the statement table, 1 the fees list and any other index the payments list. The
    // lookups are dereferenced unchecked, so the object names here must match those the tab sets.
    const int subTab = tab.findChild<QTabBar*>(QStringLiteral("ledgerSubTabs"))->currentIndex();
    if (subTab == 0)
        return tab.findChild<StatementView*>()->table()->viewport();
    return tab.findChild<EntryListView*>(subTab == 1 ? QStringLiteral("feesList") : QStringLiteral("paymentsList"))
        ->viewport();
}

// Waits for the tab's next `loaded` (when asked) and then the next paint of its rows.
class PaintAfterLoad final : public bench::PaintWaiter {
public:
    // The base gets the address of the caller's clock, so that clock must be declared before the
    // probe and outlive it.
    PaintAfterLoad(CurrentAccountTab* tab, bool waitForLoad, const QElapsedTimer& since)
        : PaintWaiter(&since, !waitForLoad)
    {
        // The viewport is looked up when the load ends, not when the probe is built. With this as
        // the connection's context, the connection ends with the probe, so a load that finishes
        // after a failed wait cannot call into a destroyed one.
        if (waitForLoad)
            connect(tab, &CurrentAccountTab::loaded, this, [this, tab] {
                markLoaded();
                watchViewport(shownRows(*tab));
            });
        else
            watchViewport(shownRows(*tab));
    }
};

// Filled by position as {name, {}, {}, 0, goal}, so the field order matters. A failed repetition
// adds to failures and to neither vector, which keeps times and stalls the same length.
struct Series {
    QString name;
    std::vector<double> times;
    std::vector<double> stalls;
    int failures = 0;
    double stallGoalMs = 0;
};

void print(const Series& s)
{
    // The worst stall decides, not the median: with a goal of 50, stalls of 12, 14 and 51 ms miss
    // it, and so does one of exactly 50. A single failure also misses it.
    const bool met = s.failures == 0 && maximum(s.stalls) < s.stallGoalMs;
    std::printf("%-52s time median %7.1f ms  max %7.1f ms   stall median %6.1f ms  max %6.1f ms  (goal < %.0f ms) %s\n",
                s.name.toUtf8().constData(), median(s.times), maximum(s.times), median(s.stalls), maximum(s.stalls),
                s.stallGoalMs, met ? "OK" : "MISSED");
}

// The tab's own reload, on the sub-tab given.
Series measureReload(CurrentAccountTab& tab, int subTab, const QString& name, int repetitions, double goal)
{
    Series series{name, {}, {}, 0, goal};
    tab.findChild<QTabBar*>(QStringLiteral("ledgerSubTabs"))->setCurrentIndex(subTab);
    // Lets the events of the sub-tab switch run now, so that they don't count in the first
    // repetition.
    QCoreApplication::processEvents();
    for (int i = 0; i < repetitions; ++i) {
        StallMeter stall;
        QElapsedTimer clock;
        stall.start();
        clock.start();
        // The probe must exist before reload() is called, or a quick load could emit its signal
        // with nobody listening.
        PaintAfterLoad probe(&tab, true, clock);
        tab.reload();
        const bool painted = probe.wait();
        const double stallMs = stall.stopMs();
        if (!painted) {
            ++series.failures;
            continue;
        }
        series.times.push_back(probe.paintMs());
        series.stalls.push_back(stallMs);
    }
    return series;
}

// What the client page does after every change: a new tab from the data it has just read.
Series measureRebuild(Environment& env, qint64 clientId, QWidget& window, const QString& name, int repetitions,
                      double goal)
{
    Series series{name, {}, {}, 0, goal};
    // Read once, before any clock starts, so the rebuild times leave out the database reads.
    const LedgerView ledger = await(env.ledger->getClientLedger(clientId));
    const QList<ServiceAssignment> assignments = await(env.clientService->listAssignments(clientId));
    const QList<Service> services = await(env.catalogue->listServices());
    for (int i = 0; i < repetitions; ++i) {
        StallMeter stall;
        QElapsedTimer clock;
        stall.start();
        // The clock starts before the constructor, so building the widgets is part of the time.
        clock.start();
        auto* tab = new CurrentAccountTab(clientId, env.deps(), CurrentAccountData{ledger, assignments, services},
                                          &window);
        tab->resize(window.size());
        // The tab already has its data, so there is no load to wait for. The probe is armed before
        // show() so that it sees the first paint.
        PaintAfterLoad probe(tab, false, clock);
        tab->show();
        const bool painted = probe.wait();
        const double stallMs = stall.stopMs();
        // Deleted after the meter has stopped, so the teardown isn't measured, and before the next
        // repetition, so old tabs don't pile up in the window. The results are then read from the
        // probe, which outlives the tab.
        delete tab;
        QCoreApplication::processEvents();
        if (!painted) {
            ++series.failures;
            continue;
        }
        series.times.push_back(probe.paintMs());
        series.stalls.push_back(stallMs);
    }
    return series;
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication, which picks its platform plugin when constructed. A value
    // already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // atoi gives 0 for text that isn't a number, so "abc" and "-3" both run one repetition.
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;

    Environment env;
    std::vector<Series> results;
    // Both sizes share one database, so the second client is measured with the first one's entries
    // also in the file.
    for (const auto& [entries, goal] : {std::pair{1000, 50.0}, std::pair{5000, 100.0}}) {
        const qint64 clientId = await(populateAccount(*env.database, env.serviceIds, entries));
        const qsizetype stored = await(env.ledger->getClientLedger(clientId)).entries.size();
        std::fprintf(stderr, "client %lld: %lld entries\n", qlonglong(clientId), qlonglong(stored));

        QWidget window;
        window.resize(1280, 900);
        window.show();
        auto* tab = new CurrentAccountTab(clientId, env.deps(), &window);
        tab->resize(window.size());
        tab->show();
        QEventLoop settle;
        QObject::connect(tab, &CurrentAccountTab::loaded, &settle, &QEventLoop::quit);
        // Quitting a loop that isn't running does nothing, so if the tab had already loaded,
        // exec() would wait for a signal that has passed.
        if (!tab->isLoaded())
            settle.exec();
        const QString size = QString::number(stored) + QStringLiteral(" entries");
        results.push_back(measureReload(*tab, 0, QStringLiteral("reload, Cta Cte, ") + size, repetitions, goal));
        results.push_back(measureReload(*tab, 1, QStringLiteral("reload, Devengamientos, ") + size, repetitions, goal));
        results.push_back(measureReload(*tab, 2, QStringLiteral("reload, Pagos, ") + size, repetitions, goal));
        tab->findChild<QTabBar*>(QStringLiteral("ledgerSubTabs"))->setCurrentIndex(0);
        // The rebuild series adds its own tabs to this window, so the reloaded one goes first.
        delete tab;
        results.push_back(
            measureRebuild(env, clientId, window, QStringLiteral("page rebuild after a change, ") + size, repetitions, goal));
    }

    std::printf("\nCurrent-account tab, %d repetitions (tick %d ms); time = until the rows' next paint\n", repetitions,
                kTickMs);
    bool ok = true;
    for (const Series& series : results) {
        print(series);
        // Applies the same test as print(). The row is printed first, so every series is shown
        // even after an earlier one has missed.
        ok = ok && series.failures == 0 && maximum(series.stalls) < series.stallGoalMs;
    }
    return ok ? 0 : 1;
}
