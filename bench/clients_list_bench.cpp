// Responsiveness of the clients list on the studio-sized data set (5,000 clients with realistic
// names, CUITs, phones and e-mails): the time from building and showing the page to the first
// paint with rows and to the paint with their balances in, the time per filter change until the
// new rows are painted, the account-link dialog's time per keystroke, and the longest stall of the
// UI event loop meanwhile, as seen by a 5-ms timer; then the list again past one studio's size
// (20,000 clients). Prints the median and the maximum over several repetitions. Run it offscreen:
//   QT_QPA_PLATFORM=offscreen build/bench/clients_list_bench [repetitions]

#include "bench_data.h"
#include "event_loop_probe.h"
#include "categories/application/categoria_providers.h"
#include "categories/application/categoria_service.h"
#include "categories/infrastructure/sqlite_categoria_repository.h"
#include "categories/infrastructure/sqlite_subcategoria_repository.h"
#include "client/application/client_consent_service.h"
#include "client/application/client_service.h"
#include "client/application/clients_list_service.h"
#include "client/infrastructure/sqlite_client_repository.h"
#include "client/presentation/clients_list_model.h"
#include "client/presentation/clients_list_page.h"
#include "client/presentation/group_section.h"
#include "schema/tallyra_database.h"
#include "db/disk_open.h"
#include "ledger/application/ledger_service.h"
#include "ledger/infrastructure/sqlite_ledger_repository.h"
#include "platform/clock.h"
#include "service_catalog/infrastructure/sqlite_service_catalog_repository.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QLineEdit>
#include <QListView>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace tallyra;
using namespace tallyra::bench;

namespace {

// Times a real clients page and link dialog over a temporary database, from plain code that spins
// the event loop. Environment builds the file, the data and the services. The measuring functions
// then share one pattern: start a StallMeter and a clock, install a paint watcher, trigger the
// change, wait, and record either a Sample or a failure in a Series. The watcher has to be in
// place before the change, or the signal or paint could be missed. One database serves the whole
// run and grows midway, so the order of steps in main decides which size a figure stands for.
constexpr int kScaleClients = 20000;

// Keeps subcategorías switched on for the whole run without stored settings: reads answer true and
// writes are dropped, so a set followed by a get still gives true.
class FixedPreference final : public EnableSubcategoriasPreference {
public:
    QCoro::Task<bool> getEnableSubcategorias() override { co_return true; }
    QCoro::Task<void> setEnableSubcategorias(bool) override { co_return; }
};

// Together with noFlows, answers the dependency queries of CategoriaProviders with empty lists, so
// the benchmark needs no real source of dependent clients or flows.
QCoro::Task<QList<SubcategoriaDependentClient>> noClients()
{
    co_return QList<SubcategoriaDependentClient>{};
}

QCoro::Task<QList<SubcategoriaDependentFlow>> noFlows()
{
    co_return QList<SubcategoriaDependentFlow>{};
}

// The database with the data set and the services the page reads through.
struct Environment {
    // Declared first so that it is destroyed last: the directory and the database file in it are
    // removed after the members that use them are gone.
    QTemporaryDir dir;
    std::unique_ptr<TallyraDatabase> database;
    std::shared_ptr<SqliteClientRepository> clients = std::make_shared<SqliteClientRepository>();
    std::shared_ptr<SystemClock> clock = std::make_shared<SystemClock>();
    std::shared_ptr<ClientsListService> clientsList;
    std::shared_ptr<LedgerService> ledger;
    std::unique_ptr<CategoriaProviders> categorias;
    // Handed to each page and partly to the link dialog. It carries a raw pointer to categorias,
    // so widgets built from it must be gone before this Environment is.
    ClientsListPageDeps deps;
    DataSet data;

    Environment()
    {
        database = std::make_unique<TallyraDatabase>(openDatabaseFile(dir.filePath(QStringLiteral("tallyra.db"))));
        auto catalogue = std::make_shared<SqliteServiceCatalogRepository>();
        QElapsedTimer timer;
        timer.start();
        // Blocks until the worker has committed the data set, so the services built below start on
        // a filled database. The timer around it covers generation, not opening the file.
        data = await(populate(*database, *catalogue));
        std::fprintf(stderr, "generated %d clients, %lld entries, %lld imputations in %.2f s\n", kClients,
                     qlonglong(data.entries), qlonglong(data.applications), double(timer.elapsed()) / 1000.0);

        clientsList = std::make_shared<ClientsListService>(clients, *database);
        ledger = std::make_shared<LedgerService>(std::make_shared<SqliteLedgerRepository>(), clients, catalogue,
                                                 clock, *database);
        auto service =
            std::make_shared<CategoriaService>(std::make_shared<SqliteCategoriaRepository>(clock),
                                               std::make_shared<SqliteSubcategoriaRepository>(clock), *database);
        // The services keep working through *database, which is why the database is created before
        // them and closed after categorias is released.
        categorias = std::make_unique<CategoriaProviders>(std::move(service), std::make_shared<FixedPreference>(),
                                                          SubcategoriaDependencySources{noClients, noFlows});

        deps.clientsList = clientsList;
        deps.ledger = ledger;
        // A plain pointer without ownership; the unique_ptr member keeps the object alive. The
        // dialog's deps below share the same one.
        deps.categorias = categorias.get();
        deps.createDialog.clientService = std::make_shared<ClientService>(clients, *database);
        deps.createDialog.consentService = std::make_shared<ClientConsentService>(clients, *database, clock);
        deps.createDialog.categorias = categorias.get();
        // Yields a null port: no lookup is available to the create dialog here. The navigate
        // callbacks likewise do nothing, so a navigation request leaves the measured page in
        // place.
        deps.createDialog.padronLookup = [] { return std::shared_ptr<PadronLookupPort>(); };
        deps.createDialog.navigate = [](const QString&) {};
        deps.navigate = [](const QString&) {};
    }

    ~Environment()
    {
        // The providers work on the database, so they go before it is closed. The remaining shared
        // services are released afterwards with the members.
        categorias.reset();
        database->close();
    }
};

// Waits for the page's next loadFinished (or the signal given) and then the table viewport's
// next paint.
class PaintAfterLoad final : public bench::PaintWaiter {
public:
    // Call this before the action that starts the load, since a signal emitted earlier is not
    // seen. Paints before the signal are ignored. The loaded and painted marks are never reset, so
    // use a new object for each load. Without a clock in since the wait still works, but paintMs
    // stays 0.
    void watch(ClientsListPage* page, QWidget* viewport, const QElapsedTimer* since = nullptr,
               void (ClientsListPage::*signal)() = &ClientsListPage::loadFinished)
    {
        setSince(since);
        watchViewport(viewport);
        m_connection = connect(page, signal, this, [this] { markLoaded(); });
    }

    bool wait()
    {
        const bool painted = PaintWaiter::wait();
        // Later loads of a page that lives on must not reach this finished probe. The base class
        // has already removed the event filter from the viewport.
        disconnect(m_connection);
        return painted;
    }

private:
    QMetaObject::Connection m_connection;
};

// Waits for the next paint of any of the widgets.
class NextPaint final : public QObject {
public:
    NextPaint(QList<QWidget*> widgets, const QElapsedTimer* since) : m_widgets(std::move(widgets)), m_since(since)
    {
        for (QWidget* widget : m_widgets)
            widget->installEventFilter(this);
    }
    ~NextPaint() override
    {
        for (QWidget* widget : m_widgets)
            widget->removeEventFilter(this);
    }

    // Returns at once if the paint has already come; otherwise it spins until the filter quits the
    // loop or kGiveUpMs passes, which gives false.
    bool wait() { return runLoopUntil(m_loop, m_painted); }
    double paintMs() const { return double(m_paintNs) / 1e6; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_painted && m_widgets.contains(qobject_cast<QWidget*>(watched))) {
            m_painted = true;
            // Read as the paint begins, so the cost of drawing is left out of the time and appears
            // in the stall instead.
            m_paintNs = m_since->nsecsElapsed();
            // A zero timer quits the loop on a later turn, after this paint event has been
            // delivered and drawn; quitting is thus not part of the paint.
            QTimer::singleShot(0, &m_loop, &QEventLoop::quit);
        }
        // The event is only observed: returning true would swallow the paint and the widget would
        // never draw.
        return false;
    }

private:
    QList<QWidget*> m_widgets;
    const QElapsedTimer* m_since;
    QEventLoop m_loop;
    bool m_painted = false;
    qint64 m_paintNs = 0;
};

// One successful run. A run that timed out adds no Sample, so the medians are not distorted by the
// 60 s limit; it is counted in Series::failures.
struct Sample {
    double ms = 0;
    double stallMs = 0;
    int rows = 0;
};

struct Series {
    // Not copied, so the text must outlive the series; the callers pass string literals.
    const char* name;
    std::vector<Sample> samples;
    int failures = 0;
    // Makes print show the first sample on its own as well as within the median.
    bool firstApart = false;
};

void print(const Series& series)
{
    // Without samples there is no last row count, median or maximum to take, so this case must
    // leave before the code below reads them.
    if (series.samples.empty()) {
        std::printf("%-38s no paint within %d s (%d runs)\n", series.name, kGiveUpMs / 1000, series.failures);
        return;
    }
    std::vector<double> times;
    std::vector<double> stalls;
    for (const Sample& s : series.samples) {
        times.push_back(s.ms);
        stalls.push_back(s.stallMs);
    }
    // The row count is that of the last successful run; the times and stalls are summarised over
    // the successful runs.
    std::printf("%-38s %6d rows  time median %8.1f ms  max %8.1f ms   stall median %8.1f ms  max %8.1f ms",
                series.name, series.samples.back().rows, median(times), *std::max_element(times.begin(), times.end()),
                median(stalls), *std::max_element(stalls.begin(), stalls.end()));
    // The first open after the data changed reads cold (new sort keys, memory not yet reused):
    // a user's first visit is that one, so it is shown apart from the median.
    if (series.firstApart && series.failures == 0)
        std::printf("   first %8.1f ms", series.samples.front().ms);
    if (series.failures)
        std::printf("  (%d runs without a paint)", series.failures);
    std::printf("\n");
}

// Construct + show until the first paint with rows (their balances may still show "…"), then
// until the paint with the balances in; a new page every time. The stall covers both.
std::pair<Series, Series> measureFirstPaint(Environment& env, int repetitions)
{
    Series rows{"open: construct+show to rows", {}, 0, true};
    Series balances{"  open: to the balances in", {}, 0, true};
    for (int i = 0; i < repetitions; ++i) {
        StallMeter stall;
        PaintAfterLoad probe;
        QElapsedTimer clock;
        // The meter and the clock start before the constructor, so work done while building the
        // page counts in both the time and the stall.
        stall.start();
        clock.start();
        auto* page = new ClientsListPage(env.deps);
        page->resize(1280, 800);
        QWidget* viewport = page->findChild<QTableView*>(QStringLiteral("clientsTable"))->viewport();
        bool finished = false;
        // Notes whether loading completes during the first wait. The flag is captured by
        // reference, which holds because the page is deleted before this iteration's locals end.
        QObject::connect(page, &ClientsListPage::loadFinished, page, [&finished] { finished = true; });
        probe.watch(page, viewport, &clock, &ClientsListPage::rowsShown);
        page->show();
        const bool painted = probe.wait();
        double balancesMs = probe.paintMs();
        bool balancesPainted = painted;
        // If loadFinished has already fired, a second probe would wait for a signal that is not
        // coming, until the 60 s limit; the balances then take the rows' paint time. If the rows
        // never painted, the second wait is skipped and the run counts as a failure in both
        // series. Otherwise, with rows at 120 ms and balances at 300 ms, both read on the same
        // clock, the samples are 120 and 300.
        if (painted && !finished) {
            PaintAfterLoad complete;
            complete.watch(page, viewport, &clock);
            balancesPainted = complete.wait();
            balancesMs = complete.paintMs();
        }
        const double stallMs = stall.stopMs();
        // Read while the page still exists; both samples of this run share this count and the
        // stall.
        const int shown = page->model()->rowCount();
        if (painted)
            rows.samples.push_back({probe.paintMs(), stallMs, shown});
        else
            ++rows.failures;
        if (balancesPainted)
            balances.samples.push_back({balancesMs, stallMs, shown});
        else
            ++balances.failures;
        delete page;
        // Events left over from the closed page are handled here, outside the next run's clock and
        // stall meter.
        QCoreApplication::processEvents();
    }
    return {rows, balances};
}

// One page; each run sets the filter and, untimed, puts the defaults back.
Series measureFilter(ClientsListPage& page, const char* name, const ClientsListFilter& filter, int repetitions)
{
    Series series{name, {}, 0};
    QWidget* viewport = page.findChild<QTableView*>(QStringLiteral("clientsTable"))->viewport();
    for (int i = 0; i < repetitions; ++i) {
        StallMeter stall;
        PaintAfterLoad probe;
        QElapsedTimer clock;
        stall.start();
        clock.start();
        probe.watch(&page, viewport, &clock);
        // The probe is already connected, so a load that finishes quickly is still noticed. The
        // time includes this call itself.
        page.setFilter(filter);
        const bool painted = probe.wait();
        const double stallMs = stall.stopMs();
        if (painted)
            series.samples.push_back({probe.paintMs(), stallMs, page.model()->rowCount()});
        else
            ++series.failures;

        // Waiting for the default list to paint keeps its reload out of the next timed run, and
        // makes each run start from the same rows. The stall meter is stopped by now, and a
        // timeout here is not counted as a failure.
        PaintAfterLoad back;
        back.watch(&page, viewport);
        page.setFilter(ClientsListFilter::defaults());
        back.wait();
    }
    return series;
}

// The link dialog over every client: each keystroke of a typed search, from the key to the
// list's next paint.
Series measureLinkDialog(Environment& env, const char* name, const QString& typed, int repetitions)
{
    Series series{name, {}, 0};
    ClientPageDeps deps;
    deps.clients = env.deps.createDialog.clientService;
    // The dialog needs a client to link; the one with id 5000 is fetched once, untimed, and reused
    // in each repetition.
    const Client child = await(deps.clients->getClient(kClients));
    for (int i = 0; i < repetitions; ++i) {
        LinkParentDialog dialog(child, deps);
        dialog.resize(520, 640);
        dialog.show();
        QElapsedTimer wait;
        wait.start();
        // Typing starts once candidates are loaded or the limit passes, so the first key does not
        // pay for the initial load. Each turn handles events for up to about 5 ms before the
        // condition is checked again.
        while (dialog.candidatesModel()->candidateCount() == 0 && wait.elapsed() < kGiveUpMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        auto* search = dialog.findChild<QLineEdit*>(QStringLiteral("linkSearch"));
        auto* list = dialog.findChild<QListView*>(QStringLiteral("linkCandidates"));
        auto* empty = dialog.findChild<QWidget*>(QStringLiteral("linkEmpty"));
        // Handles paints still pending from opening the dialog, which NextPaint would otherwise
        // take for the answer to the first key.
        QCoreApplication::processEvents();
        // Adds one sample per prefix, not per word: "gonzalez" is typed as g, go, gon and so on,
        // which gives 8 samples per repetition and 56 over the default 7.
        for (qsizetype length = 1; length <= typed.size(); ++length) {
            StallMeter stall;
            QElapsedTimer clock;
            stall.start();
            clock.start();
            NextPaint paint({list->viewport(), empty}, &clock);
            search->setText(typed.left(length));
            // The list or, with no match, the dialog with its empty text.
            const bool painted = paint.wait();
            const double stallMs = stall.stopMs();
            if (painted)
                series.samples.push_back({paint.paintMs(), stallMs, dialog.candidatesModel()->rowCount()});
            else
                ++series.failures;
        }
    }
    return series;
}

// Wraps the task so that it yields a value, which makes await pick its template overload. The
// count is returned once the clients are written; an exception from addClients passes through to
// the caller.
QCoro::Task<int> addClientsCounted(db::Executor& database, int firstNumber, int count)
{
    auto add = addClients(database, firstNumber, count);
    co_await std::move(add);
    co_return count;
}

// Assumes the database still holds just the data set: for a total of 20,000 it adds 15,000 clients
// numbered from 5,001. A second call would start from the same number again.
void addClientsUpTo(Environment& env, int total)
{
    QElapsedTimer timer;
    timer.start();
    await(addClientsCounted(*env.database, kClients + 1, total - kClients));
    std::fprintf(stderr, "added clients up to %d in %.2f s\n", total, double(timer.elapsed()) / 1000.0);
}

// The list's measures on the clients the database holds now.
void measureList(Environment& env, int repetitions, const char* scale, std::vector<Series>& results)
{
    // These runs build and delete their own pages. The filters below share one further page,
    // opened untimed, so they measure a reload and not construction.
    auto [first, balances] = measureFirstPaint(env, repetitions);
    first.name = scale;
    results.push_back(first);
    results.push_back(balances);
    ClientsListPage page(env.deps);
    page.resize(1280, 800);
    PaintAfterLoad opened;
    opened.watch(&page, page.findChild<QTableView*>(QStringLiteral("clientsTable"))->viewport());
    page.show();
    if (!opened.wait()) {
        std::fprintf(stderr, "the clients list never painted its rows\n");
        return;
    }
    // Each filter changes a single field of the defaults, the same state measureFilter returns to
    // between runs.
    const ClientsListFilter& none = ClientsListFilter::defaults();
    results.push_back(measureFilter(page, "  filter: one categoría", none.copyWith({.categoriaIds = QSet<qint64>{1}}),
                                    repetitions));
    results.push_back(measureFilter(page, "  filter: status active",
                                    none.copyWith({.statuses = QSet<ClientStatus>{ClientStatus::active}}),
                                    repetitions));
    results.push_back(measureFilter(page, "  filter: one service",
                                    none.copyWith({.serviceIdHas = std::optional<qint64>(env.data.serviceIds[1])}),
                                    repetitions));
}

} // namespace

int main(int argc, char** argv)
{
    // Must be set before QApplication is constructed, which is when Qt picks its platform plugin.
    // A value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Defaults to 7. Zero, a negative number or text that atoi reads as 0 becomes 1, so the loops
    // run at least once.
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

    // Created after the application and so destroyed before it, while Qt is still up.
    Environment env;
    std::printf("Clients list, %d clients, %lld ledger entries, %d repetitions (tick %d ms)\n", kClients,
                qlonglong(env.data.entries), repetitions, kTickMs);

    std::vector<Series> results;
    measureList(env, repetitions, "open 5,000: construct+show to rows", results);
    results.push_back(measureLinkDialog(env, "link dialog 5,000: per key, name", QStringLiteral("gonzalez"),
                                        repetitions));
    results.push_back(measureLinkDialog(env, "link dialog 5,000: per key, CUIT", QStringLiteral("2020001"),
                                        repetitions));
    // Comes after the link dialog runs, which are labelled and measured at 5,000 clients; the list
    // is then measured again on the grown database.
    addClientsUpTo(env, kScaleClients);
    measureList(env, repetitions, "open 20,000: construct+show to rows", results);

    std::printf("\n");
    bool complete = true;
    for (const Series& series : results) {
        print(series);
        // Every series is still printed after one has failed; a single timed-out run is enough to
        // make the exit code 1.
        complete = complete && series.failures == 0;
    }
    return complete ? 0 : 1;
}
