/*
 * Runs the program from the widgets a user touches down to the stored ledger and back. Each test
 * builds its own AppFixture, moves by router location, types and clicks in the page, then waits
 * with a time limit until the screen or a service shows the outcome. The helpers find widgets by
 * object name afresh, because pages replace parts of themselves after a reload. Results are read
 * both on the screen and through the services of the same composition root, so a value that is
 * shown but not stored, or the reverse, fails a test.
 */
#include "app_test_support.h"
#include "app/providers.h"
#include "app/router/route_pages.h"
#include "app/router/router.h"
#include "app/router/router_frame.h"
#include "app/shell/app_shell.h"
#include "categories/application/categoria_providers.h"
#include "categories/application/categoria_service.h"
#include "categories/categories_module.h"
#include "categories/domain/categoria.h"
#include "client/application/client_service.h"
#include "client/client_module.h"
#include "client/presentation/current_account_tab.h"
#include "service_catalog/application/service_catalog_service.h"
#include "service_catalog/presentation/master_fee_page.h"
#include "service_catalog/service_catalog_module.h"
#include "schema/tallyra_database.h"
#include "design_system/feedback/snack_bar.h"
#include "ledger/application/ledger_service.h"
#include "ledger/ledger_module.h"
#include "platform/clock.h"
#include "platform/in_memory_secure_store.h"
#include "platform/url_opener.h"
#include "shared/domain/money.h"
#include "shared/presentation/date_field.h"
#include "support/detached_work.h"
#include "support/run_task.h"
#include "support/temp_home.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimeZone>

#include <memory>

using namespace tallyra;
using test::NoUrls;
using test::runTask;

namespace {

// The whole application as main() wires it: the composition root over a temporary home, the
// router and its frame with the shell, in a shown window.
struct AppFixture {
    // Members are destroyed from the last to the first: the window goes with its frame and pages,
    // then the router, the providers and at last the temporary home. The pages hold pointers to
    // the router and the providers, so those two must stay declared above the window.
    test::TempHome home;
    std::unique_ptr<Providers> providers;
    Router router;
    QWidget window;
    // Created with the window as its parent, which deletes it; the fixture only borrows the
    // pointer.
    RouterFrame* frame = nullptr;

    AppFixture()
    {
        Providers::Overrides overrides;
        overrides.paths = home.sharedPaths();
        overrides.urlOpener = std::make_shared<NoUrls>();
        overrides.secureStore = std::make_shared<InMemorySecureStore>();
        // Time stands still at 15 June 2024, 15:00 UTC. The catalogue test counts on the month,
        // since an accrual started from the client page must land in 2024-06 whatever day the test
        // runs.
        overrides.clock = std::make_shared<ManualClock>(QDateTime(QDate(2024, 6, 15), QTime(15, 0), QTimeZone::utc()));
        overrides.beforeEnd = [] { test::finishDetachedWork(); };
        providers = std::make_unique<Providers>(std::move(overrides));
        // The lambda below copies these two pointers, so it stays usable after the constructor and
        // its local variables are gone.
        Providers* root = providers.get();
        Router* routerPointer = &router;
        frame = new RouterFrame(router, [root, routerPointer] { return ShellDependencies::from(*root, *routerPointer); },
                                PageContext{&router, root}, &window);
        window.resize(1280, 800);
        frame->resize(1280, 800);
        // The window has to be shown: a child of a hidden window reports isVisible() as false, and
        // currentTab() would then find nothing until the wait ran out.
        window.show();
    }

    qint64 createClient(const QString& name)
    {
        // A client needs a categoría, so the first one the database already holds is taken; with
        // an empty list the id falls back to 1.
        const QList<Categoria> seeded =
            runTask(providers->categories().categoriaProviders().categoriaService().listCategorias());
        NewClientInput input;
        input.businessName = name;
        input.categoriaId = seeded.isEmpty() ? 1 : seeded.first().id();
        return runTask(providers->clients().service()->createClient(input));
    }

    // The current-account tab of the page now shown, when it has loaded; the page builds a new
    // one each time it reloads the client, so it is looked up afresh every time.
    CurrentAccountTab* currentTab() const
    {
        QWidget* page = frame->currentPage();
        auto* tab = page ? page->findChild<CurrentAccountTab*>(QStringLiteral("currentAccountTab")) : nullptr;
        // A tab that is still loading or hidden counts as absent, which lets callers poll this
        // method until it returns something.
        return tab && tab->isLoaded() && tab->isVisible() ? tab : nullptr;
    }

    CurrentAccountTab* openCurrentAccount(qint64 clientId)
    {
        router.go(QStringLiteral("/clients/%1?tab=cuenta-corriente").arg(clientId));
        // Returns null when the tab does not load in time, so callers check the result before they
        // use it.
        return QTest::qWaitFor([&] { return currentTab() != nullptr; }, test::kPatienceMs) ? currentTab() : nullptr;
    }
};

QString balanceText(CurrentAccountTab* tab)
{
    // The label is used without a null check here and in the helpers below, so pass a tab that
    // currentTab() has reported as loaded.
    return tab->findChild<QLabel*>(QStringLiteral("balanceLine"))->text();
}

QString pagosTabText(CurrentAccountTab* tab)
{
    auto* bar = tab->findChild<QTabBar*>(QStringLiteral("ledgerSubTabs"));
    // "Pagos" is the third sub-tab, index 2. With fewer tabs the result is empty and matches no
    // expected count.
    return bar->count() > 2 ? bar->tabText(2) : QString();
}

QString snackBarText(QWidget* widget)
{
    // An empty string stands for no message on show, which the failure test uses as its waiting
    // condition.
    SnackBar* current = SnackBarHost::of(widget)->current();
    return current ? current->request().message : QString();
}

QLineEdit* amountField(CurrentAccountTab* tab)
{
    return tab->findChild<QLineEdit*>(QStringLiteral("payAmount"));
}

// Types into the fields as the user would; the date field is looked up each time because the
// tab puts in a fresh one after a successful payment.
void fillPayment(CurrentAccountTab* tab, const QString& amount, const QString& day)
{
    // Key clicks add to what the field already holds, so it is cleared first; without that, typing
    // "0" after the refused "abc" would give "abc0".
    QLineEdit* amountEdit = amountField(tab);
    amountEdit->clear();
    QTest::keyClicks(amountEdit, amount);
    auto* dateEdit = tab->findChild<DateField*>(QStringLiteral("payDate"))->findChild<QLineEdit*>();
    dateEdit->clear();
    QTest::keyClicks(dateEdit, day);
    // Tab leaves the date field as a user would, so that whatever the field does at the end of an
    // edit has happened before the button is pressed.
    QTest::keyClick(dateEdit, Qt::Key_Tab);
}

void pressRegister(CurrentAccountTab* tab)
{
    QTest::mouseClick(tab->findChild<QPushButton*>(QStringLiteral("registerPayment")), Qt::LeftButton);
}

} // namespace

// A payment typed on the client page reached through the router is recorded by the ledger
// service of the composition root and shows up in the balance line and the "Pagos" count.
TEST(RoadOfOneRequestTest, APaymentTypedOnTheClientPageReachesTheLedgerAndComesBack)
{
    AppFixture app;
    const qint64 clientId = app.createClient(QStringLiteral("Alfa SRL"));
    CurrentAccountTab* tab = app.openCurrentAccount(clientId);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(app.frame->currentPage()->property("routePage").toString(), QStringLiteral("ClientDetailPage"));
    EXPECT_EQ(balanceText(tab), QStringLiteral("Saldo: ") + formatPesos(Money(0)));
    EXPECT_EQ(pagosTabText(tab), QStringLiteral("Pagos (0)"));

    // Unreadable or non-positive amounts record nothing and leave the form as typed.
    for (const QString& amount : {QStringLiteral("abc"), QStringLiteral("0")}) {
        SCOPED_TRACE(amount.toStdString());
        fillPayment(tab, amount, QStringLiteral("03-06-2024"));
        pressRegister(tab);
        // Nothing is expected to change, so there is no condition to wait for; the pending events
        // are handled once before the form is checked.
        QCoreApplication::processEvents();
        EXPECT_EQ(amountField(tab)->text(), amount);
        EXPECT_TRUE(snackBarText(tab).isEmpty());
    }
    // Asks the service itself, since the screen alone could not tell an unrecorded payment from
    // one that it failed to show.
    EXPECT_TRUE(runTask(app.providers->ledger().service()->getClientLedger(clientId)).entries.isEmpty());

    // Money counts hundredths and a payment is stored as a negative amount: "1500.5" is 1500.50
    // pesos, hence Money(-150050) below, both as the entry and as the whole balance that started
    // from zero.
    fillPayment(tab, QStringLiteral("1500.5"), QStringLiteral("03-06-2024"));
    pressRegister(tab);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The successful payment replaces the tab, so the variable is renewed at every poll.
            // When the wait succeeds it points to the new tab, and the old pointer must not be
            // used again.
            tab = app.currentTab();
            return tab && pagosTabText(tab) == QStringLiteral("Pagos (1)");
        },
        test::kPatienceMs));
    EXPECT_EQ(balanceText(tab), QStringLiteral("Saldo: ") + formatPesos(Money(-150050)));
    // An accepted payment leaves an empty form, unlike the refused ones above.
    EXPECT_TRUE(amountField(tab)->text().isEmpty());

    const LedgerView stored = runTask(app.providers->ledger().service()->getClientLedger(clientId));
    ASSERT_EQ(stored.entries.size(), 1);
    const LedgerEntry& payment = stored.entries.first().entry;
    EXPECT_EQ(payment.type, EntryType::payment);
    EXPECT_EQ(payment.amount, Money(-150050));
    EXPECT_EQ(payment.description, QStringLiteral("Pago"));
    // The entry carries the typed day at midnight UTC, not the 15:00 of the clock.
    EXPECT_EQ(payment.occurredAt, QDateTime(QDate(2024, 6, 3), QTime(0, 0), QTimeZone::utc()));
    // Each fixture starts on its own home, so the first payment gets receipt number 1. The refused
    // attempts before it used up no number.
    EXPECT_EQ(payment.receiptNumber, std::optional<qint64>(1));
}

// When the ledger cannot write, the page says so and keeps what the user typed.
TEST(RoadOfOneRequestTest, AFailingLedgerShowsTheMessageAndKeepsTheForm)
{
    AppFixture app;
    const qint64 clientId = app.createClient(QStringLiteral("Beta SA"));
    CurrentAccountTab* tab = app.openCurrentAccount(clientId);
    ASSERT_NE(tab, nullptr);
    fillPayment(tab, QStringLiteral("50"), QStringLiteral("03-06-2024"));
    // Closed only now, because creating the client and loading the tab both need the database;
    // from here on the write behind the button fails.
    app.providers->database().close();
    pressRegister(tab);
    // The same tab stays: nothing reloads after a failure.
    QPointer<CurrentAccountTab> same(tab);
    // The QPointer turns null if the tab is deleted, which ends the wait at once. The next
    // assertion then reports it before the plain pointer is used again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !same || !snackBarText(same).isEmpty(); }, test::kPatienceMs));
    ASSERT_FALSE(same.isNull());
    EXPECT_EQ(snackBarText(tab), QStringLiteral("No se pudo registrar el pago."));
    EXPECT_EQ(amountField(tab)->text(), QStringLiteral("50"));
    EXPECT_EQ(tab->findChild<DateField*>(QStringLiteral("payDate"))->text(), QStringLiteral("03-06-2024"));
    EXPECT_EQ(pagosTabText(tab), QStringLiteral("Pagos (0)"));
    // The button must be usable again, so that the user can retry with the values still in the
    // form.
    EXPECT_TRUE(tab->findChild<QPushButton*>(QStringLiteral("registerPayment"))->isEnabled());
}

namespace {

MasterFeePage* shownCatalogue(AppFixture& app)
{
    QWidget* page = app.frame->currentPage();
    auto* catalogue = qobject_cast<MasterFeePage*>(page);
    // Accepts the catalogue either as the page itself or as a widget inside it, and gives null
    // when another page is shown.
    return catalogue ? catalogue : (page ? page->findChild<MasterFeePage*>() : nullptr);
}

bool catalogueSettled(AppFixture& app)
{
    MasterFeePage* page = shownCatalogue(app);
    // Being settled is not enough: the button for adding a price must exist too, since
    // addPriceOnScreen() uses that form right away.
    return page && page->isSettled() && page->findChild<QPushButton*>(QStringLiteral("addPriceButton")) != nullptr;
}

// Types a price into the add form of the shown service, as the user would, and waits for the
// screen to show it.
void addPriceOnScreen(AppFixture& app, qint64 categoriaId, const QString& amount, const QString& day)
{
    // Call this only when the catalogue is settled and has a service selected, because the page,
    // its fields and the selected id are used unchecked.
    MasterFeePage* page = shownCatalogue(app);
    auto* categoria = page->findChild<QComboBox*>(QStringLiteral("addCategoriaBox"));
    // Selects by the id stored with the item, so the order and wording of the list do not matter.
    categoria->setCurrentIndex(categoria->findData(categoriaId));
    // The amount is typed without clearing, so the form has to come back with this field empty
    // after each added price.
    QTest::keyClicks(page->findChild<QLineEdit*>(QStringLiteral("addAmountField")), amount);
    auto* dayEdit = page->findChild<DateField*>(QStringLiteral("addFromField"))->findChild<QLineEdit*>();
    dayEdit->clear();
    QTest::keyClicks(dayEdit, day);
    QTest::keyClick(dayEdit, Qt::Key_Tab);
    const qint64 serviceId = *page->selectedServiceId();
    // Counted before the click, so that the wait can ask for exactly one entry more: going from
    // one price to two, for example, when the March price is added.
    const qsizetype before = runTask(app.providers->catalogue().service()->listFeeEntries(serviceId)).size();
    // The form may lie below the fold of its scrolling area, where a pointer click would not reach it.
    page->findChild<QPushButton*>(QStringLiteral("addPriceButton"))->click();
    // Waits for the stored entry and for the settled screen, as the next call types into the form
    // again. A timeout leaves only this helper, not the test that called it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return runTask(app.providers->catalogue().service()->listFeeEntries(serviceId)).size() == before + 1 &&
                   catalogueSettled(app);
        },
        test::kPatienceMs));
}

Money accrued(AppFixture& app, qint64 clientId, const QString& period)
{
    // Takes the first fee accrual of the period, given as "2024-02". If there is none, the failure
    // is recorded without stopping, because a function that returns a value cannot use ASSERT, and
    // zero is returned.
    for (const LedgerEntryView& view : runTask(app.providers->ledger().service()->getClientLedger(clientId)).entries)
        if (view.entry.type == EntryType::feeAccrual && view.entry.period == period)
            return view.entry.amount;
    ADD_FAILURE() << "no accrual for " << period.toStdString();
    return Money(0);
}

} // namespace

// A service created and priced per categoría on the catalogue screen, assigned to clients of two
// categorías and accrued: each accrual carries the price of its categoría in force on its month.
TEST(RoadOfOneRequestTest, AServicePricedOnTheCatalogueScreenIsAccruedAtThePriceOfItsDate)
{
    AppFixture app;
    app.router.go(QStringLiteral("/master-fee"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return catalogueSettled(app); }, test::kPatienceMs));
    MasterFeePage* page = shownCatalogue(app);
    QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("newServiceButton")), Qt::LeftButton);
    QDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The dialog is looked up on each poll and kept in the outer variable, so it is ready
            // for typing once the wait succeeds.
            dialog = page->findChild<QDialog*>(QStringLiteral("serviceFormDialog"));
            return dialog && dialog->isVisible();
        },
        test::kPatienceMs));
    QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("nameField")), QStringLiteral("Honorarios contables"));
    QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("codeField")), QStringLiteral("honorarios-cont"));
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("saveButton")), Qt::LeftButton);
    // The name on the page shows that the new service was saved and is the selected one, which
    // makes it right to read the selected id just after.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return catalogueSettled(app) && shownCatalogue(app)->findChild<QLabel*>(QStringLiteral("serviceName")) &&
                   shownCatalogue(app)->findChild<QLabel*>(QStringLiteral("serviceName"))->text() ==
                       QStringLiteral("Honorarios contables");
        },
        test::kPatienceMs));
    const qint64 serviceId = *shownCatalogue(app)->selectedServiceId();

    const QList<Categoria> categorias =
        runTask(app.providers->categories().categoriaProviders().categoriaService().listCategorias());
    // Needs at least two categorías in the fresh database. Only their being different matters to
    // the checks.
    const qint64 mono = categorias.at(0).id();
    const qint64 ri = categorias.at(1).id();
    addPriceOnScreen(app, mono, QStringLiteral("1000"), QStringLiteral("01-01-2024"));
    // Here the dot groups thousands and the comma marks decimals, so this is 1200.50 pesos, or
    // Money(120050).
    addPriceOnScreen(app, mono, QStringLiteral("1.200,50"), QStringLiteral("01-03-2024"));
    addPriceOnScreen(app, ri, QStringLiteral("3000"), QStringLiteral("01-01-2024"));

    NewClientInput alfa;
    alfa.businessName = QStringLiteral("Alfa Monotributo");
    alfa.categoriaId = mono;
    const qint64 alfaId = runTask(app.providers->clients().service()->createClient(alfa));
    NewClientInput beta;
    beta.businessName = QStringLiteral("Beta Inscripta");
    beta.categoriaId = ri;
    const qint64 betaId = runTask(app.providers->clients().service()->createClient(beta));
    qint64 assignments[2] = {};
    for (int i = 0; i < 2; ++i) {
        AssignServiceInput assign;
        assign.clientId = i == 0 ? alfaId : betaId;
        assign.serviceId = serviceId;
        // The start lies before the accrued months, so each of them falls within the assignment.
        assign.startDate = QStringLiteral("2024-01-01");
        assignments[i] = runTask(app.providers->clients().service()->assignService(assign));
    }
    LedgerService& ledger = *app.providers->ledger().service();
    runTask(ledger.accrueFee(assignments[0], QStringLiteral("2024-02")));
    runTask(ledger.accrueFee(assignments[0], QStringLiteral("2024-03")));
    runTask(ledger.accrueFee(assignments[1], QStringLiteral("2024-02")));
    // For the first categoría, February still has the January price of 1000 and March takes the
    // one that starts on 1 March. The other client pays 3000 for the same February, so the price
    // follows both the month and the categoría.
    EXPECT_EQ(accrued(app, alfaId, QStringLiteral("2024-02")), Money(100000));
    EXPECT_EQ(accrued(app, alfaId, QStringLiteral("2024-03")), Money(120050));
    EXPECT_EQ(accrued(app, betaId, QStringLiteral("2024-02")), Money(300000));

    // "Devengar" on the client page, in the clock's month (June 2024): the March price.
    CurrentAccountTab* tab = app.openCurrentAccount(alfaId);
    ASSERT_NE(tab, nullptr);
    auto* choice = tab->findChild<QComboBox*>(QStringLiteral("accrualAssignment"));
    choice->setCurrentIndex(choice->findData(assignments[0]));
    QTest::mouseClick(tab->findChild<QPushButton*>(QStringLiteral("accrue")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Polls the ledger instead of the tab, which may be replaced once the accrual is
            // recorded.
            for (const LedgerEntryView& view : runTask(ledger.getClientLedger(alfaId)).entries)
                if (view.entry.period == QStringLiteral("2024-06"))
                    return true;
            return false;
        },
        test::kPatienceMs));
    EXPECT_EQ(accrued(app, alfaId, QStringLiteral("2024-06")), Money(120050));
}
