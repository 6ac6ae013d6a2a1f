/*
 * Drives a real clients list page against a real database file and checks what reaches the screen:
 * rows, totals, empty and error states, navigation and exported files. A typical test stores its
 * data through the fixture, builds the page from the fixture's dependencies, waits for the load
 * and then reads labels and model cells by object name or column. Loading is asynchronous and
 * needs the event loop, so signal handlers are connected before the wait, and checks on an
 * intermediate state run before any further events are processed. Test doubles and flags that a
 * page refers to are declared ahead of it, so that they outlive it.
 */
#include "client_ui_fixture.h"
#include "client/application/client_group_service.h"
#include "settings/application/feature_switch_notifier.h"

#include "client/domain/clients_list_filter_json.h"
#include "client/application/client_service.h"
#include "client/infrastructure/sqlite_client_repository.h"
#include "client/presentation/clients_list_model.h"
#include "design_system/components/empty_state.h"
#include "design_system/theme/theme.h"
#include "design_system/feedback/error_state.h"
#include "shared/logging/scoped_log_capture.h"
#include "support/run_task.h"
#include "support/wait_until.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tallyra {
namespace {

using test::ClientUiFixture;
using test::waitLoaded;
using test::waitUntil;

// Searches all descendants of the root, so passing a nested widget such as the empty state limits
// the lookup to that widget. A missing label gives a marker with its object name: the comparison
// then fails with a readable message instead of dereferencing null.
QString textOf(QWidget& root, const char* objectName)
{
    auto* label = root.findChild<QLabel*>(QString::fromLatin1(objectName));
    return label ? label->text() : QStringLiteral("<missing %1>").arg(QString::fromLatin1(objectName));
}

// Reads the model's rows and not painted cells, so the order is exactly the row order and the page
// need not be on screen.
QStringList shownNames(ClientsListPage& page)
{
    QStringList names;
    for (const ClientListRow& row : page.model()->rows())
        names << row.client.businessName();
    return names;
}

// Asks for the default display role, the text the user would read. A cell without a value comes
// back as an empty string.
QString displayAt(ClientsListPage& page, int row, int column)
{
    return page.model()->index(row, column).data().toString();
}

// Uses isVisibleTo because many tests never show the page: isVisible would be false for every
// child of a hidden window, while this asks whether the widget would show if the page did.
bool showsEmptyState(ClientsListPage& page)
{
    auto* empty = page.findChild<EmptyState*>(QStringLiteral("clientsListEmpty"));
    return empty && empty->isVisibleTo(&page);
}

// One job on the worker: each client with one adjustment, balances from -20 to +40 pesos.
QCoro::Task<void> insertBenchmarkClients(TallyraDatabase& database, qint64 categoriaId, int count)
{
    // The id and the count are captured by value, so the job on the worker does not refer to
    // variables of the calling coroutine.
    auto call = database.run([categoriaId, count](db::SqliteConnection& connection) {
        // One explicit transaction covers all the inserts. In SQLite's autocommit mode each
        // statement would be a commit of its own, 10,000 of them for 5,000 clients.
        connection.execute(QStringLiteral("BEGIN"));
        for (int i = 1; i <= count; ++i) {
            // The number is padded with zeros to five digits so that the order of names equals the
            // order of insertion: "Cliente 00002" comes before "Cliente 00010". Tests rely on this
            // when they work out the first and last names; it holds up to 99,999 clients.
            const db::SqlParams client{QStringLiteral("Cliente %1").arg(i, 5, 10, QLatin1Char('0')), categoriaId};
            const qint64 id =
                connection.execute(QStringLiteral("INSERT INTO clients (business_name, categoria_id) VALUES (?, ?)"), client)
                    .lastInsertRowId;
            // The remainder runs from 0 to 6, so the cents run from -2000 to 4000 in steps of
            // 1000. Client 1 gets -1000, client 2 gets 0, client 6 gets 4000 and client 7 is back
            // at -2000: credits, settled accounts and debts all occur.
            const db::SqlParams entry{id, qint64(1000 * (i % 7) - 2000)};
            connection.execute(QStringLiteral("INSERT INTO ledger_entry (client_id, entry_type, amount_cents, description, "
                                              "occurred_at, created_at) VALUES (?, 'adjustment', ?, 'Saldo', "
                                              "'2025-03-01T00:00:00.000Z', '2025-03-01T00:00:00.000Z')"),
                               entry);
        }
        connection.execute(QStringLiteral("COMMIT"));
    });
    // Awaiting the job means the clients are committed before a caller's runTask returns, so a
    // page built afterwards finds them all.
    co_await call;
}

// GoogleTest builds a new object for each test, so no test sees another's clients or navigations.
// The page is a local variable of the test body and is therefore destroyed before the fixture
// whose services it uses.
class ClientsListPageTest : public ::testing::Test {
protected:
    ClientUiFixture fx;
};

// Covers the database without a single client. Here the empty state invites the user to create
// one, unlike the state shown when a filter matches nobody.
TEST_F(ClientsListPageTest, WithNoClientsShowsZeroTotalsAndTheUnfilteredEmptyState)
{
    ClientsListPage page(fx.pageDeps());
    ASSERT_TRUE(waitLoaded(page));

    EXPECT_EQ(textOf(page, "clientsListTitle"), QStringLiteral("Clientes"));
    // The amount is formatted with the same formatPesos the other expectations use, so the test
    // fixes which sum is shown and not how a currency amount is written.
    EXPECT_EQ(textOf(page, "clientsListSubtitle"),
              QStringLiteral("0 clientes · saldo deudor cartera: ") + formatPesos(Money(0)));
    EXPECT_EQ(textOf(page, "clientsCountLine"), QStringLiteral("0 clientes"));
    // With no rows there is nothing to export, so the button starts disabled.
    EXPECT_FALSE(page.findChild<QPushButton*>(QStringLiteral("exportButton"))->isEnabled());
    ASSERT_TRUE(showsEmptyState(page));
    auto* empty = page.findChild<EmptyState*>(QStringLiteral("clientsListEmpty"));
    // The variant separates "no clients at all" from "no match"; a filter that excludes everyone
    // must give the filter variant instead.
    EXPECT_EQ(empty->variant(), EmptyStateVariant::empty);
    EXPECT_EQ(textOf(*empty, "emptyStateTitle"), QStringLiteral("No hay clientes cargados todavía"));
    EXPECT_EQ(textOf(*empty, "emptyStateMessage"),
              QStringLiteral("Creá el primero desde el botón \"Nuevo cliente\" arriba a la derecha."));
}

TEST_F(ClientsListPageTest, RowsCarryCategoriaStatusAndBalanceAndTheDebtorTotalCountsOnlyDebts)
{
    const qint64 mono = fx.categoriaId(QStringLiteral("Monotributista"));
    // Everything below hangs on the seeded categoría, so the test stops here if its id is not a
    // real one.
    ASSERT_GT(mono, 0);
    // An inactive categoría that a client still refers to. Its name is not shown in the list; the
    // cell falls back to "#" and the id, as checked below.
    const qint64 retired = fx.addCategoria(QStringLiteral("Vieja"), false);
    // The lower-case name is deliberate test data: a comparison by character code would put "beta
    // SA" after "Gamma", whereas the expected order places it between "Alfa SRL" and "Gamma".
    const qint64 debtor = fx.addClient(QStringLiteral("beta SA"), mono, ClientStatus::suspended,
                                       QStringLiteral("20-12345678-6"));
    const qint64 creditor = fx.addClient(QStringLiteral("Alfa SRL"), retired, ClientStatus::baja);
    fx.addClient(QStringLiteral("Gamma"), mono);
    // One debt of 100000 cents and one credit of 50000. The debtor total must stay at 100000;
    // netting the two would give 50000.
    fx.addBalance(debtor, 100000);
    fx.addBalance(creditor, -50000);

    ClientsListPage page(fx.pageDeps());
    ASSERT_TRUE(waitLoaded(page));

    // The service's order (Spanish order of names); the page never sorts.
    EXPECT_EQ(shownNames(page), (QStringList{QStringLiteral("Alfa SRL"), QStringLiteral("beta SA"), QStringLiteral("Gamma")}));
    EXPECT_EQ(textOf(page, "clientsListSubtitle"),
              QStringLiteral("3 clientes · saldo deudor cartera: ") + formatPesos(Money(100000)));
    EXPECT_EQ(textOf(page, "clientsCountLine"), QStringLiteral("3 clientes"));

    // Row 0 is "Alfa SRL", stored without a CUIT, so the role gives the words shown in its place
    // and not an empty text.
    const QModelIndex alfa = page.model()->index(0, ClientsListModel::nameColumn);
    EXPECT_EQ(alfa.data(ClientsListModel::cuitTextRole).toString(), QStringLiteral("sin CUIT"));
    EXPECT_EQ(displayAt(page, 0, ClientsListModel::categoriaColumn), QStringLiteral("#") + QString::number(retired));
    EXPECT_EQ(displayAt(page, 0, ClientsListModel::statusColumn), QStringLiteral("Dado de baja"));
    EXPECT_EQ(displayAt(page, 0, ClientsListModel::balanceColumn), formatPesos(Money(-50000)));

    EXPECT_EQ(page.model()->index(1, 0).data(ClientsListModel::cuitTextRole).toString(), QStringLiteral("20-12345678-6"));
    EXPECT_EQ(displayAt(page, 1, ClientsListModel::categoriaColumn), QStringLiteral("Monotributista"));
    EXPECT_EQ(displayAt(page, 1, ClientsListModel::statusColumn), QStringLiteral("Suspendido"));
    EXPECT_EQ(displayAt(page, 1, ClientsListModel::balanceColumn), formatPesos(Money(100000)));
    EXPECT_EQ(displayAt(page, 2, ClientsListModel::balanceColumn), formatPesos(Money(0)));
    EXPECT_EQ(displayAt(page, 2, ClientsListModel::statusColumn), QStringLiteral("Activo"));

    // Owed in the error colour and semi-bold, zero muted and regular.
    const Theme& theme = Theme::current();
    EXPECT_EQ(page.model()->index(1, ClientsListModel::balanceColumn).data(Qt::ForegroundRole).value<QColor>(),
              theme.scheme().error);
    // Row 0 holds the credit of -50000 cents. It takes the tertiary colour, so the sign of the
    // balance picks the colour and not just whether it differs from zero.
    EXPECT_EQ(page.model()->index(0, ClientsListModel::balanceColumn).data(Qt::ForegroundRole).value<QColor>(),
              theme.scheme().tertiary);
    EXPECT_EQ(page.model()->index(2, ClientsListModel::balanceColumn).data(Qt::FontRole).value<QFont>().weight(),
              QFont::Normal);
    EXPECT_EQ(page.model()->index(1, ClientsListModel::balanceColumn).data(Qt::FontRole).value<QFont>().weight(),
              QFont::DemiBold);
}

// One client's unusable ledger must not fail the whole load: that row alone gives up its balance,
// and the page does not go to its error state.
TEST_F(ClientsListPageTest, AClientWhoseEntriesCannotBeSummedShowsAnErrorAndTheOthersStillLoad)
{
    const qint64 mono = fx.categoriaId(QStringLiteral("Monotributista"));
    const qint64 good = fx.addClient(QStringLiteral("Alfa SRL"), mono);
    const qint64 bad = fx.addClient(QStringLiteral("Beta SA"), mono);
    fx.addBalance(good, 100000);
    fx.addBalance(bad, 5000);
    // What an unchecked conversion of a pasted CBU once stored.
    const db::SqlParams poison{bad};
    // Written with plain SQL and not through the fixture's addBalance. The amount is the smallest
    // signed 64-bit integer, which has no positive counterpart in the same type.
    test::runTask(fx.database().execute(QStringLiteral("INSERT INTO ledger_entry (client_id, entry_type, amount_cents, "
                                                       "description, occurred_at, created_at) VALUES (?, 'payment', "
                                                       "-9223372036854775808, 'Pago', '2025-03-01T00:00:00.000Z', "
                                                       "'2025-03-01T00:00:00.000Z')"),
                                        poison));

    ClientsListPage page(fx.pageDeps());
    ASSERT_TRUE(waitLoaded(page));
    ASSERT_EQ(shownNames(page), (QStringList{QStringLiteral("Alfa SRL"), QStringLiteral("Beta SA")}));
    EXPECT_EQ(displayAt(page, 0, ClientsListModel::balanceColumn), formatPesos(Money(100000)));
    EXPECT_EQ(displayAt(page, 1, ClientsListModel::balanceColumn), QStringLiteral("Error"));
    // The tooltip carries the explanation, since the cell has room just for the word "Error". The
    // check is on the beginning of the text, leaving the detail after it free.
    EXPECT_TRUE(page.model()->index(1, ClientsListModel::balanceColumn).data(Qt::ToolTipRole).toString().startsWith(
        QStringLiteral("No se pudo calcular el saldo")));
    // An invalid variant, not zero, lets code that uses the cents tell an unknown balance from a
    // settled one.
    EXPECT_FALSE(page.model()->index(1, 0).data(ClientsListModel::balanceCentsRole).isValid());
    // The debtor total counts only what could be summed.
    EXPECT_EQ(textOf(page, "clientsListSubtitle"),
              QStringLiteral("2 clientes · saldo deudor cartera: ") + formatPesos(Money(100000)));
}

TEST_F(ClientsListPageTest, FiltersNarrowTheRowsAndTheCountLineTellsHowMany)
{
    // The three clients differ in categoría, status, tipo and CUIT so that each case below picks a
    // distinct group: Alfa and Gamma share the categoría, Beta alone is one-time and suspended,
    // Gamma alone is baja.
    const qint64 mono = fx.categoriaId(QStringLiteral("Monotributista"));
    const qint64 otra = fx.addCategoria(QStringLiteral("Sociedades"));
    fx.addClient(QStringLiteral("Alfa"), mono, ClientStatus::active, QStringLiteral("20-12345678-6"));
    fx.addClient(QStringLiteral("Beta"), otra, ClientStatus::suspended, std::nullopt, ClientTipo::oneTime);
    fx.addClient(QStringLiteral("Gamma"), mono, ClientStatus::baja);

    const ClientsListFilter& none = ClientsListFilter::defaults();
    // One filter with everything the page must show for it: the rows in order, the count line and
    // the text of the toggle while the panel is closed.
    struct Case {
        const char* name;
        ClientsListFilter filter;
        QStringList rows;
        QString countLine;
        // The number in brackets counts kinds of filter, not matching clients or chosen values: a
        // categoría together with a status gives 2. In the cases below, a text query or a service
        // mode on its own adds no number.
        QString toggle;
    };
    // The cases run one after another on the same page, so each one also proves that the filter
    // before it was fully replaced. The last returns to the defaults and must bring back the plain
    // count line.
    const std::vector<Case> cases = {
        {"categoría", none.copyWith({.categoriaIds = QSet<qint64>{mono}}), {"Alfa", "Gamma"},
         "Mostrando 2 de 3 clientes", "Filtros (1)"},
        {"status and categoría",
         none.copyWith({.categoriaIds = QSet<qint64>{mono}, .statuses = QSet<ClientStatus>{ClientStatus::baja}}),
         {"Gamma"}, "Mostrando 1 de 3 clientes", "Filtros (2)"},
        {"tipo", none.copyWith({.tipos = QSet<ClientTipo>{ClientTipo::oneTime}}), {"Beta"},
         "Mostrando 1 de 3 clientes", "Filtros (1)"},
        {"text on the CUIT digits", clientsListFilterFromJson(nlohmann::ordered_json{{"textQuery", "20-1234"}}), {"Alfa"},
         "Mostrando 1 de 3 clientes", "Filtros"},
        // Only the mode differs from the default: every client, yet counted as filtered.
        {"service mode alone", none.copyWith({.serviceMode = ServiceFilterMode::activos}), {"Alfa", "Beta", "Gamma"},
         "Mostrando 3 de 3 clientes", "Filtros"},
        {"back to none", none, {"Alfa", "Beta", "Gamma"}, "3 clientes", "Filtros"},
    };

    ClientsListPageDeps deps = fx.pageDeps();
    // A bare widget stands in for the panel and its callback is ignored, because this test sets
    // filters directly on the page. Giving it the parent hands its ownership to Qt.
    deps.filtersPanel = [](const ClientsListFilter&, std::function<void(const ClientsListFilter&)>, QWidget* parent) {
        return new QWidget(parent);
    };
    ClientsListPage page(deps);
    ASSERT_TRUE(waitLoaded(page));
    for (const Case& c : cases) {
        // The same assertions run for every case, so the trace adds the case's name to a failure
        // message.
        SCOPED_TRACE(c.name);
        page.setFilter(c.filter);
        ASSERT_TRUE(waitLoaded(page));
        EXPECT_EQ(shownNames(page), c.rows);
        EXPECT_EQ(textOf(page, "clientsCountLine"), c.countLine);
        EXPECT_EQ(page.findChild<QPushButton*>(QStringLiteral("filtersToggle"))->text(), c.toggle);
        EXPECT_EQ(page.generation(), 0); // a filter change is no refresh
    }
}

// Plays the user's part in the panel: the injected factory keeps the callback it is given, and the
// test calls it as a real panel would after a change.
TEST_F(ClientsListPageTest, TheFiltersToggleHostsThePanelWhoseChangesReloadTheList)
{
    const qint64 mono = fx.categoriaId(QStringLiteral("Monotributista"));
    fx.addClient(QStringLiteral("Alfa"), mono);
    fx.addClient(QStringLiteral("Beta"), fx.addCategoria(QStringLiteral("Sociedades")));
    // Collects the filter handed over at each construction of the panel, which shows both how
    // often it is built and with what starting state.
    QList<ClientsListFilter> handed;
    std::function<void(const ClientsListFilter&)> onChanged;
    ClientsListPageDeps deps = fx.pageDeps();
    // The lambda writes to local variables by reference. They are declared before the page, so
    // they are still there for as long as the page can call the factory.
    deps.filtersPanel = [&](const ClientsListFilter& filter, std::function<void(const ClientsListFilter&)> callback,
                            QWidget* parent) {
        handed << filter;
        onChanged = std::move(callback);
        return new QWidget(parent);
    };
    ClientsListPage page(deps);
    ASSERT_TRUE(waitLoaded(page));
    auto* toggle = page.findChild<QPushButton*>(QStringLiteral("filtersToggle"));
    EXPECT_EQ(toggle->text(), QStringLiteral("Filtros"));

    QTest::mouseClick(toggle, Qt::LeftButton);
    // While the panel is open the button offers to hide it and gives no number; the number comes
    // back once it is closed.
    EXPECT_EQ(toggle->text(), QStringLiteral("Ocultar filtros"));
    ASSERT_EQ(handed.size(), 1);
    EXPECT_EQ(handed.first(), ClientsListFilter::defaults());
    // Handing a filter to the callback must have the same effect as setFilter on the page: the
    // rows are narrowed to the one client of that categoría.
    onChanged(ClientsListFilter::defaults().copyWith({.categoriaIds = QSet<qint64>{mono}}));
    ASSERT_TRUE(waitLoaded(page));
    EXPECT_EQ(shownNames(page), QStringList{QStringLiteral("Alfa")});

    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_EQ(toggle->text(), QStringLiteral("Filtros (1)"));
    // The host widget is still found after closing, merely hidden, so the check is on visibility
    // and not on existence.
    EXPECT_FALSE(page.findChild<QWidget*>(QStringLiteral("filtersPanelHost"))->isVisibleTo(&page));
}

TEST_F(ClientsListPageTest, NoMatchShowsTheFilterEmptyStateAndLimpiarFiltrosShowsEveryone)
{
    fx.addClient(QStringLiteral("Alfa"), fx.categoriaId(QStringLiteral("Monotributista")));
    ClientsListPage page(fx.pageDeps());
    ASSERT_TRUE(waitLoaded(page));
    // The only client is active, so filtering on baja leaves no row although the database is not
    // empty.
    page.setFilter(ClientsListFilter::defaults().copyWith({.statuses = QSet<ClientStatus>{ClientStatus::baja}}));
    ASSERT_TRUE(waitLoaded(page));

    ASSERT_TRUE(showsEmptyState(page));
    auto* empty = page.findChild<EmptyState*>(QStringLiteral("clientsListEmpty"));
    EXPECT_EQ(empty->variant(), EmptyStateVariant::filter);
    EXPECT_EQ(textOf(*empty, "emptyStateTitle"), QStringLiteral("Sin coincidencias"));
    EXPECT_EQ(textOf(*empty, "emptyStateMessage"),
              QStringLiteral("Ningún cliente matchea con los filtros activos. Probá ajustarlos o limpiarlos."));
    auto* clear = empty->findChild<QPushButton*>(QStringLiteral("clearFiltersButton"));
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(clear->text(), QStringLiteral("Limpiar filtros"));
    // The button inside the empty state resets the page's own filter, which is why the next lines
    // check both the filter and the rows.
    QTest::mouseClick(clear, Qt::LeftButton);
    ASSERT_TRUE(waitLoaded(page));
    EXPECT_EQ(page.filter(), ClientsListFilter::defaults());
    EXPECT_EQ(shownNames(page), QStringList{QStringLiteral("Alfa")});
}

TEST_F(ClientsListPageTest, RefreshStartsANewGenerationThatShowsClientsAddedMeanwhile)
{
    const qint64 mono = fx.categoriaId(QStringLiteral("Monotributista"));
    fx.addClient(QStringLiteral("Alfa"), mono);
    ClientsListPage page(fx.pageDeps());
    ASSERT_TRUE(waitLoaded(page));
    EXPECT_EQ(page.model()->rowCount(), 1);

    // Stored straight through the fixture after the first load. The page keeps its old rows until
    // it is told to refresh.
    const qint64 beta = fx.addClient(QStringLiteral("Beta"), mono);
    fx.addBalance(beta, 2500);
    page.refresh();
    // The generation goes up within refresh itself, before any new data is read. No events are
    // processed from here to the wait, so the next two checks see the page in the middle of its
    // reload.
    EXPECT_EQ(page.generation(), 1);
    // The rows shown stay until the new ones take their place.
    EXPECT_FALSE(page.findChild<QWidget*>(QStringLiteral("clientsListLoading"))->isVisibleTo(&page));
    EXPECT_EQ(shownNames(page), QStringList{QStringLiteral("Alfa")});
    ASSERT_TRUE(waitLoaded(page));
    EXPECT_EQ(shownNames(page), (QStringList{QStringLiteral("Alfa"), QStringLiteral("Beta")}));
    EXPECT_EQ(textOf(page, "clientsListSubtitle"),
              QStringLiteral("2 clientes · saldo deudor cartera: ") + formatPesos(Money(2500)));
}

// The first read of a load failing and the last one failing (the others still under way or done)
// end the same way.
TEST_F(ClientsListPageTest, AFailedLoadShowsTheErrorStateAndReintentarLoadsAgain)
{
    // One client is enough: its name must return after the retry, which shows that the reload
    // really read the table again.
    fx.addClient(QStringLiteral("Alfa"), fx.categoriaId(QStringLiteral("Monotributista")));
    // Each pass builds its own page, whose generation starts again at 0. Without "ledger_entry"
    // the balances cannot be read; without "clients" the rows cannot.
    for (const QString& table : {QStringLiteral("ledger_entry"), QStringLiteral("clients")}) {
        SCOPED_TRACE(table.toStdString());
        // Renaming the table makes the read fail with a real SQLite error and keeps its contents,
        // so that it can be put back below.
        test::runTask(fx.database().execute(QStringLiteral("ALTER TABLE %1 RENAME TO away").arg(table)));
        // Created after the rename and just before the page, so the single record expected below
        // is the one from this failed load.
        ScopedLogCapture log;
        ClientsListPage page(fx.pageDeps());
        ASSERT_TRUE(waitLoaded(page));
        auto* error = page.findChild<ErrorState*>(QStringLiteral("clientsListError"));
        ASSERT_NE(error, nullptr);
        EXPECT_TRUE(error->isVisibleTo(&page));
        EXPECT_EQ(textOf(*error, "errorStateMessage"), QStringLiteral("No se pudieron cargar los clientes."));
        // The error state names no cause; the log does.
        const QList<LogRecord> records = log.recordsOf(QStringLiteral("tallyra.screen_write"));
        ASSERT_EQ(records.size(), 1);
        EXPECT_TRUE(records[0].message.startsWith(QStringLiteral("ClientsListPage.load failed: ")))
            << records[0].message.toStdString();
        // The cause in the log must name the missing table. That tells the two passes apart, while
        // the text on screen is the same for both.
        EXPECT_TRUE(records[0].message.contains(table)) << records[0].message.toStdString();

        // The table gets its old name back before the retry, so the second load can succeed and
        // the next pass starts from an intact schema.
        test::runTask(fx.database().execute(QStringLiteral("ALTER TABLE away RENAME TO %1").arg(table)));
        auto* retry = error->findChild<QPushButton*>(QStringLiteral("errorStateRetry"));
        ASSERT_NE(retry, nullptr);
        QTest::mouseClick(retry, Qt::LeftButton);
        ASSERT_TRUE(waitLoaded(page));
        // A retry counts as a refresh and starts a new generation, unlike a change of filter,
        // which leaves the number alone.
        EXPECT_EQ(page.generation(), 1);
        EXPECT_EQ(shownNames(page), QStringList{QStringLiteral("Alfa")});
        // The page hides the error state and does not delete it, so the pointer found before the
        // retry can still be used.
        EXPECT_FALSE(error->isVisibleTo(&page));
    }
}

TEST_F(ClientsListPageTest, ClickingARowGoesToThatClientsPage)
{
    const qint64 mono = fx.categoriaId(QStringLiteral("Monotributista"));
    fx.addClient(QStringLiteral("Alfa"), mono);
    const qint64 beta = fx.addClient(QStringLiteral("Beta"), mono);
    ClientsListPage page(fx.pageDeps());
    // The click needs real cell positions, so the page gets a size and is shown before the
    // rectangle of a cell is asked for.
    page.resize(900, 600);
    page.show();
    ASSERT_TRUE(waitLoaded(page));
    auto* table = page.findChild<QTableView*>(QStringLiteral("clientsTable"));
    // The cell is in the categoría column on purpose: the whole row leads to the client, not just
    // its name.
    const QRect cell = table->visualRect(page.model()->index(1, ClientsListModel::categoriaColumn));
    ASSERT_TRUE(cell.isValid());
    // An item view receives mouse events on its viewport, and visualRect is in viewport
    // coordinates, so the click is sent there and not to the table.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(fx.navigations(), QStringList{QStringLiteral("/clients/") + QString::number(beta)});
}

TEST_F(ClientsListPageTest, ClientsShowInSpanishOrderAndOneClientIsSingular)
{
    const qint64 mono = fx.categoriaId(QStringLiteral("Monotributista"));
    const qint64 alone = fx.addCategoria(QStringLiteral("Sociedades"));
    // Inserted out of order, with mixed case and accents. A comparison by character code would put
    // "álvarez", "Écija" and "Ñandú" after "Zapata" and "oscar" after every capital.
    for (const char* name : {"Zapata", "Óptica Sur", "álvarez", "Ñandú", "Nuñez", "Estudio", "Écija", "oscar"})
        fx.addClient(QString::fromUtf8(name), mono);
    fx.addClient(QStringLiteral("Única SA"), alone);
    ClientsListPage page(fx.pageDeps());
    ASSERT_TRUE(waitLoaded(page));
    // Accents and case do not separate letters: "Écija" precedes "Estudio" because c comes before
    // s, and "Óptica Sur" precedes "oscar" because p comes before s. The ñ is a letter of its own
    // after n, so "Nuñez" comes before "Ñandú" although u follows a.
    const QStringList expected = {"álvarez", "Écija", "Estudio", "Nuñez", "Ñandú", "Óptica Sur", "oscar", "Única SA", "Zapata"};
    EXPECT_EQ(shownNames(page), expected);

    page.setFilter(ClientsListFilter::defaults().copyWith({.categoriaIds = QSet<qint64>{alone}}));
    ASSERT_TRUE(waitLoaded(page));
    // The subtitle counts the clients shown, here one, and takes the singular. The count line
    // gives both figures: eight clients of one categoría plus this one make nine.
    EXPECT_EQ(textOf(page, "clientsListSubtitle"), QStringLiteral("1 cliente · saldo deudor cartera: ") + formatPesos(Money(0)));
    EXPECT_EQ(textOf(page, "clientsCountLine"), QStringLiteral("Mostrando 1 de 9 clientes"));
}

TEST_F(ClientsListPageTest, AOneClientStudioSaysClienteInTheSingular)
{
    fx.addClient(QStringLiteral("Alfa"), fx.categoriaId(QStringLiteral("Monotributista")));
    ClientsListPage page(fx.pageDeps());
    ASSERT_TRUE(waitLoaded(page));
    EXPECT_EQ(textOf(page, "clientsCountLine"), QStringLiteral("1 cliente"));
    page.setFilter(ClientsListFilter::defaults().copyWith({.statuses = QSet<ClientStatus>{ClientStatus::baja}}));
    ASSERT_TRUE(waitLoaded(page));
    // The noun agrees with the total and not with the number shown: "0 de 1 cliente". The subtitle
    // speaks of the shown clients instead, so zero takes the plural there.
    EXPECT_EQ(textOf(page, "clientsCountLine"), QStringLiteral("Mostrando 0 de 1 cliente"));
    EXPECT_EQ(textOf(page, "clientsListSubtitle"), QStringLiteral("0 clientes · saldo deudor cartera: ") + formatPesos(Money(0)));
}

// A filter change picks among the rows loaded for this generation; only the first service filter
// reads (the assignments), once.
TEST_F(ClientsListPageTest, FilterChangesPickLoadedRowsAndReadAssignmentsOnlyForTheFirstServiceFilter)
{
    const qint64 mono = fx.categoriaId(QStringLiteral("Monotributista"));
    const qint64 alfa = fx.addClient(QStringLiteral("Alfa"), mono);
    const qint64 beta = fx.addClient(QStringLiteral("Beta"), mono, ClientStatus::suspended);
    fx.addClient(QStringLiteral("Gamma"), mono);
    // Runs one statement to its end and returns the id of the inserted row, which the later
    // inserts need as a reference. The parameters are moved in, as each list is used once.
    auto exec = [&](const char* sql, db::SqlParams params) {
        return test::runTask(fx.database().execute(QString::fromUtf8(sql), std::move(params))).lastInsertRowId;
    };
    const qint64 honorarios =
        exec("INSERT INTO services (code, name, periodicity, tipo) VALUES ('HON', 'Honorarios', 'monthly', 'recurring')", {});
    const qint64 balance =
        exec("INSERT INTO services (code, name, periodicity, tipo) VALUES ('BAL', 'Balance', 'monthly', 'recurring')", {});
    // Both services are made eligible for the clients' categoría before they are assigned below.
    for (qint64 service : {honorarios, balance})
        exec("INSERT INTO service_category_eligibility (service_id, categoria_id) VALUES (?, ?)", {service, mono});
    // Alfa gets one service and Beta the other, while Gamma gets none, so a filter on either
    // service must leave exactly one row.
    test::runTask(fx.clientService().assignService(
        AssignServiceInput{.clientId = alfa, .serviceId = honorarios, .startDate = QStringLiteral("2025-01-01")}));
    test::runTask(fx.clientService().assignService(
        AssignServiceInput{.clientId = beta, .serviceId = balance, .startDate = QStringLiteral("2025-01-01")}));

    ClientsListPage page(fx.pageDeps());
    ASSERT_TRUE(waitLoaded(page));
    const ClientsListFilter& none = ClientsListFilter::defaults();

    page.setFilter(none.copyWith({.statuses = QSet<ClientStatus>{ClientStatus::suspended}}));
    // isLoading is checked right after setFilter, with no events processed in between. False
    // therefore proves that the rows were picked within the call.
    EXPECT_FALSE(page.isLoading()); // no read: shown at once
    EXPECT_EQ(shownNames(page), QStringList{QStringLiteral("Beta")});

    page.setFilter(none.copyWith({.serviceIdHas = std::optional<qint64>(honorarios)}));
    EXPECT_TRUE(page.isLoading()); // the assignments are read once
    ASSERT_TRUE(waitLoaded(page));
    EXPECT_EQ(shownNames(page), QStringList{QStringLiteral("Alfa")});
    EXPECT_EQ(textOf(page, "clientsCountLine"), QStringLiteral("Mostrando 1 de 3 clientes"));

    // A different service, yet no new read: the assignments read for the previous filter cover all
    // services and are kept for this generation.
    page.setFilter(none.copyWith({.serviceIdHas = std::optional<qint64>(balance)}));
    EXPECT_FALSE(page.isLoading());
    EXPECT_EQ(shownNames(page), QStringList{QStringLiteral("Beta")});
    // Beta is the one client with this service and its assignment is active, so asking for
    // inactive ones matches nobody.
    page.setFilter(none.copyWith({.serviceMode = ServiceFilterMode::inactivos, .serviceIdHas = std::optional<qint64>(balance)}));
    EXPECT_FALSE(page.isLoading());
    EXPECT_TRUE(shownNames(page).isEmpty());
    EXPECT_TRUE(showsEmptyState(page));

    // A refresh reads everything again, the current filter included.
    page.refresh();
    EXPECT_TRUE(page.isLoading());
    ASSERT_TRUE(waitLoaded(page));
    EXPECT_TRUE(shownNames(page).isEmpty());
    // The refresh ran while a service filter was set, so the assignments were read again along
    // with the clients. Switching to another service is then immediate in the new generation too.
    page.setFilter(none.copyWith({.serviceIdHas = std::optional<qint64>(honorarios)}));
    EXPECT_FALSE(page.isLoading());
    EXPECT_EQ(shownNames(page), QStringList{QStringLiteral("Alfa")});
}

TEST_F(ClientsListPageTest, ReturnOrEnterOnASelectedRowOpensThatClient)
{
    const qint64 mono = fx.categoriaId(QStringLiteral("Monotributista"));
    fx.addClient(QStringLiteral("Alfa"), mono);
    const qint64 beta = fx.addClient(QStringLiteral("Beta"), mono);
    ClientsListPage page(fx.pageDeps());
    page.resize(900, 600);
    page.show();
    ASSERT_TRUE(waitLoaded(page));
    auto* table = page.findChild<QTableView*>(QStringLiteral("clientsTable"));
    ASSERT_NE(table, nullptr);
    // The key goes to the table, and it is the table's selected row that decides which client
    // opens, so the table gets the focus first.
    table->setFocus();

    // Without a selected row the key does nothing.
    QTest::keyClick(table, Qt::Key_Return);
    EXPECT_TRUE(fx.navigations().isEmpty());

    // The Rows flag extends the selection to the whole row, as a click by the user would; setting
    // a current cell alone would not select the row.
    table->selectionModel()->setCurrentIndex(page.model()->index(1, 0),
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The two keys are distinct in Qt: the main one sends Return without a modifier, the one on
    // the number pad sends Enter with KeypadModifier. A handler that accepts just one key, or
    // insists on no modifier, would fail here.
    const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {{Qt::Key_Return, Qt::NoModifier},
                                                              {Qt::Key_Enter, Qt::KeypadModifier}};
    for (const auto& [key, modifiers] : keys)
        QTest::keyClick(table, key, modifiers);
    const QString location = QStringLiteral("/clients/") + QString::number(beta);
    // Each key press must navigate exactly once, so two presses leave two equal entries.
    EXPECT_EQ(fx.navigations(), (QStringList{location, location}));
}

// What the list shows of each balance and of the debtor total at one moment.
struct BalancesSeen {
    // The displayed text of the balance column, one entry per row in row order, so an index here
    // matches the row in the model.
    QStringList balances;
    QString subtitle;
    // Tells whether the page still counted itself as loading at that moment; placeholders on
    // screen must go with true.
    bool loading = false;
    bool centsKnown = false; // some row gave its cents
};

// Copies the texts out instead of keeping references to the page, so a snapshot taken in a signal
// handler stays as it was when the balances change later.
BalancesSeen balancesSeen(ClientsListPage& page)
{
    BalancesSeen seen{{}, textOf(page, "clientsListSubtitle"), page.isLoading(), false};
    for (int row = 0; row < page.model()->rowCount(); ++row) {
        seen.balances << displayAt(page, row, ClientsListModel::balanceColumn);
        // A single row with valid cents sets the flag. The first snapshot must leave it false,
        // which rules out a placeholder text drawn over a real or zero value.
        seen.centsKnown = seen.centsKnown ||
                          page.model()->index(row, ClientsListModel::balanceColumn).data(ClientsListModel::balanceCentsRole).isValid();
    }
    return seen;
}

// The rows reach the screen before the balances are summed: until then every balance and the
// debtor total read "…" (never a wrong figure such as $ 0,00); then the real ones replace them
// without a reset, so a row selected meanwhile stays selected.
TEST_F(ClientsListPageTest, RowsShowBeforeTheirBalancesWhichReplaceThePlaceholdersWhenIn)
{
    const qint64 mono = fx.categoriaId(QStringLiteral("Monotributista"));
    // Stored first but shown second: rows follow the names, so "Alfa" with the credit is row 0 and
    // "Beta" with the debt is row 1.
    const qint64 debtor = fx.addClient(QStringLiteral("Beta"), mono);
    const qint64 creditor = fx.addClient(QStringLiteral("Alfa"), mono);
    fx.addBalance(debtor, 100000);
    fx.addBalance(creditor, -50000);

    ClientsListPage page(fx.pageDeps());
    auto* table = page.findChild<QTableView*>(QStringLiteral("clientsTable"));
    QList<BalancesSeen> seen;
    int resets = 0;
    int rowsShown = 0;
    // Starts as a valid value so that the later check for an invalid tooltip can pass only if the
    // handler ran and replaced it.
    QVariant pendingTooltip = QStringLiteral("<not shown>");
    // Connected before the wait starts the event loop, so the first appearance of the rows cannot
    // be missed.
    QObject::connect(&page, &ClientsListPage::rowsShown, [&] {
        ++rowsShown;
        seen << balancesSeen(page);
        pendingTooltip = page.model()->index(0, ClientsListModel::balanceColumn).data(Qt::ToolTipRole);
        // The row is selected while the placeholders are still on screen. A reset of the model
        // afterwards would clear the selection, which makes the last check of this test
        // meaningful.
        table->selectRow(1);
    });
    // Every change of the model while the balances come in.
    QObject::connect(page.model(), &QAbstractItemModel::dataChanged, [&] { seen << balancesSeen(page); });
    QObject::connect(page.model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    ASSERT_TRUE(waitLoaded(page));

    ASSERT_EQ(rowsShown, 1);
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.first().balances, (QStringList{QStringLiteral("…"), QStringLiteral("…")}));
    EXPECT_EQ(seen.first().subtitle, QStringLiteral("2 clientes · saldo deudor cartera: …"));
    EXPECT_TRUE(seen.first().loading);
    EXPECT_FALSE(seen.first().centsKnown);
    EXPECT_FALSE(pendingTooltip.isValid());

    // The final texts in row order, against which every recorded moment is compared.
    const QStringList summed = {formatPesos(Money(-50000)), formatPesos(Money(100000))};
    // Each snapshot may show the placeholder or the final figure of its row and nothing else. A
    // passing zero, or a balance put on the wrong row, would be caught here even though the end
    // state is right.
    for (const BalancesSeen& moment : seen) {
        for (int row = 0; row < moment.balances.size(); ++row) {
            const QString& shown = moment.balances.at(row);
            EXPECT_TRUE(shown == QStringLiteral("…") || shown == summed.at(row)) << shown.toStdString();
        }
    }
    EXPECT_EQ(balancesSeen(page).balances, summed);
    EXPECT_EQ(textOf(page, "clientsListSubtitle"),
              QStringLiteral("2 clientes · saldo deudor cartera: ") + formatPesos(Money(100000)));
    EXPECT_EQ(page.model()->index(1, 0).data(ClientsListModel::balanceCentsRole).toLongLong(), 100000);
    EXPECT_EQ(resets, 2); // the first screen, then the whole list once; the balances went in place
    EXPECT_TRUE(table->selectionModel()->isRowSelected(1, {}));
}

// A large register shows its first screen, read on its own, before the whole list is in; the
// counts are the register's from the start, and the whole list replaces those rows once.
TEST_F(ClientsListPageTest, TheFirstLoadShowsTheFirstScreenOfClientsBeforeTheWholeList)
{
    const qint64 mono = fx.categoriaId(QStringLiteral("Monotributista"));
    // Larger than the first screen by 50, so the two deliveries have different row counts and can
    // be told apart. The texts expected below have no thousands dot, so the sum has to stay under
    // 1,000.
    const int count = ClientsListService::kHeadClients + 50;
    test::runTask(insertBenchmarkClients(fx.database(), mono, count));

    ClientsListPage page(fx.pageDeps());
    // Each reset of the model, with what the screen showed just before it.
    struct Moment {
        int rows;
        QString first;
        QString last;
        QString subtitleBefore;
        QString countLineBefore;
        bool rowsVisibleBefore;
        bool loading;
    };
    QList<Moment> resets;
    int rowsShown = 0;
    auto* table = page.findChild<QTableView*>(QStringLiteral("clientsTable"));
    // Model signals run their handlers during the reset, before the page has updated its labels.
    // The model calls here thus give the new rows, and the texts give the state the user saw until
    // then.
    QObject::connect(page.model(), &QAbstractItemModel::modelReset, [&] {
        const int rows = page.model()->rowCount();
        resets << Moment{rows,
                         displayAt(page, 0, ClientsListModel::nameColumn),
                         displayAt(page, rows - 1, ClientsListModel::nameColumn),
                         textOf(page, "clientsListSubtitle"),
                         textOf(page, "clientsCountLine"),
                         table->isVisibleTo(&page),
                         page.isLoading()};
    });
    QObject::connect(&page, &ClientsListPage::rowsShown, [&] { ++rowsShown; });
    ASSERT_TRUE(waitLoaded(page));

    ASSERT_EQ(resets.size(), 2);
    // The first reset brings just the first screen. Its last name carries the number kHeadClients,
    // which proves that these are the first clients in name order and not an arbitrary part of
    // them.
    const Moment& head = resets.at(0);
    EXPECT_EQ(head.rows, ClientsListService::kHeadClients);
    EXPECT_EQ(head.first, QStringLiteral("Cliente 00001"));
    EXPECT_EQ(head.last, QStringLiteral("Cliente %1").arg(ClientsListService::kHeadClients, 5, 10, QLatin1Char('0')));
    EXPECT_TRUE(head.loading);
    // What the first screen showed: the register's count, its rows, balances on their way.
    const Moment& whole = resets.at(1);
    // Already gives the full count although only the first screen's rows were there, so the total
    // must come with the first read and not from counting rows.
    EXPECT_EQ(whole.subtitleBefore, QStringLiteral("%1 clientes · saldo deudor cartera: …").arg(count));
    EXPECT_EQ(whole.countLineBefore, QStringLiteral("%1 clientes").arg(count));
    EXPECT_TRUE(whole.rowsVisibleBefore);
    EXPECT_EQ(whole.rows, count);
    EXPECT_EQ(whole.last, QStringLiteral("Cliente %1").arg(count, 5, 10, QLatin1Char('0')));
    EXPECT_EQ(rowsShown, 1); // the whole list's rows, not the first screen's
    EXPECT_EQ(page.totalClients(), count);
    EXPECT_EQ(page.model()->rowCount(), count);
    EXPECT_EQ(textOf(page, "clientsCountLine"), QStringLiteral("%1 clientes").arg(count));

    // A new generation reads the whole list only, and the rows on screen take it in place.
    resets.clear();
    page.refresh();
    ASSERT_TRUE(waitLoaded(page));
    // The refreshed list has the same clients, and the model takes it without a reset, so what
    // depends on the rows, such as a selection, is not thrown away.
    EXPECT_TRUE(resets.isEmpty());
    EXPECT_EQ(page.model()->rowCount(), count);
    EXPECT_EQ(displayAt(page, count - 1, ClientsListModel::nameColumn),
              QStringLiteral("Cliente %1").arg(count, 5, 10, QLatin1Char('0')));
}

namespace {
// Reads clients through the real repository and notes, when the whole list is asked for,
// whether the rows on screen had been painted by then.
class PaintAwareReader final : public ClientReader {
public:
    // Keeps a reference to the caller's flag and not a copy, because the flag changes after
    // construction. It must therefore outlive the reader.
    explicit PaintAwareReader(const bool& painted) : m_painted(painted) {}
    // Gets one entry per request for the whole list, so its length tells how often the list was
    // asked for and its values whether rows had been painted each time.
    QList<bool> wholeListAskedAfterPaint;

    QCoro::Task<QList<Client>> listClients(db::Executor& e) override
    {
        // Noted in the call itself, before the real read begins, so the entry describes the moment
        // of the request and not that of the answer.
        wholeListAskedAfterPaint << m_painted;
        return m_real.listClients(e);
    }
    // Passes through without a note: this read supplies the very rows whose painting is being
    // waited for, so it has to come before the paint.
    QCoro::Task<ClientsHead> listClientsHead(db::Executor& e, int limit) override
    {
        return m_real.listClientsHead(e, limit);
    }
    // This and the overrides below hand the call on unchanged. They exist because the interface
    // demands them and must not note anything, or the list of requests would no longer count
    // whole-list reads alone.
    QCoro::Task<QList<ClientLink>> listClientLinks(db::Executor& e) override { return m_real.listClientLinks(e); }
    QCoro::Task<QList<ClientIdentity>> listClientIdentities(db::Executor& e) override
    {
        return m_real.listClientIdentities(e);
    }
    QCoro::Task<Client> getClient(db::Executor& e, qint64 id) override { return m_real.getClient(e, id); }
    QCoro::Task<QList<Client>> listClientsByIds(db::Executor& e, QList<qint64> ids) override
    {
        return m_real.listClientsByIds(e, std::move(ids));
    }
    QCoro::Task<std::optional<Client>> findByCuit(db::Executor& e, Cuit cuit, std::optional<qint64> excludeId) override
    {
        return m_real.findByCuit(e, cuit, excludeId);
    }
    QCoro::Task<QList<Client>> findChildrenOf(db::Executor& e, qint64 id) override
    {
        return m_real.findChildrenOf(e, id);
    }
    QCoro::Task<std::vector<std::pair<qint64, QList<Client>>>> findAllChildrenIn(db::Executor& e,
                                                                                 QList<qint64> ids) override
    {
        return m_real.findAllChildrenIn(e, std::move(ids));
    }
    QCoro::Task<std::optional<Client>> findParentOf(db::Executor& e, qint64 id) override
    {
        return m_real.findParentOf(e, id);
    }
    QCoro::Task<bool> hasChildren(db::Executor& e, qint64 id) override { return m_real.hasChildren(e, id); }
    QCoro::Task<qint64> countLinkedChildren(db::Executor& e) override { return m_real.countLinkedChildren(e); }
    QCoro::Task<QList<ServiceAssignment>> listAssignmentsByClient(db::Executor& e, qint64 id) override
    {
        return m_real.listAssignmentsByClient(e, id);
    }
    QCoro::Task<QList<ServiceAssignment>> listAllAssignments(db::Executor& e) override
    {
        return m_real.listAllAssignments(e);
    }
    QCoro::Task<QList<ServiceAssignment>> listAssignmentsByIds(db::Executor& e, QList<qint64> ids) override
    {
        return m_real.listAssignmentsByIds(e, std::move(ids));
    }
    QCoro::Task<ServiceAssignment> getAssignment(db::Executor& e, qint64 id) override
    {
        return m_real.getAssignment(e, id);
    }

private:
    const bool& m_painted;
    // A repository of the reader's own is enough: each call passes the executor along, so the
    // reads go to whatever database the caller works on.
    SqliteClientRepository m_real;
};

// Sets a flag that the reader above looks at: the watcher writes it when the table with rows is
// about to be painted, and the reader copies it at each request for the whole list.
class PaintWatcher final : public QObject {
public:
    // Watches the page's clients table; shows the page at a size that holds the first screen.
    PaintWatcher(ClientsListPage& page, bool& painted)
        : m_table(page.findChild<QTableView*>(QStringLiteral("clientsTable"))), m_painted(painted)
    {
        // A scroll area paints its contents on the viewport, so the filter sits there and not on
        // the table. It is installed before the page is shown so that the first paint event is not
        // missed.
        m_table->viewport()->installEventFilter(this);
        page.resize(1000, 700);
        page.show();
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        // An empty table is painted as well, for example before the first rows are in. Requiring a
        // row keeps such a paint from counting.
        if (event->type() == QEvent::Paint && m_table->model()->rowCount() > 0)
            m_painted = true;
        // False passes the event on, so the viewport still paints. Returning true would swallow it
        // and the rows would never appear.
        return false;
    }

private:
    // Owned by the page; the watcher is declared after the page in the tests and is thus destroyed
    // before it.
    QTableView* m_table;
    bool& m_painted;
};
} // namespace

// On a page on screen, the whole list (sorted and built from every client) is only asked for
// once the first screen's rows have been painted, so it does not compete with that paint; the
// whole list then comes in as usual.
TEST_F(ClientsListPageTest, AShownPageAsksForTheWholeListOnlyAfterItsFirstRowsArePainted)
{
    const qint64 mono = fx.categoriaId(QStringLiteral("Monotributista"));
    // There must be more clients than the first screen holds, so that the head and the whole list
    // are different reads with different results.
    const int count = ClientsListService::kHeadClients + 20;
    test::runTask(insertBenchmarkClients(fx.database(), mono, count));

    // Shared by the reader and the watcher by reference, and so declared before both.
    bool painted = false;
    auto reader = std::make_shared<PaintAwareReader>(painted);
    ClientsListPageDeps deps = fx.pageDeps();
    // Replaces the fixture's list service with one built on the noting reader but on the same
    // database, so the page sees the clients inserted above.
    deps.clientsList = std::make_shared<ClientsListService>(reader, fx.database());
    ClientsListPage page(deps);
    PaintWatcher watcher(page, painted);
    ASSERT_TRUE(waitLoaded(page));

    EXPECT_TRUE(painted);
    // Compares the whole list of notes: exactly one request, and that one after the paint. An
    // early request followed by a second one would fail as well.
    EXPECT_EQ(reader->wholeListAskedAfterPaint, QList<bool>{true});
    EXPECT_EQ(page.model()->rowCount(), count);
    EXPECT_EQ(displayAt(page, count - 1, ClientsListModel::nameColumn),
              QStringLiteral("Cliente %1").arg(count, 5, 10, QLatin1Char('0')));
}

// The first screen read ahead at start-up is taken as it is unless a change was committed since.
TEST_F(ClientsListPageTest, TheFirstScreenReadAheadIsReadAgainAfterAChange)
{
    const qint64 mono = fx.categoriaId(QStringLiteral("Monotributista"));
    fx.addClient(QStringLiteral("Beta"), mono);
    // The temporary dependencies are gone at the end of this statement; the reference stays usable
    // because the service has another owner.
    ClientsListService& service = *fx.pageDeps().clientsList;

    service.readHeadAhead();
    // Nothing was stored since the read ahead, so its result of one client is still right.
    ClientsHead head = test::runTask(service.listHead());
    EXPECT_EQ(head.total, 1);
    ASSERT_EQ(head.clients.size(), 1);

    service.readHeadAhead();
    // Committed between the read ahead and the request. Handing out the earlier result now would
    // give a total of 1 and miss Alfa, which also belongs in front of Beta.
    fx.addClient(QStringLiteral("Alfa"), mono);
    head = test::runTask(service.listHead());
    EXPECT_EQ(head.total, 2);
    ASSERT_EQ(head.clients.size(), 2);
    EXPECT_EQ(head.clients.at(0).businessName(), QStringLiteral("Alfa"));
}

// A filter chosen while the balances are summed shows its rows at once; they get their balances
// and the debtor total of the rows shown when the sums arrive.
TEST_F(ClientsListPageTest, AFilterChosenBeforeTheBalancesArriveKeepsItsRowsAndGetsTheirBalances)
{
    const qint64 mono = fx.categoriaId(QStringLiteral("Monotributista"));
    const qint64 otra = fx.addCategoria(QStringLiteral("Sociedades"));
    // Three balances chosen so that a wrong sum shows: the debtor total for the filter below is
    // 3000. Including Alfa would give 10000, and subtracting Gamma's credit would give 2000.
    fx.addBalance(fx.addClient(QStringLiteral("Alfa"), mono), 7000);
    fx.addBalance(fx.addClient(QStringLiteral("Beta"), otra), 3000);
    fx.addBalance(fx.addClient(QStringLiteral("Gamma"), otra), -1000);

    ClientsListPage page(fx.pageDeps());
    const ClientsListFilter sociedades = ClientsListFilter::defaults().copyWith({.categoriaIds = QSet<qint64>{otra}});
    bool filtered = false;
    QList<BalancesSeen> atFilter;
    QObject::connect(&page, &ClientsListPage::rowsShown, [&] {
        // Lets just the first signal act. Setting the filter shows rows again, and without the
        // guard the handler could call itself.
        if (filtered)
            return;
        // Set before setFilter, so that a signal sent during that call already finds the guard
        // closed.
        filtered = true;
        page.setFilter(sociedades);
        // Taken directly after the change of filter, with the sums still to come: the two chosen
        // rows must be there at once with placeholders.
        atFilter << balancesSeen(page);
    });
    ASSERT_TRUE(waitLoaded(page));

    ASSERT_EQ(atFilter.size(), 1);
    EXPECT_EQ(atFilter.first().balances, (QStringList{QStringLiteral("…"), QStringLiteral("…")}));
    EXPECT_TRUE(atFilter.first().loading);
    EXPECT_EQ(page.filter(), sociedades);
    EXPECT_EQ(shownNames(page), (QStringList{QStringLiteral("Beta"), QStringLiteral("Gamma")}));
    EXPECT_EQ(balancesSeen(page).balances, (QStringList{formatPesos(Money(3000)), formatPesos(Money(-1000))}));
    EXPECT_EQ(textOf(page, "clientsListSubtitle"),
              QStringLiteral("2 clientes · saldo deudor cartera: ") + formatPesos(Money(3000)));
    EXPECT_EQ(textOf(page, "clientsCountLine"), QStringLiteral("Mostrando 2 de 3 clientes"));
}

// The studio's benchmark size: five thousand clients with ledger entries load off the UI thread
// and fill one model; the event loop keeps turning meanwhile.
TEST_F(ClientsListPageTest, FiveThousandClientsLoadWithoutFreezingTheWindow)
{
    const qint64 mono = fx.categoriaId(QStringLiteral("Monotributista"));
    // Stored and committed before the clock starts, so the time for creating the data does not
    // count towards the load.
    test::runTask(insertBenchmarkClients(fx.database(), mono, 5000));

    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setInterval(5);
    // The timer can fire only while the UI thread returns to its event loop. If something holds
    // the thread for 300 ms, two ticks lie at least that far apart, so the longest gap measures
    // the longest stall.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longestGap = std::max(longestGap, now - last);
        last = now;
    });
    // Started before the page is built, so the time spent in its constructor and in show counts
    // towards the first gap too.
    clock.start();
    ticker.start();
    ClientsListPage page(fx.pageDeps());
    page.resize(1000, 700);
    page.show();
    ASSERT_TRUE(waitLoaded(page));
    // Also sets the limit at the end, the larger of 1,500 ms and half of this time: a load of
    // 2,000 ms allows a gap below 1,500 ms, and one of 4,000 ms a gap below 2,000 ms.
    const qint64 total = clock.elapsed();
    ticker.stop();

    EXPECT_EQ(page.model()->rowCount(), 5000);
    // The count reads with the thousands dot.
    EXPECT_EQ(textOf(page, "clientsCountLine"), QStringLiteral("5.000 clientes"));
    std::printf("5000 clients: loaded in %lld ms, longest UI-thread stall %lld ms\n", qint64(total), qint64(longestGap));
    // A frozen window would stall for the whole load; a loaded machine stretches the stalls and the
    // load alike, so the limit grows with the load's own time.
    EXPECT_LT(longestGap, std::max<qint64>(1500, total / 2));
}

} // namespace
} // namespace tallyra

namespace tallyra {
namespace {

// Takes the flag as a parameter because a coroutine copies its parameters into its frame. A lambda
// coroutine would keep its captures in the lambda object instead and depend on that object living
// long enough.
QCoro::Task<bool> readGroupsSwitch(const bool* on)
{
    co_return *on;
}

// The counterpart for storing the switch. It changes the same variable the reader looks at, which
// the test must keep alive for as long as the switch is used.
QCoro::Task<void> writeGroupsSwitch(bool* on, bool value)
{
    *on = value;
    // Makes the function a coroutine although it has nothing to wait for; without it there would
    // be no task to return.
    co_return;
}

// The group role the model gives the client's row; none when the client is not listed.
ClientsListModel::GroupRole groupRoleOf(const ClientsListModel& model, qint64 id)
{
    // Looks the client up by id, since its row number depends on the order of names and on which
    // rows have arrived.
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.rows().at(row).client.id() == id)
            return model.groupRoleAt(row);
    }
    // An unlisted client gives the same answer as a listed one without a group. Tests therefore
    // wait for an actual role to appear before they rely on "none" for another client.
    return ClientsListModel::GroupRole::none;
}

// While account groups are on, a principal's row shows the group icon and a secondary's the
// arrow, each with its tooltip; switched off, no row shows a role.
TEST_F(ClientsListPageTest, RowsShowTheGroupRoleIconOnlyWhileGroupsAreOn)
{
    const qint64 mono = fx.categoriaId(QStringLiteral("Monotributista"));
    const qint64 principal = fx.addClient(QStringLiteral("Principal SA"), mono);
    const qint64 secondary = fx.addClient(QStringLiteral("Secundaria SRL"), mono);
    const qint64 alone = fx.addClient(QStringLiteral("Sola SA"), mono);
    auto groups = std::make_shared<ClientGroupService>(std::make_shared<SqliteClientRepository>(), fx.database());
    // The first argument becomes the secondary and the second its principal. The third client
    // stays unlinked, as the case that must show no icon.
    test::runTask(groups->linkAsChild(secondary, principal));
    bool on = true;
    FeatureSwitchNotifier groupsSwitch([&] { return readGroupsSwitch(&on); },
                                       [&](bool value) { return writeGroupsSwitch(&on, value); }, false);
    // The switch is loaded before the page exists, so groups are already on when the page starts.
    test::runTask(groupsSwitch.build());

    ClientsListPageDeps deps = fx.pageDeps();
    deps.groups = groups;
    deps.groupsSwitch = &groupsSwitch;
    ClientsListPage page(std::move(deps));
    page.resize(900, 600);
    page.show();
    ASSERT_TRUE(waitLoaded(page));
    const auto roleOf = [&page](qint64 id) { return groupRoleOf(*page.model(), id); };
    // The roles are waited for separately, because the end of the list's load does not say that
    // they have arrived. Once the principal has its role, the others can be checked directly.
    ASSERT_TRUE(waitUntil([&] { return roleOf(principal) == ClientsListModel::GroupRole::principal; }, 30000));
    EXPECT_EQ(roleOf(secondary), ClientsListModel::GroupRole::secondary);
    EXPECT_EQ(roleOf(alone), ClientsListModel::GroupRole::none);
    EXPECT_EQ(groupRoleTooltip(ClientsListModel::GroupRole::principal), QStringLiteral("Cuenta principal"));
    EXPECT_EQ(groupRoleTooltip(ClientsListModel::GroupRole::secondary), QStringLiteral("Cuenta secundaria"));

    // The icon sits after the name inside the cell.
    auto* table = page.findChild<QTableView*>(QStringLiteral("clientsTable"));
    ASSERT_NE(table, nullptr);
    for (int row = 0; row < table->model()->rowCount(); ++row) {
        const QModelIndex index = table->model()->index(row, ClientsListModel::nameColumn);
        // The icon's position is worked out from the cell rectangle and the index alone, so
        // setting the rectangle is enough and nothing has to be painted.
        QStyleOptionViewItem option;
        option.rect = table->visualRect(index);
        const QRect icon = ClientsListDelegate::roleIconRect(option, index);
        // An empty rectangle means that no room is set aside for an icon. For the two linked
        // clients the icon must lie wholly within the cell, so it cannot be drawn over the
        // neighbouring column.
        if (index.data(ClientsListModel::groupRoleRole).toInt() == int(ClientsListModel::GroupRole::none))
            EXPECT_TRUE(icon.isEmpty());
        else
            EXPECT_TRUE(option.rect.contains(icon)) << index.data().toString().toStdString();
    }

    test::runTask(groupsSwitch.set(false));
    // Switching off reaches the open page through the notifier, without a refresh. The wait is on
    // one client's role, after which both are checked.
    EXPECT_TRUE(waitUntil([&] { return roleOf(secondary) == ClientsListModel::GroupRole::none; }, 30000));
    EXPECT_EQ(roleOf(principal), ClientsListModel::GroupRole::none);
    EXPECT_EQ(roleOf(secondary), ClientsListModel::GroupRole::none);
}

// At start the groups switch loads while the list is being read: the group roles, read from every
// client, wait like the whole list for the first rows to be painted, and then show.
TEST_F(ClientsListPageTest, GroupRolesOfASwitchLoadedDuringTheFirstReadAreReadAfterThePaint)
{
    const qint64 mono = fx.categoriaId(QStringLiteral("Monotributista"));
    // Enough clients to keep the whole list apart from the first screen. Their names start with
    // "Cliente" and sort before "Principal SA" and "Secundaria SRL", so the linked pair is not
    // among the first rows.
    test::runTask(insertBenchmarkClients(fx.database(), mono, ClientsListService::kHeadClients + 20));
    const qint64 principal = fx.addClient(QStringLiteral("Principal SA"), mono);
    const qint64 secondary = fx.addClient(QStringLiteral("Secundaria SRL"), mono);
    // The link is made by a service of its own with a plain repository, so preparing the data
    // leaves no entry in the noting reader.
    ClientGroupService linking(std::make_shared<SqliteClientRepository>(), fx.database());
    test::runTask(linking.linkAsChild(secondary, principal));

    bool painted = false;
    auto reader = std::make_shared<PaintAwareReader>(painted);
    bool on = true;
    FeatureSwitchNotifier groupsSwitch([&] { return readGroupsSwitch(&on); },
                                       [&](bool value) { return writeGroupsSwitch(&on, value); }, false);
    ClientsListPageDeps deps = fx.pageDeps();
    deps.clientsList = std::make_shared<ClientsListService>(reader, fx.database());
    // The group service gets the same noting reader as the list service, which makes its read of
    // every client show up in the same list of requests.
    deps.groups = std::make_shared<ClientGroupService>(
        ClientStores(reader, std::make_shared<SqliteClientRepository>()), fx.database());
    deps.groupsSwitch = &groupsSwitch;
    ClientsListPage page(deps);
    // Shows the page, but the paint itself has to wait for the event loop. That leaves room for
    // the switch to load first.
    PaintWatcher watcher(page, painted);
    // The stored switch answers before anything is painted.
    test::runTask(groupsSwitch.build());
    ASSERT_TRUE(waitLoaded(page));

    const auto roleOf = [&page](qint64 id) { return groupRoleOf(*page.model(), id); };
    // Waiting for the role also guarantees that the second read has been made before the requests
    // are compared below.
    ASSERT_TRUE(waitUntil([&] { return roleOf(principal) == ClientsListModel::GroupRole::principal; }, 30000));
    EXPECT_EQ(roleOf(secondary), ClientsListModel::GroupRole::secondary);
    // The whole list, then the roles' read of every client: both after the paint, once each.
    EXPECT_EQ(reader->wholeListAskedAfterPaint, (QList<bool>{true, true}));
}

} // namespace
} // namespace tallyra

#include "client/presentation/clients_list_export.h"
#include "design_system/feedback/snack_bar.h"
#include "documents/infrastructure/default_path_resolver.h"
#include "support/pdf_text.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace tallyra {
namespace {

QCoro::Task<StudioSettings> exportStudio()
{
    StudioSettings settings;
    settings.name = QStringLiteral("Estudio Contable Pérez & Asociados");
    co_return settings;
}

// The clients list with a documents folder of its own.
class ClientsListExportTest : public ::testing::Test {
protected:
    ClientUiFixture fx;
    // A temporary folder that is deleted with the fixture, so the exports never reach the user's
    // own documents. Each test gets a new one and starts with no files, which the expected file
    // names depend on.
    QTemporaryDir documents;

    // The fixture's dependencies with two replaced: the resolver places files under the temporary
    // folder, and the studio's settings come from a fixed coroutine and not from the database.
    ClientsListPageDeps exportDeps()
    {
        ClientsListPageDeps deps = fx.pageDeps();
        // Copied into the resolver's lambda by value, so the page can ask for the folder without
        // referring back to this function.
        const QString folder = documents.path();
        deps.exportPaths = std::make_shared<DefaultPathResolver>(QStringLiteral("tallyra"), [folder] { return folder; });
        deps.studioSettings = exportStudio;
        return deps;
    }

    // Builds the path where an export of today must land. For 1 March 2025 and ".csv" it ends in
    // "general/2025/listado-clientes_2025-03-01.csv". The suffix includes the counter where there
    // is one, as in "_(2).pdf".
    QString listFile(const QString& suffix) const
    {
        // Read anew at each call, so the export and the check on its file have to fall on the same
        // day.
        const QDate today = QDate::currentDate();
        return QStringLiteral("%1/Brivant/tallyra/general/%2/listado-clientes_%3%4")
            .arg(documents.path())
            .arg(today.year())
            .arg(today.toString(QStringLiteral("yyyy-MM-dd")), suffix);
    }

    // A file that is missing or cannot be opened gives an empty array, so the assertions on its
    // contents fail normally.
    static QByteArray read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // With no message on screen the result is an empty string, which fails the comparison with the
    // expected words instead of dereferencing null.
    static QString snackBarText(QWidget* page)
    {
        SnackBar* bar = SnackBarHost::of(page)->current();
        return bar ? bar->request().message : QString();
    }
};

TEST_F(ClientsListExportTest, TheFilterInWordsFollowsItsPartsInOrder)
{
    const ClientsListFilter& none = ClientsListFilter::defaults();
    // The expected summary also serves as the label printed when its case fails.
    struct Case {
        ClientsListFilter filter;
        QString summary;
    };
    // The sets have no order of their own, and the cases name their values in the reverse of the
    // expected text: baja is given before suspended, yet "Suspendido" is written first. Statuses
    // and tipos appear by name, categorías and subcategorías as a count, so the single
    // subcategoría with id 5 gives "1", and the service by its id.
    const std::vector<Case> cases = {
        {none, QString()},
        {none.copyWith({.statuses = QSet<ClientStatus>{ClientStatus::baja, ClientStatus::suspended},
                        .serviceMode = ServiceFilterMode::activos,
                        .serviceIdHas = std::optional<qint64>(7)}),
         QStringLiteral("estados=Suspendido/Dado de baja · servicio=#7 (activos)")},
        {none.copyWith({.categoriaIds = QSet<qint64>{1, 2}, .subcategoriaIds = QSet<qint64>{5},
                        .tipos = QSet<ClientTipo>{ClientTipo::oneTime, ClientTipo::recurring}}),
         QStringLiteral("categorías=2 · subcategorías=1 · tipos=Recurrente/Único")},
        {clientsListFilterFromJson(nlohmann::ordered_json{{"textQuery", "pampa"}}), QStringLiteral("texto=\"pampa\"")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clientsListFiltersSummary(c.filter), c.summary) << c.summary.toStdString();
}

// The filtered rows only, in the list's order, in both files; a second file of the day gets the
// counter; "Exportar" is disabled while nothing is shown.
TEST_F(ClientsListExportTest, AFilteredListExportsOnlyItsRowsInTheListsOrder)
{
    const qint64 mono = fx.categoriaId(QStringLiteral("Monotributista"));
    // Stored before the client that must precede it, so the order in the files cannot come from
    // the order of insertion. The active client added below is the one the filter has to leave
    // out.
    fx.addClient(QStringLiteral("Ñandú Servicios SRL"), mono, ClientStatus::suspended);
    const qint64 bodega = fx.addClient(QStringLiteral("Bodega Álamo SA"), mono, ClientStatus::baja, QStringLiteral("20-12345678-6"));
    fx.addClient(QStringLiteral("Agro Activo SA"), mono, ClientStatus::active);
    fx.addBalance(bodega, 125050);
    ClientsListPage page(exportDeps());
    page.show();
    ASSERT_TRUE(waitLoaded(page));
    page.setFilter(ClientsListFilter::defaults().copyWith(
        {.statuses = QSet<ClientStatus>{ClientStatus::suspended, ClientStatus::baja}}));
    ASSERT_TRUE(waitLoaded(page));
    ASSERT_EQ(shownNames(page), (QStringList{QStringLiteral("Bodega Álamo SA"), QStringLiteral("Ñandú Servicios SRL")}));
    EXPECT_TRUE(page.findChild<QPushButton*>(QStringLiteral("exportButton"))->isEnabled());

    // Starts the export and returns while it is still running, so the next two lines can see the
    // busy state. The disabled button keeps the user from starting another one.
    page.exportCsv();
    EXPECT_TRUE(page.isExporting());
    EXPECT_FALSE(page.findChild<QPushButton*>(QStringLiteral("exportButton"))->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.isExporting(); }, 15000));
    EXPECT_EQ(snackBarText(&page), QStringLiteral("Lista de clientes exportada a Documentos (CSV)."));
    const QStringList lines = QString::fromUtf8(read(listFile(QStringLiteral(".csv")))).split(QLatin1Char('\n'));
    // Two lines stand ahead of the two clients, and the split adds a piece after the last line
    // break: five in all.
    ASSERT_EQ(lines.size(), 5) << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Filtros: estados=Suspendido/Dado de baja,"))) << lines[0].toStdString();
    // The balance of 125050 cents is written as 1250.50, with a dot and no thousands mark, since a
    // comma would start a new field. A value the client lacks leaves an empty field, so the later
    // ones keep their position.
    EXPECT_EQ(lines[2], QStringLiteral("Bodega Álamo SA,20-12345678-6,Monotributista,,Recurrente,Dado de baja,1250.50"));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("Ñandú Servicios SRL,,"))) << lines[3].toStdString();
    // The file must begin directly with its text and not with the three bytes of the UTF-8 byte
    // order mark.
    EXPECT_FALSE(read(listFile(QStringLiteral(".csv"))).startsWith("\xEF\xBB\xBF"));

    page.exportPdf();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.isExporting(); }, 15000));
    // The same export once more: the first PDF keeps its plain name and the second takes "_(2)".
    // The CSV written earlier does not count, because its name differs by the extension.
    page.exportPdf();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.isExporting(); }, 15000));
    const QString pdf = test::pdfText(read(listFile(QStringLiteral("_(2).pdf"))));
    EXPECT_TRUE(pdf.contains(QStringLiteral("Listado de clientes"))) << pdf.toStdString();
    EXPECT_TRUE(pdf.contains(QStringLiteral("Filtros: estados=Suspendido/Dado de baja"))) << pdf.toStdString();
    EXPECT_TRUE(pdf.contains(QStringLiteral("Clientes: 2 · Generado: "))) << pdf.toStdString();
    // The position of each name in the extracted text stands for its place in the document, so the
    // smaller one must belong to the first client.
    EXPECT_LT(pdf.indexOf(QStringLiteral("Bodega Álamo SA")), pdf.indexOf(QStringLiteral("Ñandú Servicios SRL")));
    EXPECT_FALSE(pdf.contains(QStringLiteral("Agro Activo SA"))) << pdf.toStdString();
    EXPECT_TRUE(QFileInfo::exists(listFile(QStringLiteral(".pdf"))));

    // An id that none of the clients has, so the filter leaves no row and the export button must
    // turn off again.
    page.setFilter(ClientsListFilter::defaults().copyWith({.categoriaIds = QSet<qint64>{mono + 1000}}));
    ASSERT_TRUE(waitLoaded(page));
    EXPECT_FALSE(page.findChild<QPushButton*>(QStringLiteral("exportButton"))->isEnabled());
}

TEST_F(ClientsListExportTest, AMissingLogoFailsThePdfAndLeavesNoFile)
{
    fx.addClient(QStringLiteral("Agro Activo SA"), fx.categoriaId(QStringLiteral("Monotributista")));
    ClientsListPageDeps deps = exportDeps();
    // A path inside the temporary folder at which nothing was ever created, so reading the logo
    // has to fail.
    const QString missing = documents.filePath(QStringLiteral("no-such-logo.png"));
    // The path is captured by the lambda and is not part of the coroutine's frame, so the function
    // object has to live until its task is done.
    deps.studioSettings = [missing]() -> QCoro::Task<StudioSettings> {
        StudioSettings settings;
        settings.logoPath = missing;
        co_return settings;
    };
    ClientsListPage page(deps);
    page.show();
    ASSERT_TRUE(waitLoaded(page));
    // The failure has to end the export as well; otherwise isExporting would stay true and the
    // wait below would time out.
    page.exportPdf();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.isExporting(); }, 15000));
    EXPECT_TRUE(snackBarText(&page).startsWith(QStringLiteral("Error al exportar: ")))
        << snackBarText(&page).toStdString();
    // No file may appear under the final name, so that a failed export is not mistaken for a
    // finished one.
    EXPECT_FALSE(QFileInfo::exists(listFile(QStringLiteral(".pdf"))));
    // The button must work again after an error, so the user can correct the logo and retry.
    EXPECT_TRUE(page.findChild<QPushButton*>(QStringLiteral("exportButton"))->isEnabled());
}

// 5,000 clients: the PDF and the CSV are rendered off the UI thread, the spinner shows meanwhile
// and the window keeps turning.
TEST_F(ClientsListExportTest, FiveThousandClientsExportWithoutFreezingTheWindow)
{
    test::runTask(insertBenchmarkClients(fx.database(), fx.categoriaId(QStringLiteral("Monotributista")), 5000));
    ClientsListPage page(exportDeps());
    page.resize(1000, 700);
    page.show();
    // The list is fully loaded before the clock starts, so the figures cover the export alone.
    ASSERT_TRUE(waitLoaded(page));
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longestGap = 0;
    bool spinnerSeen = false;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longestGap = std::max(longestGap, now - last);
        last = now;
        // The spinner is there only while an export runs, so it is looked for at each tick and a
        // single sighting is remembered. Once it has been seen the search is skipped. isVisible is
        // right here because the page is on screen.
        spinnerSeen = spinnerSeen || page.findChild<QWidget*>(QStringLiteral("exportSpinner"))->isVisible();
    });
    clock.start();
    ticker.start();
    page.exportPdf();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.isExporting(); }, 60000));
    // Taken before the CSV starts, because the limit below is based on the PDF's time alone. The
    // longest gap goes on being measured through both exports.
    const qint64 pdfTime = clock.elapsed();
    page.exportCsv();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.isExporting(); }, 60000));
    ticker.stop();
    std::printf("5000-client list export: PDF %lld ms, both %lld ms, longest UI-thread stall %lld ms\n", qint64(pdfTime),
                qint64(clock.elapsed()), qint64(longestGap));
    EXPECT_TRUE(spinnerSeen);
    // Two lines precede the clients even without a filter, so 5,000 clients give 5,002 line
    // breaks; a lost or doubled row would change the number.
    EXPECT_EQ(QString::fromUtf8(read(listFile(QStringLiteral(".csv")))).count(QLatin1Char('\n')), 5002);
    EXPECT_TRUE(test::pdfText(read(listFile(QStringLiteral(".pdf"))), 1).contains(QStringLiteral("Clientes: 5.000")));
    // Rendering on the UI thread would stall it for the whole PDF; a loaded machine stretches the
    // stalls and the PDF alike, so the limit grows with the PDF's own time.
    EXPECT_LT(longestGap, std::max<qint64>(500, pdfTime / 2));
}

} // namespace
} // namespace tallyra
