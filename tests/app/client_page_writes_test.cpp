/*
 * Drives the client page through its widgets over a temporary home and a clock set by hand, and
 * checks results both in the services and on the reloaded page. PageFixture wires providers,
 * router and window; the case structs describe one action as callbacks, which the parameterised
 * tests run in a fixed order. Data is stored first, then the page is opened, loads are counted,
 * and the write is made. Waits poll while the event loop runs, because the page's writes and
 * reloads finish some time after the click.
 */
#include "app_test_support.h"
#include "app/providers.h"
#include "audit/application/audit_service.h"
#include "audit/audit_module.h"
#include "app/router/router.h"
#include "app/router/router_frame.h"
#include "app/shell/app_shell.h"
#include "categories/application/categoria_providers.h"
#include "categories/categories_module.h"
#include "client/application/enable_client_groups_notifier.h"
#include "categories/application/categoria_service.h"
#include "client/application/client_group_service.h"
#include "design_system/components/elided_text_label.h"
#include "client/application/client_service.h"
#include "client/client_module.h"
#include "client/presentation/client_page.h"
#include "client/presentation/current_account_tab.h"
#include "client/presentation/edit_entry_dialog.h"
#include "client/presentation/entry_row.h"
#include "client/presentation/payment_imputation_dialog.h"
#include "client/presentation/statement_view.h"
#include "client_ui/ledger_row_clicks.h"
#include "db/sqlite/table_watch.h"
#include "ledger/application/ledger_service.h"
#include "ledger/ledger_module.h"
#include "platform/clock.h"
#include "platform/studio_day.h"
#include "schema/tallyra_database.h"
#include "service_catalog/application/service_catalog_service.h"
#include "service_catalog/service_catalog_module.h"
#include "settings/application/feature_switch_notifier.h"
#include "settings/application/preference_notifiers.h"
#include "settings/settings_module.h"
#include "shared/domain/money.h"
#include "shared/presentation/date_field.h"
#include "support/run_task.h"
#include "support/shown_dialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTableView>
#include <QToolButton>
#include <QTest>
#include <QTimeZone>
#include <QTimer>

#include <cctype>
#include <functional>
#include <memory>

using namespace tallyra;
using test::runTask;

namespace client_page_writes {

// The application as main() wires it, with the client page of one client shown in a window; a
// second client takes the writes "made elsewhere" (another screen, an automation run).
struct PageFixture {
    // The order of these members is their lifetime: they are destroyed in reverse, so the window
    // and the frame in it go first, then the router, the providers, the clock and last the
    // temporary home. The frame holds pointers to the router and the providers, so moving a member
    // up or down can leave it with a dangling one.
    test::TempHome home;
    // Time stands still at 15 June 2024 unless a test moves it. Expectations rest on this day: the
    // month list starts at 6, an accrual with the month untouched gets the period "2024-06", and
    // an empty payment form shows this day.
    std::shared_ptr<ManualClock> clock =
        std::make_shared<ManualClock>(QDateTime(QDate(2024, 6, 15), QTime(15, 0), QTimeZone::utc()));
    std::unique_ptr<Providers> providers;
    Router router;
    QWidget window;
    // Owned by the window as its child; the pointer here is for access and must not be deleted.
    RouterFrame* frame = nullptr;
    qint64 categoria = 0;
    qint64 client = 0;
    qint64 elsewhere = 0;

    PageFixture()
    {
        // The clock has to be put in before the overrides are moved into the providers; after the
        // move this object is spent.
        Providers::Overrides overrides = test::overridesFor(home);
        overrides.clock = clock;
        providers = std::make_unique<Providers>(std::move(overrides));
        Providers* root = providers.get();
        Router* routerPointer = &router;
        // The callback captures two plain pointers and builds the shell's dependencies when it is
        // called. Both targets are reached through members that outlive the frame.
        frame = new RouterFrame(router, [root, routerPointer] { return ShellDependencies::from(*root, *routerPointer); },
                                PageContext{&router, root}, &window);
        window.resize(1280, 900);
        frame->resize(1280, 900);
        window.show();
        const QList<Categoria> seeded =
            runTask(providers->categories().categoriaProviders().categoriaService().listCategorias());
        // The first stored category serves for both clients and for the price entry below; 1 is
        // the fallback when the list comes back empty.
        categoria = seeded.isEmpty() ? 1 : seeded.first().id();
        client = createClient(QStringLiteral("Acosta, Agustín"));
        elsewhere = createClient(QStringLiteral("Benítez, Laura"));
    }

    qint64 createClient(const QString& name)
    {
        // Only the name and the category are filled in; the remaining input keeps its defaults.
        // runTask waits for the service's task, so the client is stored when the id is returned.
        NewClientInput input;
        input.businessName = name;
        input.categoriaId = categoria;
        return runTask(providers->clients().service()->createClient(input));
    }

    LedgerService& ledger() { return *providers->ledger().service(); }

    // "Honorarios mensuales" at 1.500,00 from January 2024, assigned to the client; the assignment.
    qint64 monthlyAssignment()
    {
        ServiceCatalogService::NewService service;
        service.code = QStringLiteral("hm");
        service.name = QStringLiteral("Honorarios mensuales");
        const qint64 id = runTask(providers->catalogue().service()->createService(service));
        // The price has to be in force for the client's own category on the day the assignment
        // starts. Both start on 2024-01-01, and an accrual for June 2024 is then expected to add
        // 150000 cents to the balance.
        runTask(providers->catalogue().service()->addPriceEntry(150000, categoria, QStringLiteral("2024-01-01"), id));
        AssignServiceInput assignment;
        assignment.clientId = client;
        assignment.serviceId = id;
        assignment.startDate = QStringLiteral("2024-01-01");
        return runTask(providers->clients().service()->assignService(assignment));
    }

    // Stores a fee straight through the service, without the page. The period comes from the day,
    // so 1 March 2024 gives "2024-03". Fees raise the balance and payments lower it: a payment of
    // 50000 is stored as an entry of -50000.
    qint64 fee(qint64 cents, const QDate& day)
    {
        return runTask(ledger().accrueManualFee(Money(cents), client, QStringLiteral("Honorario"),
                                                QDateTime(day, QTime(0, 0), QTimeZone::utc()),
                                                day.toString(QStringLiteral("yyyy-MM"))));
    }

    // A write of another client's account: the page's tables change under it.
    void writeElsewhere() { runTask(ledger().registerPayment(1000, elsewhere, QString(), QStringLiteral("2024-06-01"))); }

    // Null when the frame shows no page or a page of another kind, since the cast yields null for
    // both. Callers that cannot be sure a client page is up have to check it.
    ClientPage* page() const { return qobject_cast<ClientPage*>(frame->currentPage()); }

    // The shown tab of the current page once it has loaded.
    template <typename T>
    T* tab(const char* name) const
    {
        // A tab can exist in the page while another one is shown, so finding the widget is not
        // enough: one that is not visible counts as absent and gives null. This lets a wait simply
        // repeat the call until the tab is up.
        ClientPage* shown = page();
        auto* found = shown ? shown->findChild<T*>(QString::fromLatin1(name)) : nullptr;
        return found && found->isVisible() ? found : nullptr;
    }

    // Stricter than the lookup above: the tab must be visible and must also report that it has
    // loaded. It is looked up again at each call, so comparing the result with an earlier pointer
    // shows whether a reload kept the widget.
    CurrentAccountTab* currentAccount() const
    {
        auto* found = tab<CurrentAccountTab>("currentAccountTab");
        return found && found->isLoaded() ? found : nullptr;
    }

    // Goes through the route as a link would, waits for the tab and then picks the sub-tab by
    // index. Callers use 0 for the statement and its row menus, 1 for accruals and manual fees,
    // and 2 for the payments list. Gives null when the tab does not come up in time.
    CurrentAccountTab* openCurrentAccount(int subTab)
    {
        router.go(QStringLiteral("/clients/%1?tab=cuenta-corriente").arg(client));
        if (!QTest::qWaitFor([&] { return currentAccount() != nullptr; }, test::kPatienceMs))
            return nullptr;
        currentAccount()->findChild<QTabBar*>(QStringLiteral("ledgerSubTabs"))->setCurrentIndex(subTab);
        return currentAccount();
    }

    // Waits until the page has settled: loaded and no load running.
    bool settled()
    {
        // The last condition makes this true just while the account tab is shown, so it cannot
        // serve on the other tabs. It returns at once when the page is already in that state; to
        // wait for a new load, count loads first and wait for the counter to move.
        return QTest::qWaitFor([&] { return page() && page()->data().has_value() && currentAccount(); },
                               test::kPatienceMs);
    }

    // How many loads the shown page has finished, counted from the call on.
    std::shared_ptr<int> countLoads()
    {
        // The counter is shared because the connection may outlive the test's scope, or the test
        // may outlive the page. It must be set up before the write whose reload it is to see, and
        // it follows this page object alone: loads of another page would not be counted.
        auto loads = std::make_shared<int>(0);
        QObject::connect(page(), &ClientPage::loaded, page(), [loads] { ++*loads; });
        return loads;
    }

    // Reads the account from the service, past the page. Comparing it with the tab's ledger()
    // tells a write that was not stored from one the page has not shown yet.
    LedgerView stored() { return runTask(ledger().getClientLedger(client)); }

    LedgerEntryView storedEntry(qint64 id)
    {
        // An id that is not in the account gives a default-built view instead of a failure, so a
        // check on the result should compare a value that a default view would not have.
        for (const LedgerEntryView& view : stored().entries)
            if (view.entry.id == id)
                return view;
        return {};
    }
};

// Presses "Imputar" on the payment's row of the Pagos list; the dialog it opens, or null.
PaymentImputationDialog* openImputation(CurrentAccountTab* tab, qint64 payment)
{
    // Null when the row's button could not be pressed, when no dialog of that name appeared, or
    // when it is of another class. The caller does not own the dialog; tests keep it in a QPointer
    // because it may be gone once it closes.
    if (!tab || !test::clickImputar(*tab, payment))
        return nullptr;
    return qobject_cast<PaymentImputationDialog*>(test::waitForDialog(tab, "paymentImputationDialog"));
}

QPushButton* button(QWidget* root, const char* name)
{
    // The lookup is by object name and by class, so a tool button of the same name is not found.
    // The search also finds hidden buttons.
    return root->findChild<QPushButton*>(QString::fromLatin1(name));
}

QString balanceShown(PageFixture& f)
{
    // The account tab must be shown and loaded when this is called, because the lookup's result is
    // used directly. Tests therefore wait for the page first.
    return f.currentAccount()->findChild<QLabel*>(QStringLiteral("balanceLine"))->text();
}

// A case's name as a test's name: its letters and digits.
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    // GoogleTest takes only ASCII letters, digits and underscores in a parameter's name, and names
    // in one suite must differ. "another client's payment" becomes "anotherclientspayment"; two
    // cases that differ just in punctuation would clash.
    std::string name;
    // The cast matters for the UTF-8 bytes of accented letters: where char is signed they are
    // negative, and isalnum is undefined for negative values other than EOF.
    for (const char c : std::string(info.param.name))
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
    return name;
}

} // namespace client_page_writes

using namespace client_page_writes;

// The imputation of a receipt typed on the page over many fees, with the amounts the dialog
// proposes: every imputation is recorded, the dialog closes, and the reloaded page shows the
// fees paid and what is left of the payment.
TEST(ClientPageWritesTest, ImputingAReceiptOverManyFeesRecordsEveryImputationAndShowsThem)
{
    PageFixture f;
    // The fees add up to 150 × 1000 = 150000 cents, one a month from January 2012 to June 2024.
    // The payment of 150050 covers them and leaves 50, so one missing imputation would show as a
    // larger remainder.
    constexpr int kFees = 150;
    for (int i = 0; i < kFees; ++i)
        f.fee(1000, QDate(2012, 1, 1).addMonths(i));
    CurrentAccountTab* tab = f.openCurrentAccount(2);
    ASSERT_NE(tab, nullptr);
    QTest::keyClicks(tab->findChild<QLineEdit*>(QStringLiteral("payAmount")), QStringLiteral("1.500,50"));
    QTest::mouseClick(button(tab, "registerPayment"), Qt::LeftButton);
    qint64 payment = 0;
    // The form gives no id back, so the payment is recognised in the store by its type. The
    // account holds no other payment, which makes the match unambiguous.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const LedgerEntryView& view : f.stored().entries)
                if (view.entry.type == EntryType::payment)
                    payment = view.entry.id;
            return payment != 0;
        },
        test::kPatienceMs));
    EXPECT_EQ(f.storedEntry(payment).entry.amount, Money(-150050));
    // Being stored is not enough to go on: the row has to be in the payments list before its
    // button can be pressed, so this waits for the reload that brings it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return f.currentAccount() && f.page()->data()
                && test::paymentsList(*f.currentAccount())->entries()->rowOf(payment) >= 0;
        },
        test::kPatienceMs));

    QPointer<PaymentImputationDialog> dialog = openImputation(f.currentAccount(), payment);
    ASSERT_NE(dialog, nullptr);
    // A field for the last index shows that the dialog lists all 150 fees and does not stop at
    // some earlier one.
    ASSERT_NE(dialog->amountField(kFees - 1), nullptr);
    QTest::mouseClick(button(dialog, "imputationApply"), Qt::LeftButton);
    // A closed dialog may be hidden or already deleted; the QPointer turns null in the second
    // case, so both count as closed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull() || !dialog->isVisible(); }, test::kPatienceMs));
    ASSERT_TRUE(f.settled());

    const LedgerEntryView receipt = f.storedEntry(payment);
    // 150050 − 150000 = 50 cents are left, which also means no fee was given more than its own
    // 1000.
    EXPECT_EQ(receipt.unapplied, std::optional<Money>(Money(50)));
    for (const LedgerEntryView& view : f.stored().entries) {
        if (view.entry.type == EntryType::feeAccrual) {
            EXPECT_EQ(view.outstanding, std::optional<Money>(Money(0))) << view.entry.id;
        }
    }
    // The page shows what is stored.
    for (const LedgerEntryView& view : f.currentAccount()->ledger().entries) {
        if (view.entry.id == payment) {
            EXPECT_EQ(view.unapplied, std::optional<Money>(Money(50)));
        }
    }
    // The balance is fees less payments, 150000 − 150050 = −50, and imputing does not change it.
    // It shows the credit that remains.
    EXPECT_EQ(balanceShown(f), QStringLiteral("Saldo: ") + formatPesos(Money(-50)));
}

// Fees with long descriptions: the rows wrap their texts to the dialog's width and every amount
// field is shown whole, with no sideways scrolling that hides them.
TEST(ClientPageWritesTest, TheImputationDialogShowsEveryAmountFieldWhole)
{
    PageFixture f;
    const QString longText =
        QStringLiteral("Honorarios por liquidación de sueldos, cargas sociales y presentación de declaraciones juradas");
    // Four fees of 37500 make 150000, and the payment of 150050 covers them, so there are four
    // rows whose fields can be measured.
    for (int i = 0; i < 4; ++i) {
        const QDate day = QDate(2024, 1, 1).addMonths(i);
        runTask(f.ledger().accrueManualFee(Money(37500), f.client, longText,
                                           QDateTime(day, QTime(0, 0), QTimeZone::utc()),
                                           day.toString(QStringLiteral("yyyy-MM"))));
    }
    const qint64 payment =
        runTask(f.ledger().registerPayment(150050, f.client, QString(), QStringLiteral("2024-06-01")));
    CurrentAccountTab* tab = f.openCurrentAccount(2);
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return f.currentAccount() && test::paymentsList(*f.currentAccount())->entries()->rowOf(payment) >= 0; },
        10000));
    QPointer<PaymentImputationDialog> dialog = openImputation(f.currentAccount(), payment);
    ASSERT_NE(dialog, nullptr);
    // One turn of the event loop, so that the dialog's pending layout is done before positions are
    // read.
    QTest::qWait(0);

    auto* scroll = dialog->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    QWidget* viewport = scroll->viewport();
    for (int i = 0; i < 4; ++i) {
        QLineEdit* field = dialog->amountField(i);
        ASSERT_NE(field, nullptr);
        // Mapped to the viewport, so that 0 and the viewport's width are the edges of what the
        // user sees, whatever the field's parent is.
        const QRect shown(field->mapTo(viewport, QPoint(0, 0)), field->size());
        // QRect::right() is left + width − 1. In a viewport 500 wide the last visible column is
        // 499, which is why one is taken off here.
        EXPECT_LE(shown.right(), viewport->width() - 1) << "field " << i << " is cut at the right";
        EXPECT_GE(shown.left(), 0) << "field " << i;
    }
    // The wrapped texts keep every line.
    for (QLabel* label : scroll->widget()->findChildren<QLabel*>()) {
        // heightForWidth gives the height a wrapped text needs at the label's present width; a
        // smaller label would cut lines off. Labels that do not wrap have no such height and are
        // passed over.
        if (label->wordWrap()) {
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
        }
    }
    dialog->reject();
}

// A write elsewhere while the imputation dialog is open reloads the page under it: the dialog and
// the tab stay, and a refusal of the ledger leaves no imputation at all, in the store and on the
// page.
TEST(ClientPageWritesTest, AnImputationRefusedHalfWayRecordsNothingAndThePageShowsNothing)
{
    PageFixture f;
    const qint64 first = f.fee(40000, QDate(2024, 1, 1));
    const qint64 second = f.fee(40000, QDate(2024, 2, 1));
    // The payment of 80000 equals the two fees together, so the dialog proposes to pay both in
    // full. That gives the refusal something to undo: the first fee could be paid, while the
    // second is reverted before the user applies.
    const qint64 payment = runTask(f.ledger().registerPayment(80000, f.client, QString(), QStringLiteral("2024-03-01")));
    CurrentAccountTab* tab = f.openCurrentAccount(2);
    ASSERT_NE(tab, nullptr);
    QPointer<PaymentImputationDialog> dialog = openImputation(tab, payment);
    ASSERT_NE(dialog, nullptr);

    // Meanwhile the second fee is reverted elsewhere: the page shows it with the dialog still open.
    const auto loads = f.countLoads();
    // The revert runs to its end here, but the page learns of it later. The counter was set up
    // before, so the wait that follows cannot miss the reload.
    runTask(f.ledger().revertEntry(second, QStringLiteral("Duplicado")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return *loads > 0 && f.page()->data(); }, 10000));
    ASSERT_FALSE(dialog.isNull());
    EXPECT_TRUE(dialog->isVisible());
    // The dialog was opened from this tab. The same pointer after the load shows that the tab took
    // the new data in place.
    EXPECT_EQ(f.currentAccount(), tab) << "the reload built the tab anew";

    QTest::mouseClick(button(dialog, "imputationApply"), Qt::LeftButton);
    // A refused apply does not close the dialog, so the error text is the sign that the attempt
    // has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->errorText().isEmpty(); }, 10000));
    EXPECT_FALSE(dialog->errorText().isEmpty());
    EXPECT_FALSE(dialog->errorText().contains(QStringLiteral("Exception"))) << "a Spanish sentence; the cause is logged";
    // Both ends are checked: the first fee still lacks its whole 40000 and the payment still has
    // its whole 80000. An imputation recorded before the refusal would have lowered the two
    // figures.
    EXPECT_EQ(f.storedEntry(first).outstanding, std::optional<Money>(Money(40000)))
        << "the first fee's imputation is not left behind";
    EXPECT_EQ(f.storedEntry(payment).unapplied, std::optional<Money>(Money(80000)));

    QTest::mouseClick(button(dialog, "imputationCancel"), Qt::LeftButton);
    ASSERT_TRUE(f.settled());
    EXPECT_EQ(f.currentAccount(), tab);
    // Starts as false and turns true only when the entry is found and marked, so an entry missing
    // from the page fails the check too.
    bool revertedShown = false;
    for (const LedgerEntryView& view : f.currentAccount()->ledger().entries) {
        if (view.entry.id == payment) {
            EXPECT_EQ(view.unapplied, std::optional<Money>(Money(80000)));
        }
        if (view.entry.id == second)
            revertedShown = view.isReverted;
    }
    EXPECT_TRUE(revertedShown);
}

// A fee changed by another write while the dialog is open: the refusal names the fee by its
// period and marks its field, the rows show what is pending now, and a dialog opened again reads
// the account afresh.
TEST(ClientPageWritesTest, ARefusedImputationNamesTheFeeAndTheDialogShowsWhatIsPendingNow)
{
    PageFixture f;
    const qint64 fee = f.fee(40000, QDate(2024, 3, 1));
    const qint64 payment = runTask(f.ledger().registerPayment(50000, f.client, QString(), QStringLiteral("2024-04-01")));
    // A second payment, used to change the fee while the first one's dialog is open. It pays 15000
    // of the 40000, which leaves 25000 pending.
    const qint64 other = runTask(f.ledger().registerPayment(15000, f.client, QString(), QStringLiteral("2024-04-02")));
    CurrentAccountTab* tab = f.openCurrentAccount(2);
    ASSERT_NE(tab, nullptr);
    QPointer<PaymentImputationDialog> dialog = openImputation(tab, payment);
    ASSERT_NE(dialog, nullptr);
    // The proposal is the smaller of what the payment has and what the fee lacks: of 50000 and
    // 40000 it takes 40000, shown as 400,00.
    EXPECT_EQ(dialog->amountField(0)->text(), QStringLiteral("400,00"));

    runTask(f.ledger().applyPayment(15000, fee, other));
    QTest::mouseClick(button(dialog, "imputationApply"), Qt::LeftButton);
    // Waits for the attempt to finish as well as for the text, since the rows are compared right
    // after and must not be read while an apply is still running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->errorText().isEmpty() && !dialog->isApplying(); }, 10000));
    EXPECT_EQ(dialog->errorText(), QStringLiteral("El monto para el fee del período marzo de 2024 supera lo que queda "
                                                  "pendiente (") +
                                       formatPesos(Money(25000)) +
                                       QStringLiteral("). Bajalo y volvé a aplicar; no se imputó nada."));
    // The mark on the field is read as a Qt property. A property that was not set reads as false,
    // so a field without the mark fails here.
    EXPECT_TRUE(dialog->amountField(0)->property("brivantError").toBool());
    EXPECT_TRUE(dialog->feeDetailText(0).endsWith(QStringLiteral("pendiente ") + formatPesos(Money(25000))));
    // The payment keeps its full 50000, which confirms the sentence's promise that nothing was
    // imputed.
    EXPECT_EQ(f.storedEntry(payment).unapplied, std::optional<Money>(Money(50000)));

    QTest::mouseClick(button(dialog, "imputationCancel"), Qt::LeftButton);
    ASSERT_TRUE(f.settled());
    QPointer<PaymentImputationDialog> again = openImputation(f.currentAccount(), payment);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->feeDetailText(0).endsWith(QStringLiteral("pendiente ") + formatPesos(Money(25000))));
    // With 25000 pending and 50000 in the payment the new proposal is 250,00. The first dialog had
    // offered 400,00, so this figure can only come from reading the account again.
    EXPECT_EQ(again->amountField(0)->text(), QStringLiteral("250,00"));
    QTest::mouseClick(button(again, "imputationApply"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return again.isNull() || !again->isVisible(); }, 10000));
    // 15000 from the other payment and 25000 from this one add up to the fee's 40000, so nothing
    // is outstanding.
    EXPECT_EQ(f.storedEntry(fee).outstanding, std::optional<Money>(Money(0)));
}

// A write reloads the page in place: the account stays scrolled where the user was reading.
TEST(ClientPageWritesTest, AReloadAfterAWriteKeepsTheScrollPosition)
{
    PageFixture f;
    // One fee a month from January 2015 to August 2021. The fee added later, of June 2024, falls
    // in a month of its own and makes entry 81, which is how the reload is recognised.
    for (int i = 0; i < 80; ++i)
        f.fee(1000, QDate(2015, 1, 1).addMonths(i));
    CurrentAccountTab* tab = f.openCurrentAccount(0);
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(f.settled());
    tab = f.currentAccount();
    QScrollBar* bar = tab->findChild<QScrollArea*>()->verticalScrollBar();
    // The range grows as the rows are laid out, so it is waited for. It has to leave room for two
    // page steps; otherwise the position read below might just be the end of the list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 1500; }, test::kPatienceMs)) << bar->maximum();
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    const int reading = bar->value();
    ASSERT_GT(reading, 0);

    // Taken before the write, to compare with the tab found after the reload.
    const QPointer<CurrentAccountTab> before(tab);
    f.fee(1000, QDate(2024, 6, 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.settled() && f.currentAccount()->ledger().entries.size() == 81; },
                                test::kPatienceMs))
        << "the page reloads after the write";
    EXPECT_EQ(f.currentAccount(), before.data());
    // Scroll changes that the reload left for the event loop have to be delivered first; checked
    // sooner, the bar might still hold the old value and the test would pass too early.
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), reading);
}

// A stored name of a million characters (old or imported data) is cut within the page: the
// actions beside it and the agency section stay inside the window's width.
TEST(ClientPageWritesTest, AVeryLongNameIsCutAndTheActionsStayWithinThePage)
{
    PageFixture f;
    // Written straight to the table, past the client service, because the test is about a value
    // that is already stored. It happens before the page is opened, so the first load reads it.
    runTask(f.providers->database().execute(QStringLiteral("UPDATE clients SET business_name = ? WHERE id = ?"),
                                            {QString(1000000, QLatin1Char('M')), f.client}));
    f.router.go(QStringLiteral("/clients/%1").arg(f.client));
    QWidget* datos = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (datos = f.tab<QWidget>("datosTab")) != nullptr; }, 10000));
    QCoreApplication::processEvents();
    QScrollArea* area = nullptr;
    // Climbs from the tab to the nearest scroll area around it. The result is checked further
    // down, before its width is used.
    for (QWidget* up = datos->parentWidget(); up && !area; up = up->parentWidget())
        area = qobject_cast<QScrollArea*>(up);
    QWidget* page = f.page();
    // Right edges are compared in global coordinates, because the widgets below have different
    // parents and their own x values could not be compared.
    const int right = page->mapToGlobal(QPoint(page->width(), 0)).x();
    for (const char* name : {"suspendButton", "bajaButton", "editClientButton", "clientName", "arcaSection"}) {
        auto* widget = datos->findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(widget, nullptr) << name;
        EXPECT_TRUE(widget->isVisible()) << name;
        EXPECT_LE(widget->mapToGlobal(QPoint(widget->width(), 0)).x(), right) << name;
    }
    for (QLabel* label : datos->findChildren<QLabel*>()) {
        // Hidden labels are left out, as their geometry need not have been laid out.
        if (label->isVisible()) {
            // The message takes at most 60 characters of the label's text, so a failure does not
            // print the million-character name.
            EXPECT_LE(label->mapToGlobal(QPoint(label->width(), 0)).x(), right)
                << label->objectName().toStdString() << ": " << label->text().left(60).toStdString();
        }
    }
    ASSERT_NE(area, nullptr);
    // If the content is no wider than its viewport there is nothing to scroll sideways, which also
    // covers widgets that are not named above.
    EXPECT_LE(area->widget()->width(), area->viewport()->width());
}

namespace client_page_writes {

// One write of the page, through its dialog (or its form when it has none).
struct WriteCase {
    // Appears in the test's name with spaces turned into underscores. The test also compares it
    // with "link" to choose how the result is read, so renaming that case changes the test's path.
    const char* name;
    // Stores what the write needs; returns the entry it works on (0 for none).
    std::function<qint64(PageFixture&)> prepare;
    // Opens the dialog the way the user does and returns it; none for a form's write.
    std::function<QDialog*(PageFixture&, qint64 entry)> open;
    // Fills in what the user types and confirms.
    std::function<void(PageFixture&, QDialog* dialog)> confirm;
    // Whether the write reached the store.
    std::function<bool(PageFixture&, qint64 entry)> stored;
    // Whether the settled page shows it.
    std::function<bool(PageFixture&, qint64 entry)> shown;
};

QDialog* fromRowMenu(PageFixture& f, qint64 entry, const QString& item, const char* dialog)
{
    // Each step depends on the one before: the statement sub-tab, the row's menu, the item with
    // this text, then the dialog with this object name. A step that reports failure gives null,
    // which callers turn into a failed assertion.
    CurrentAccountTab* tab = f.openCurrentAccount(0);
    if (!tab || !test::triggerMenuItem(test::openRowMenu(*tab, entry), item))
        return nullptr;
    return test::waitForDialog(tab, dialog);
}

void clickIn(QDialog* dialog, const char* name)
{
    // The button must exist in the dialog under that object name; the result of the lookup is
    // passed on unchecked.
    QTest::mouseClick(button(dialog, name), Qt::LeftButton);
}

void typeInto(QWidget* root, const char* name, const QString& text)
{
    // The selection makes insert() replace what the field held rather than add to it. An empty
    // text therefore clears the field, which the refused-field test uses for the description. The
    // root may be the field's container, such as a DateField.
    auto* field = root->findChild<QLineEdit*>(QString::fromLatin1(name));
    field->selectAll();
    // insert() as typing does (keyClicks takes only plain ASCII).
    field->insert(text);
}

bool pageHasEntry(PageFixture& f, const std::function<bool(const LedgerEntryView&)>& matches)
{
    // Looks at the entries the tab holds, not at the store, so it tells what the page has read.
    // The account tab must be shown and loaded.
    for (const LedgerEntryView& view : f.currentAccount()->ledger().entries)
        if (matches(view))
            return true;
    return false;
}

std::vector<WriteCase> writeCases()
{
    // A case without an open callback works on one of the tab's own forms. It has no dialog that
    // could be lost, so its confirm callback makes the other client's write itself, between typing
    // and pressing the button.
    std::vector<WriteCase> cases;
    cases.push_back(WriteCase{
        "payment",
        [](PageFixture&) { return qint64(0); },
        nullptr,
        [](PageFixture& f, QDialog*) {
            CurrentAccountTab* tab = f.openCurrentAccount(0);
            QTest::keyClicks(tab->findChild<QLineEdit*>(QStringLiteral("payAmount")), QStringLiteral("2.345,67"));
            // Made after the amount is typed and before the button is pressed, so the reload it
            // causes comes while the payment is being sent. 2.345,67 is 234567 cents and must
            // still arrive whole.
            f.writeElsewhere();
            QTest::mouseClick(button(tab, "registerPayment"), Qt::LeftButton);
        },
        [](PageFixture& f, qint64) {
            return f.stored().balance == Money(-234567);
        },
        [](PageFixture& f, qint64) { return balanceShown(f) == QStringLiteral("Saldo: ") + formatPesos(Money(-234567)); }});
    cases.push_back(WriteCase{
        "accrual",
        [](PageFixture& f) { return f.monthlyAssignment(); },
        nullptr,
        [](PageFixture& f, QDialog*) {
            CurrentAccountTab* tab = f.openCurrentAccount(1);
            // The one assignment stored beforehand is chosen and the month is left as it stands.
            // With the clock in June 2024 the fee gets the period "2024-06" and the catalogue's
            // price of 150000.
            tab->findChild<QComboBox*>(QStringLiteral("accrualAssignment"))->setCurrentIndex(0);
            f.writeElsewhere();
            QTest::mouseClick(button(tab, "accrue"), Qt::LeftButton);
        },
        [](PageFixture& f, qint64) { return f.stored().balance == Money(150000); },
        [](PageFixture& f, qint64) {
            return pageHasEntry(f, [](const LedgerEntryView& view) {
                return view.entry.type == EntryType::feeAccrual && view.entry.period == QStringLiteral("2024-06");
            });
        }});
    cases.push_back(WriteCase{
        "manual fee",
        [](PageFixture&) { return qint64(0); },
        [](PageFixture& f, qint64) -> QDialog* {
            CurrentAccountTab* tab = f.openCurrentAccount(1);
            QTest::mouseClick(button(tab, "manualFee"), Qt::LeftButton);
            return test::waitForDialog(tab, "manualFeeDialog");
        },
        [](PageFixture&, QDialog* dialog) {
            // The amount uses a point for thousands and a comma for decimals: 12.000,00 is 1200000
            // cents, the whole balance of an account with no other entry.
            typeInto(dialog, "manualDescription", QStringLiteral("Certificación contable"));
            typeInto(dialog, "manualAmount", QStringLiteral("12.000,00"));
            clickIn(dialog, "manualSubmit");
        },
        [](PageFixture& f, qint64) { return f.stored().balance == Money(1200000); },
        [](PageFixture& f, qint64) {
            return pageHasEntry(f, [](const LedgerEntryView& view) {
                return view.entry.description == QStringLiteral("Certificación contable");
            });
        }});
    cases.push_back(WriteCase{
        "entry edit",
        [](PageFixture& f) { return f.fee(40000, QDate(2024, 1, 1)); },
        [](PageFixture& f, qint64 entry) { return fromRowMenu(f, entry, QStringLiteral("Editar"), "editEntryDialog"); },
        [](PageFixture&, QDialog* dialog) {
            // Changes the fee from 40000 to 45000 cents; the entry's id stays the same, so the
            // checks look for that id with the new amount.
            typeInto(dialog, "editAmount", QStringLiteral("450,00"));
            clickIn(dialog, "editSave");
        },
        [](PageFixture& f, qint64 entry) { return f.storedEntry(entry).entry.amount == Money(45000); },
        [](PageFixture& f, qint64 entry) {
            return pageHasEntry(f, [entry](const LedgerEntryView& view) {
                return view.entry.id == entry && view.entry.amount == Money(45000);
            });
        }});
    cases.push_back(WriteCase{
        "reversal",
        [](PageFixture& f) { return f.fee(40000, QDate(2024, 1, 1)); },
        [](PageFixture& f, qint64 entry) {
            return fromRowMenu(f, entry, QStringLiteral("Anular"), "revertConfirmDialog");
        },
        [](PageFixture& f, QDialog* dialog) {
            clickIn(dialog, "confirmAccept");
            // Accepting the question leads to a second dialog that asks for the reason. The test
            // keeps track of the first one, while this second one has to be found here.
            QDialog* reason = test::waitForDialog(f.currentAccount(), "revertReasonDialog");
            // A second write elsewhere while the reason is asked.
            f.writeElsewhere();
            typeInto(reason, "revertReason", QStringLiteral("Cargado dos veces"));
            clickIn(reason, "confirmAccept");
        },
        [](PageFixture& f, qint64 entry) { return f.storedEntry(entry).isReverted; },
        [](PageFixture& f, qint64 entry) {
            return pageHasEntry(f, [entry](const LedgerEntryView& view) { return view.entry.id == entry && view.isReverted; });
        }});
    cases.push_back(WriteCase{
        "undo of a reversal",
        [](PageFixture& f) {
            const qint64 fee = f.fee(40000, QDate(2024, 1, 1));
            runTask(f.ledger().revertEntry(fee, QStringLiteral("Error")));
            // The case goes through the reverted entry's own row menu, so the preference that
            // shows such entries is switched on before the page is opened.
            runTask(f.providers->settings().showRevertedDeletedCtaCte().set(true));
            return fee;
        },
        [](PageFixture& f, qint64 entry) {
            return fromRowMenu(f, entry, QStringLiteral("Revertir anulación"), "unrevertConfirmDialog");
        },
        [](PageFixture&, QDialog* dialog) { clickIn(dialog, "confirmAccept"); },
        [](PageFixture& f, qint64 entry) { return !f.storedEntry(entry).isReverted; },
        [](PageFixture& f, qint64 entry) {
            return pageHasEntry(f, [entry](const LedgerEntryView& view) { return view.entry.id == entry && !view.isReverted; });
        }});
    cases.push_back(WriteCase{
        "link",
        [](PageFixture& f) {
            // Groups are switched on before the page is opened, since the link button belongs to
            // that feature. The id returned is that of the future parent client, not of a ledger
            // entry.
            runTask(f.providers->clients().enableClientGroups().set(true));
            return f.createClient(QStringLiteral("Acosta Holding SA"));
        },
        [](PageFixture& f, qint64) -> QDialog* {
            f.router.go(QStringLiteral("/clients/%1").arg(f.client));
            QPushButton* link = nullptr;
            static_cast<void>(QTest::qWaitFor(
                [&] {
                    // The route has no tab parameter, so the account tab cannot be relied on here;
                    // the button is looked for in the page as a whole and must also be visible.
                    link = f.page() ? f.page()->findChild<QPushButton*>(QStringLiteral("linkAsSecondary")) : nullptr;
                    return link && link->isVisible();
                },
                10000));
            if (!link)
                return nullptr;
            QTest::mouseClick(link, Qt::LeftButton);
            return test::waitForDialog(f.page(), "linkParentDialog");
        },
        [](PageFixture& f, QDialog* dialog) {
            auto* candidates = dialog->findChild<QListView*>(QStringLiteral("linkCandidates"));
            // The candidates arrive after the dialog opens, so the list is waited for. The result
            // is dropped on purpose: with no rows the link is not made and the test fails on its
            // wait for the store.
            static_cast<void>(QTest::qWaitFor([&] { return candidates->model()->rowCount() > 0; }, 10000));
            QModelIndex parent;
            for (int row = 0; row < candidates->model()->rowCount(); ++row)
                if (candidates->model()->index(row, 0).data().toString().contains(QStringLiteral("Holding")))
                    parent = candidates->model()->index(row, 0);
            // A click meant for an item goes to the list's viewport, at the centre of that item's
            // rectangle. Clicking the view itself would not reach the row.
            QTest::mouseClick(candidates->viewport(), Qt::LeftButton, {}, candidates->visualRect(parent).center());
            clickIn(dialog, "linkConfirm");
            Q_UNUSED(f);
        },
        [](PageFixture& f, qint64 parent) {
            return runTask(f.providers->clients().service()->getClient(f.client)).parentId() == parent;
        },
        [](PageFixture& f, qint64 parent) {
            return f.page()->data() && f.page()->data()->client.parentId() == parent;
        }});
    return cases;
}

class ClientPageWriteTest : public ::testing::TestWithParam<WriteCase> {};

} // namespace client_page_writes

// Every write the client page's dialogs make while the page follows the same tables: a write
// elsewhere meanwhile reloads the page without taking the dialog away, the write is stored, and
// the page settles showing it.
TEST_P(ClientPageWriteTest, AWriteElsewhereMeanwhileNeitherLosesTheDialogNorItsWrite)
{
    const WriteCase& write = GetParam();
    PageFixture f;
    // Runs before the page is opened, so the stored data comes in with the first load and does not
    // count as a write made meanwhile.
    const qint64 entry = write.prepare(f);
    QPointer<QDialog> dialog;
    if (write.open) {
        dialog = write.open(f, entry);
        ASSERT_NE(dialog, nullptr);
        // The dialog is already open and the counter starts now, so the load waited for below must
        // have ended with the dialog on the screen.
        const auto loads = f.countLoads();
        f.writeElsewhere();
        ASSERT_TRUE(QTest::qWaitFor([&] { return *loads > 0 && f.page()->data(); }, 10000));
        ASSERT_FALSE(dialog.isNull()) << "the page's reload took the open dialog away";
        EXPECT_TRUE(dialog->isVisible());
    }
    write.confirm(f, dialog.data());
    // Confirming only starts the write. The store is asked again and again until the write is
    // there, and just then is the page looked at.
    ASSERT_TRUE(QTest::qWaitFor([&] { return write.stored(f, entry); }, 10000));
    if (write.open) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull() || !dialog->isVisible(); }, 10000));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.page() && f.page()->data(); }, 10000));
    // The page's last load came after the write.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Some callbacks read the page's data or its tab without checking, so this guard has
            // to come before they are called.
            if (!f.page()->data())
                return false;
            // The link case stays on the client's first tab, where currentAccount() gives null. It
            // would wait in vain under the condition used for the others.
            if (std::string_view(write.name) == "link")
                return write.shown(f, entry);
            return f.currentAccount() != nullptr && write.shown(f, entry);
        },
        10000));
}

INSTANTIATE_TEST_SUITE_P(DialogsAndForms, ClientPageWriteTest, ::testing::ValuesIn(writeCases()),
                         [](const ::testing::TestParamInfo<WriteCase>& info) {
                             // Spaces are not allowed in a GoogleTest parameter name: "undo of a
                             // reversal" becomes "undo_of_a_reversal".
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == ' ')
                                     c = '_';
                             return name;
                         });

namespace client_page_writes {

// A dialog of the client page as the user meets it, what is typed in it, and what Enter then
// must have done.
struct EnterCase {
    // Printed in failures and, cut down to letters and digits, used as the test's name, so the
    // names must still differ after that.
    const char* name;
    // Stores what the dialog needs; returns the entry it works on (0 for none).
    std::function<qint64(PageFixture&)> prepare;
    // Opens the dialog the way the user does and returns it.
    std::function<QDialog*(PageFixture&, qint64 entry)> open;
    // Types what the user types; returns the widget that has the keyboard when Enter is pressed.
    std::function<QWidget*(PageFixture&, QDialog* dialog)> type;
    // Whether the dialog's primary action reached the store.
    std::function<bool(PageFixture&, qint64 entry)> done;
};

QWidget* typed(QDialog* dialog, const char* name, const QString& text)
{
    typeInto(dialog, name, text);
    auto* field = dialog->findChild<QLineEdit*>(QString::fromLatin1(name));
    // The field typed last keeps the keyboard, so in a dialog with two fields the last one is
    // filled through this function and the earlier ones through typeInto.
    field->setFocus();
    return field;
}

qint64 reportExports(PageFixture& f)
{
    // Counts the report events in the audit log. The home is new for each run, so a single export
    // must give exactly 1, and 0 means that Enter did not export.
    ChangeEventFilter filter;
    filter.entityType = ChangeEventEntityType::report;
    return qint64(runTask(f.providers->audit().service()->listAll(filter)).size());
}

std::vector<EnterCase> enterCases()
{
    std::vector<EnterCase> cases;
    cases.push_back(EnterCase{
        "Editar pago",
        [](PageFixture& f) {
            return runTask(f.ledger().registerPayment(50000, f.client, QStringLiteral("Transferencia"),
                                                      QStringLiteral("2024-06-01")));
        },
        [](PageFixture& f, qint64 entry) { return fromRowMenu(f, entry, QStringLiteral("Editar"), "editEntryDialog"); },
        [](PageFixture&, QDialog* dialog) {
            // The text has an accented letter, which is why it goes in through insert() rather
            // than as key presses.
            return typed(dialog, "editDescription", QStringLiteral("Transferencia Banco Nación"));
        },
        [](PageFixture& f, qint64 entry) {
            return f.storedEntry(entry).entry.description == QStringLiteral("Transferencia Banco Nación");
        }});
    cases.push_back(EnterCase{
        "Editar devengamiento", [](PageFixture& f) { return f.fee(40000, QDate(2024, 1, 1)); },
        [](PageFixture& f, qint64 entry) { return fromRowMenu(f, entry, QStringLiteral("Editar"), "editEntryDialog"); },
        [](PageFixture&, QDialog* dialog) { return typed(dialog, "editAmount", QStringLiteral("450,00")); },
        [](PageFixture& f, qint64 entry) { return f.storedEntry(entry).entry.amount == Money(45000); }});
    cases.push_back(EnterCase{"Cargar honorario manual", [](PageFixture&) { return qint64(0); },
                              [](PageFixture& f, qint64) -> QDialog* {
                                  CurrentAccountTab* tab = f.openCurrentAccount(1);
                                  QTest::mouseClick(button(tab, "manualFee"), Qt::LeftButton);
                                  return test::waitForDialog(tab, "manualFeeDialog");
                              },
                              [](PageFixture&, QDialog* dialog) {
                                  typeInto(dialog, "manualDescription", QStringLiteral("Certificación contable"));
                                  // The description is filled first and the amount last, so Enter
                                  // is pressed in the amount field with both values in place.
                                  return typed(dialog, "manualAmount", QStringLiteral("12.000,00"));
                              },
                              [](PageFixture& f, qint64) { return f.stored().balance == Money(1200000); }});
    cases.push_back(EnterCase{"Motivo de la anulación", [](PageFixture& f) { return f.fee(40000, QDate(2024, 1, 1)); },
                              [](PageFixture& f, qint64 entry) -> QDialog* {
                                  QDialog* question =
                                      fromRowMenu(f, entry, QStringLiteral("Anular"), "revertConfirmDialog");
                                  if (!question)
                                      return nullptr;
                                  // The question is answered with a click, because Enter is to be
                                  // tried on the dialog that asks for the reason, which follows
                                  // it.
                                  clickIn(question, "confirmAccept");
                                  return test::waitForDialog(f.currentAccount(), "revertReasonDialog");
                              },
                              [](PageFixture&, QDialog* dialog) {
                                  return typed(dialog, "revertReason", QStringLiteral("Cargado dos veces"));
                              },
                              [](PageFixture& f, qint64 entry) { return f.storedEntry(entry).isReverted; }});
    cases.push_back(EnterCase{
        "Imputar",
        [](PageFixture& f) {
            // The fee and the payment are both 40000, so the proposed amount uses the payment up
            // and its unapplied part must become 0. No amount is typed; Enter accepts the one the
            // dialog offers.
            f.fee(40000, QDate(2024, 1, 1));
            return runTask(f.ledger().registerPayment(40000, f.client, QString(), QStringLiteral("2024-06-01")));
        },
        [](PageFixture& f, qint64 entry) -> QDialog* {
            CurrentAccountTab* tab = f.openCurrentAccount(2);
            return tab ? openImputation(tab, entry) : nullptr;
        },
        [](PageFixture&, QDialog* dialog) {
            // The cast relies on the open callback of this same case, which returns nothing but an
            // imputation dialog or null, and the test stops on null before it gets here.
            auto* imputation = static_cast<PaymentImputationDialog*>(dialog);
            QLineEdit* field = imputation->amountField(0);
            field->setFocus();
            return field;
        },
        [](PageFixture& f, qint64 entry) { return f.storedEntry(entry).unapplied == std::optional<Money>(Money(0)); }});
    cases.push_back(EnterCase{"Exportar extracto", [](PageFixture& f) { return f.fee(40000, QDate(2024, 1, 1)); },
                              [](PageFixture& f, qint64) -> QDialog* {
                                  CurrentAccountTab* tab = f.openCurrentAccount(0);
                                  auto* menuButton = tab
                                      ? tab->findChild<QPushButton*>(QStringLiteral("statementExportMenu"))
                                      : nullptr;
                                  if (!menuButton || !test::triggerMenuItem(menuButton->menu(), QStringLiteral("PDF")))
                                      return nullptr;
                                  // The dialog is looked for from the window, not from the tab as
                                  // in the other cases.
                                  return test::waitForDialog(&f.window, "exportRangeDialog");
                              },
                              // Nothing typed: the keyboard is where the dialog puts it, on the "Desde" chip.
                              [](PageFixture&, QDialog*) { return QApplication::focusWidget(); },
                              [](PageFixture& f, qint64) { return reportExports(f) == 1; }});
    return cases;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// EnterCase. Without it a failing case would be printed as raw bytes instead of by name.
void PrintTo(const EnterCase& c, std::ostream* out)
{
    *out << c.name;
}

class ClientPageEnterTest : public ::testing::TestWithParam<EnterCase> {};

} // namespace client_page_writes

// Enter in a dialog of the client page does what its filled button does, with what was typed:
// it never closes the dialog without saving, and never opens anything else (a chip's calendar).
TEST_P(ClientPageEnterTest, EnterDoesThePrimaryActionWithWhatWasTyped)
{
    const EnterCase& c = GetParam();
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "Enter of the keypad");
        // A new fixture for each key: the first pass changes the store, and an entry already
        // edited or reverted could make the second pass succeed without doing anything.
        PageFixture f;
        const qint64 entry = c.prepare(f);
        const QPointer<QDialog> dialog = c.open(f, entry);
        ASSERT_NE(dialog, nullptr);
        // Keyboard focus belongs to the active window, so the dialog is made active before a field
        // asks for the focus.
        QApplication::setActiveWindow(dialog->window());
        QWidget* focus = c.type(f, dialog.data());
        ASSERT_NE(focus, nullptr);
        // If the focus had stayed outside the dialog, Enter would go to some other widget and the
        // test would say nothing about the dialog.
        ASSERT_TRUE(dialog->isAncestorOf(focus)) << focus->metaObject()->className();
        // Anything Enter opened besides is answered at once, so a blocking one cannot hang the test.
        QStringList opened;
        QTimer sweep;
        // A timer still fires inside the nested event loop of a blocking dialog, so one that Enter
        // opens is found within about 20 ms. Its title is kept for the check at the end and it is
        // then rejected.
        QObject::connect(&sweep, &QTimer::timeout, [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* other = qobject_cast<QDialog*>(top);
                if (other && other != dialog && other->isVisible() && !other->isAncestorOf(dialog)) {
                    opened << other->windowTitle();
                    other->reject();
                }
            }
        });
        sweep.start(20);
        // The Enter key of the keypad comes with its own key code and the keypad modifier, while
        // Return has neither; both are sent as a keyboard would send them.
        QTest::keyClick(focus, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        // The store decides first. On failure the message tells whether the dialog closed without
        // saving or stayed open, and for an entry edit also what it said.
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.done(f, entry); }, 10000))
            << "Enter did not save; the dialog " << (dialog.isNull() || !dialog->isVisible() ? "closed" : "stays open")
            << (qobject_cast<EditEntryDialog*>(dialog.data())
                    ? ", saying: " + static_cast<EditEntryDialog*>(dialog.data())->errorText().toStdString()
                    : std::string());
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isNull() || !dialog->isVisible(); }, 10000));
        sweep.stop();
        // Checked after the dialog has closed and the sweep has stopped, so that something opened
        // late in the save is still listed.
        EXPECT_TRUE(opened.isEmpty()) << opened.join(QStringLiteral(", ")).toStdString();
        // The save makes the page reload; that load is waited for before the fixture of this pass
        // is taken down.
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.page() && f.page()->data(); }, 10000));
    }
}

INSTANTIATE_TEST_SUITE_P(Dialogs, ClientPageEnterTest, ::testing::ValuesIn(enterCases()),
                         caseName<EnterCase>);

// Enter with a field the dialog refuses says why and keeps the dialog and what was typed.
TEST(ClientPageWritesTest, EnterOnARefusedFieldSaysWhyAndKeepsWhatWasTyped)
{
    PageFixture f;
    const qint64 payment = runTask(
        f.ledger().registerPayment(50000, f.client, QStringLiteral("Transferencia"), QStringLiteral("2024-06-01")));
    const QPointer<QDialog> edit = fromRowMenu(f, payment, QStringLiteral("Editar"), "editEntryDialog");
    ASSERT_NE(edit, nullptr);
    // The three refusals use one and the same dialog, so each also proves that the previous one
    // left it open and usable.
    QWidget* amount = typed(edit.data(), "editAmount", QStringLiteral("abc"));
    QTest::keyClick(amount, Qt::Key_Return);
    // Nothing is expected to happen, so there is no condition to wait for. The short pause gives a
    // wrong save or close the time to show.
    QTest::qWait(50);
    ASSERT_FALSE(edit.isNull());
    EXPECT_TRUE(edit->isVisible());
    EXPECT_FALSE(static_cast<EditEntryDialog*>(edit.data())->errorText().isEmpty());
    // The refused text has to stay as typed for the user to correct it; the store still holds
    // -50000, the sign of a payment's entry.
    EXPECT_EQ(edit->findChild<QLineEdit*>(QStringLiteral("editAmount"))->text(), QStringLiteral("abc"));
    EXPECT_EQ(f.storedEntry(payment).entry.amount, Money(-50000));
    // The amount is made valid again, so that the next refusal can come from nothing but the empty
    // description.
    typeInto(edit.data(), "editAmount", QStringLiteral("500,00"));
    QWidget* description = typed(edit.data(), "editDescription", QString());
    QTest::keyClick(description, Qt::Key_Return);
    QTest::qWait(50);
    ASSERT_FALSE(edit.isNull());
    EXPECT_TRUE(edit->isVisible());
    EXPECT_EQ(static_cast<EditEntryDialog*>(edit.data())->errorText(),
              QStringLiteral("La descripcion no puede estar vacia."));
    EXPECT_EQ(f.storedEntry(payment).entry.description, QStringLiteral("Transferencia"));
    // A day that does not exist is not swapped for the stored one.
    typeInto(edit.data(), "editDescription", QStringLiteral("Transferencia"));
    // The day is typed as day-month-year, so 13 is the month and there is no such date. The
    // description was put back first, which leaves the date as the one invalid field.
    QWidget* day = typed(edit.data(), "dateFieldEdit", QStringLiteral("15-13-2024"));
    QTest::keyClick(day, Qt::Key_Return);
    QTest::qWait(50);
    ASSERT_FALSE(edit.isNull());
    EXPECT_TRUE(edit->isVisible());
    EXPECT_EQ(static_cast<EditEntryDialog*>(edit.data())->errorText(), DateField::invalidDateMessage());
    EXPECT_EQ(f.storedEntry(payment).entry.amount, Money(-50000));
    edit->reject();
}

// A payment with imputations takes no change at all: Enter says so and keeps the dialog open.
TEST(ClientPageWritesTest, EnterOnAnImputedPaymentSaysWhyNothingWasSaved)
{
    PageFixture f;
    const qint64 fee = f.fee(40000, QDate(2024, 1, 1));
    const qint64 payment =
        runTask(f.ledger().registerPayment(40000, f.client, QStringLiteral("Efectivo"), QStringLiteral("2024-06-01")));
    // Applies the whole 40000 of the payment to the fee, which is the condition that blocks the
    // edit. It is stored before the page is opened, so the dialog starts from an imputed payment.
    runTask(f.ledger().applyPayment(40000, fee, payment));
    const QPointer<QDialog> edit = fromRowMenu(f, payment, QStringLiteral("Editar"), "editEntryDialog");
    ASSERT_NE(edit, nullptr);
    QWidget* description = typed(edit.data(), "editDescription", QStringLiteral("Efectivo en caja"));
    QTest::keyClick(description, Qt::Key_Return);
    // The error is waited for rather than read after a fixed pause. The pointer is tested in the
    // condition, so a dialog that closed makes the wait fail instead of being read.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return edit && !static_cast<EditEntryDialog*>(edit.data())->errorText().isEmpty(); }, 10000));
    EXPECT_TRUE(edit->isVisible());
    EXPECT_TRUE(static_cast<EditEntryDialog*>(edit.data())
                    ->errorText()
                    .startsWith(QStringLiteral("Este pago tiene imputaciones por $")));
    // The field and the store are compared separately: the typed text is still in the field, while
    // the stored description is the old one.
    EXPECT_EQ(edit->findChild<QLineEdit*>(QStringLiteral("editDescription"))->text(),
              QStringLiteral("Efectivo en caja"));
    EXPECT_EQ(f.storedEntry(payment).entry.description, QStringLiteral("Efectivo"));
    edit->reject();
}

TEST(ClientPageWritesTest, EnterOnAQuestionAnswersNeitherWay)
{
    // "¿Anular…?" is a question: Enter leaves it open and nothing reverted.
    PageFixture f;
    const qint64 fee = f.fee(40000, QDate(2024, 1, 1));
    const QPointer<QDialog> question = fromRowMenu(f, fee, QStringLiteral("Anular"), "revertConfirmDialog");
    ASSERT_NE(question, nullptr);
    QWidget* focus = QApplication::focusWidget();
    // Enter goes where the keyboard is, if that is inside the question, and otherwise to the
    // dialog itself, so the key reaches the dialog in both cases.
    QTest::keyClick(focus && question->isAncestorOf(focus) ? focus : question.data(), Qt::Key_Return);
    QTest::qWait(50);
    ASSERT_FALSE(question.isNull());
    EXPECT_TRUE(question->isVisible());
    // Staying open is half of the rule; the store is read as well, because a revert started by
    // Enter need not have closed the question.
    EXPECT_FALSE(f.storedEntry(fee).isReverted);
    question->reject();
}

namespace client_page_writes {

// A change of the client's account made while something is typed in the tab's forms.
struct OtherChange {
    // Printed in failures and reduced to letters and digits for the test's name. The entry that
    // prepare returns is handed to make and stored.
    const char* name;
    // Stores what the change needs; returns the entry it works on (0 for none).
    std::function<qint64(PageFixture&)> prepare;
    // Makes the change as the user (or another screen) does.
    std::function<void(PageFixture&, qint64 entry)> make;
    // Whether it reached the store.
    std::function<bool(PageFixture&, qint64 entry)> stored;
    // The accrual form's own save: only that form starts again.
    bool accrualsOwnSave = false;
};

std::vector<OtherChange> otherChanges()
{
    // These changes must leave the tab's forms alone. Those that use a dialog type into the
    // dialog's own fields, so the text waiting in the payment form is touched by nobody but the
    // page.
    std::vector<OtherChange> cases;
    cases.push_back(OtherChange{
        "Editar pago",
        [](PageFixture& f) {
            return runTask(f.ledger().registerPayment(50000, f.client, QStringLiteral("Transferencia"),
                                                      QStringLiteral("2024-06-01")));
        },
        [](PageFixture& f, qint64 entry) {
            QDialog* dialog = fromRowMenu(f, entry, QStringLiteral("Editar"), "editEntryDialog");
            // An ASSERT leaves just this callback, which has to return void for that. The test
            // goes on and then fails on its wait for the stored change.
            ASSERT_NE(dialog, nullptr);
            typeInto(dialog, "editDescription", QStringLiteral("Transferencia Banco Nación"));
            clickIn(dialog, "editSave");
        },
        [](PageFixture& f, qint64 entry) {
            return f.storedEntry(entry).entry.description == QStringLiteral("Transferencia Banco Nación");
        }});
    cases.push_back(OtherChange{
        "Cargar honorario manual", [](PageFixture&) { return qint64(0); },
        [](PageFixture& f, qint64) {
            // Uses the tab as it is shown and does not choose a sub-tab, so nothing but the
            // dialog's save can disturb the forms.
            QTest::mouseClick(button(f.currentAccount(), "manualFee"), Qt::LeftButton);
            QDialog* dialog = test::waitForDialog(f.currentAccount(), "manualFeeDialog");
            ASSERT_NE(dialog, nullptr);
            typeInto(dialog, "manualDescription", QStringLiteral("Certificación contable"));
            typeInto(dialog, "manualAmount", QStringLiteral("12.000,00"));
            clickIn(dialog, "manualSubmit");
        },
        [](PageFixture& f, qint64) { return f.stored().balance == Money(1200000); }});
    cases.push_back(OtherChange{
        "Anular", [](PageFixture& f) { return f.fee(40000, QDate(2024, 1, 1)); },
        [](PageFixture& f, qint64 entry) {
            // Goes through the statement's row menu, which opens the same route and sub-tab again.
            // What is typed in the forms has to survive that too.
            QDialog* question = fromRowMenu(f, entry, QStringLiteral("Anular"), "revertConfirmDialog");
            ASSERT_NE(question, nullptr);
            clickIn(question, "confirmAccept");
            QDialog* reason = test::waitForDialog(f.currentAccount(), "revertReasonDialog");
            ASSERT_NE(reason, nullptr);
            typeInto(reason, "revertReason", QStringLiteral("Cargado dos veces"));
            clickIn(reason, "confirmAccept");
        },
        [](PageFixture& f, qint64 entry) { return f.storedEntry(entry).isReverted; }});
    // The write has run to its end when make returns, so there is nothing left to ask the store.
    // The test's wait for a load shows that the page noticed it.
    cases.push_back(OtherChange{"otra pantalla", [](PageFixture&) { return qint64(0); },
                                [](PageFixture& f, qint64) { f.writeElsewhere(); },
                                [](PageFixture&, qint64) { return true; }});
    cases.push_back(OtherChange{
        "Devengar", [](PageFixture&) { return qint64(0); },
        [](PageFixture& f, qint64) { QTest::mouseClick(button(f.currentAccount(), "accrue"), Qt::LeftButton); },
        [](PageFixture& f, qint64) {
            // The period is March because the test has chosen that month in the form beforehand.
            // The last value of this case marks it as the accrual form's own save, after which the
            // form is expected empty.
            for (const LedgerEntryView& view : f.stored().entries)
                if (view.entry.type == EntryType::feeAccrual && view.entry.period == QStringLiteral("2024-03"))
                    return true;
            return false;
        },
        true});
    return cases;
}

void PrintTo(const OtherChange& c, std::ostream* out)
{
    *out << c.name;
}

class ClientPageFormsTest : public ::testing::TestWithParam<OtherChange> {};

QLineEdit* lineEdit(QWidget* root, const char* name)
{
    return root->findChild<QLineEdit*>(QString::fromLatin1(name));
}

QDateTime dayValue(int year, int month, int day)
{
    // Midnight UTC of the day is the form in which the date field and the entry's occurredAt are
    // compared below.
    return QDateTime(QDate(year, month, day), QTime(0, 0), QTimeZone::utc());
}

} // namespace client_page_writes

// What is typed in "Registrar pago" and chosen in "Devengar honorario" stays there while
// another change of the account is saved and the page reloads; only a form's own save starts
// that form again. The payment then goes in as it was typed.
TEST_P(ClientPageFormsTest, WhatIsTypedSurvivesAnotherChangeAndIsThenStoredAsTyped)
{
    const OtherChange& change = GetParam();
    PageFixture f;
    // Stored before the page is opened, so that the list of assignments has its one item when
    // index 0 is chosen.
    const qint64 assignment = f.monthlyAssignment();
    const qint64 entry = change.prepare(f);
    CurrentAccountTab* tab = f.openCurrentAccount(0);
    ASSERT_NE(tab, nullptr);
    QTest::keyClicks(lineEdit(tab, "payAmount"), QStringLiteral("777,25"));
    typeInto(tab, "payDescription", QStringLiteral("Seña de junio"));
    typeInto(tab->findChild<DateField*>(QStringLiteral("payDate")), "dateFieldEdit", QStringLiteral("03-06-2024"));
    tab->findChild<QComboBox*>(QStringLiteral("accrualAssignment"))->setCurrentIndex(0);
    auto* month = tab->findChild<QComboBox*>(QStringLiteral("monthCombo"));
    month->setFocus();
    // The month starts at the clock's June, and three steps up lead through May and April to
    // March. Key presses are used because the user changes the month this way; the assertion that
    // follows confirms the step count.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(month, Qt::Key_Up);
    ASSERT_EQ(month->currentData().toInt(), 3);

    const QPointer<CurrentAccountTab> before = tab;
    const auto loads = f.countLoads();
    // From here on the forms hold unsaved input. The store is waited for first and the load after
    // it, so the checks run on a tab that has already received new data.
    change.make(f, entry);
    ASSERT_TRUE(QTest::qWaitFor([&] { return change.stored(f, entry); }, 10000));
    // The page read the account again and handed it to the same tab.
    ASSERT_TRUE(QTest::qWaitFor([&] { return *loads > 0; }, 10000));
    ASSERT_TRUE(f.settled());
    // The later checks use the pointer taken at the start, so it has to be shown that the tab is
    // still the same widget.
    ASSERT_EQ(f.currentAccount(), before.data());

    EXPECT_EQ(lineEdit(tab, "payAmount")->text(), QStringLiteral("777,25"));
    EXPECT_EQ(lineEdit(tab, "payDescription")->text(), QStringLiteral("Seña de junio"));
    EXPECT_EQ(tab->findChild<DateField*>(QStringLiteral("payDate"))->date(), dayValue(2024, 6, 3));
    auto* chosen = tab->findChild<QComboBox*>(QStringLiteral("accrualAssignment"));
    month = tab->findChild<QComboBox*>(QStringLiteral("monthCombo"));
    // After its own save the accrual form has no assignment chosen, index -1, and its month is
    // back at June. With other changes both choices must be as the user left them: the assignment
    // by its id, and month 3.
    if (change.accrualsOwnSave) {
        EXPECT_EQ(chosen->currentIndex(), -1);
        EXPECT_EQ(month->currentData().toInt(), 6);
    } else {
        EXPECT_EQ(chosen->currentData().toLongLong(), assignment);
        EXPECT_EQ(month->currentData().toInt(), 3);
    }

    QTest::mouseClick(button(tab, "registerPayment"), Qt::LeftButton);
    LedgerEntryView payment;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Recognised by type and amount: 777,25 is stored as -77725. Other cases may have a
            // payment of their own, such as the -50000 of "Editar pago", so the type would not be
            // enough.
            for (const LedgerEntryView& view : f.stored().entries)
                if (view.entry.type == EntryType::payment && view.entry.amount == Money(-77725))
                    payment = view;
            return payment.entry.id != 0;
        },
        10000));
    EXPECT_EQ(payment.entry.description, QStringLiteral("Seña de junio"));
    // The day typed as 03-06-2024 is stored as 3 June, not as the clock's 15 June, so the chosen
    // date also came through the reload.
    EXPECT_EQ(payment.entry.occurredAt, dayValue(2024, 6, 3));
    // Its own save starts the payment form again and leaves the accrual form as it was.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The form is cleared when the save is answered, which is later than the moment the
            // payment appears in the store, so the empty field is waited for.
            return f.currentAccount() && f.page()->data()
                && lineEdit(f.currentAccount(), "payAmount")->text().isEmpty();
        },
        10000));
    tab = f.currentAccount();
    EXPECT_TRUE(lineEdit(tab, "payDescription")->text().isEmpty());
    // After the save the date goes back to today, taken from the fixture's clock and not from the
    // machine's.
    EXPECT_EQ(tab->findChild<DateField*>(QStringLiteral("payDate"))->date(),
              studioDayValueOf(f.providers->clock()->nowUtc()));
    if (!change.accrualsOwnSave) {
        // The payment's save is the accrual form's turn to be left alone. After the accrual's own
        // save there is no choice to keep, so that case is skipped.
        EXPECT_EQ(tab->findChild<QComboBox*>(QStringLiteral("accrualAssignment"))->currentData().toLongLong(),
                  assignment);
    }
}

INSTANTIATE_TEST_SUITE_P(OtherChanges, ClientPageFormsTest, ::testing::ValuesIn(otherChanges()),
                         caseName<OtherChange>);

namespace client_page_writes {

// A commit to the client's tables while the user works on the page, made the way the user (or
// another screen) makes it.
struct Reload {
    // Reduced to letters and digits for the test's name. The test also compares it with "payment",
    // the one case whose save clears the payment form.
    const char* name;
    // Stores what the commit needs; returns the entry it works on (0 for none).
    std::function<qint64(PageFixture&)> prepare;
    // May return while the commit is still on its way: the cases that press a button do not wait
    // for the store. The shown callback tells when the page has the result.
    std::function<void(PageFixture&, qint64 entry)> make;
    // Whether the shown page has read it.
    std::function<bool(PageFixture&, qint64 entry)> shown;
    // Made from the entry's row menu: the click puts the keyboard on that row.
    bool fromItsRow = false;
    // Made with the form at the top of the tab: the user scrolls up to it first.
    bool atTheForm = false;
};

std::vector<Reload> reloads()
{
    std::vector<Reload> cases;
    cases.push_back(Reload{
        "payment", [](PageFixture&) { return qint64(0); },
        [](PageFixture& f, qint64) {
            CurrentAccountTab* tab = f.currentAccount();
            // The form is scrolled into view before it is used, which moves the bar on purpose.
            // The last flag of this case tells the test to expect the position after this move
            // instead of the one before.
            tab->findChild<QScrollArea*>()->ensureWidgetVisible(button(tab, "registerPayment"));
            QTest::keyClicks(tab->findChild<QLineEdit*>(QStringLiteral("payAmount")), QStringLiteral("55"));
            QTest::mouseClick(button(tab, "registerPayment"), Qt::LeftButton);
        },
        [](PageFixture& f, qint64) {
            // 55 typed without decimals means pesos, so the entry is -5500 cents.
            return pageHasEntry(f, [](const LedgerEntryView& view) { return view.entry.amount == Money(-5500); });
        },
        false, true});
    cases.push_back(Reload{"imputation",
                           [](PageFixture& f) {
                               return runTask(
                                   f.ledger().registerPayment(3000, f.client, QString(), QStringLiteral("2024-06-01")));
                           },
                           [](PageFixture& f, qint64 payment) {
                               // The dialog is opened from the statement's row menu and not from
                               // the payments list, so the keyboard goes to the payment's row; the
                               // flag at the end of the case says so.
                               auto* dialog = qobject_cast<PaymentImputationDialog*>(
                                   fromRowMenu(f, payment, QStringLiteral("Imputar"), "paymentImputationDialog"));
                               ASSERT_NE(dialog, nullptr);
                               clickIn(dialog, "imputationApply");
                           },
                           [](PageFixture& f, qint64 payment) {
                               return pageHasEntry(f, [payment](const LedgerEntryView& view) {
                                   // The payment of 3000 is proposed over the fees of 1000 that
                                   // the test stores, so three of them use it up and nothing is
                                   // left unapplied.
                                   return view.entry.id == payment && view.unapplied == std::optional<Money>(Money(0));
                               });
                           },
                           true});
    cases.push_back(
        Reload{"assignment elsewhere", [](PageFixture&) { return qint64(0); },
               [](PageFixture& f, qint64) { f.monthlyAssignment(); },
               [](PageFixture& f, qint64) { return f.page()->data() && f.page()->data()->assignments.size() == 1; }});
    cases.push_back(Reload{"entry edit",
                           [](PageFixture& f) {
                               return runTask(f.ledger().registerPayment(
                                   50000, f.client, QStringLiteral("Transferencia"), QStringLiteral("2024-06-01")));
                           },
                           [](PageFixture& f, qint64 entry) {
                               QDialog* dialog = fromRowMenu(f, entry, QStringLiteral("Editar"), "editEntryDialog");
                               ASSERT_NE(dialog, nullptr);
                               typeInto(dialog, "editDescription", QStringLiteral("Transferencia Banco Nación"));
                               clickIn(dialog, "editSave");
                           },
                           [](PageFixture& f, qint64 entry) {
                               return pageHasEntry(f, [entry](const LedgerEntryView& view) {
                                   return view.entry.id == entry
                                       && view.entry.description == QStringLiteral("Transferencia Banco Nación");
                               });
                           },
                           true});
    cases.push_back(Reload{"another client's payment", [](PageFixture&) { return qint64(0); },
                           [](PageFixture& f, qint64) { f.writeElsewhere(); },
                           [](PageFixture&, qint64) { return true; }});
    return cases;
}

void PrintTo(const Reload& c, std::ostream* out)
{
    *out << c.name;
}

class ClientPageReloadTest : public ::testing::TestWithParam<Reload> {};

} // namespace client_page_writes

// A reload after a commit to the client's tables hands the new data to the tabs the page already
// shows: every tab is the same widget, and what was typed, the scroll position and the row the
// keyboard is on stay where the user left them.
TEST_P(ClientPageReloadTest, TheTabsAndWhatTheUserDidStayThroughTheReload)
{
    const Reload& reload = GetParam();
    PageFixture f;
    // Gives the tab enough rows to scroll and to choose one in the middle. The case's own entry is
    // stored after these, and the page is opened last.
    for (int i = 0; i < 80; ++i)
        f.fee(1000, QDate(2015, 1, 1).addMonths(i));
    const qint64 entry = reload.prepare(f);
    CurrentAccountTab* tab = f.openCurrentAccount(0);
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(f.settled());
    ClientPage* page = f.page();
    const QPointer<QWidget> datos = page->findChild<QWidget*>(QStringLiteral("datosTab"));
    const QPointer<QWidget> services = page->findChild<QWidget*>(QStringLiteral("servicesTab"));
    const QPointer<CurrentAccountTab> account = tab;
    const QPointer<QTableView> table = tab->findChild<QTableView*>(QStringLiteral("statementTable"));
    // Checked before anything is typed: if a tab were missing from the start, the later
    // comparisons would set null against null.
    ASSERT_TRUE(datos && services && table);
    // Text goes into two tabs, and just one of them is shown. The reload has to spare the hidden
    // tab as well.
    typeInto(services, "assignReason", QStringLiteral("Acordado en la reunión"));
    typeInto(tab, "payDescription", QStringLiteral("Seña de junio"));
    table->setCurrentIndex(table->model()->index(10, 0));
    // The row is remembered by its entry's id and not by its number, since a reload may insert
    // rows above it.
    const qint64 currentEntry = table->currentIndex().data(StatementModel::entryIdRole).toLongLong();
    ASSERT_NE(currentEntry, 0);
    QScrollBar* bar = tab->findChild<QScrollArea*>()->verticalScrollBar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 1500; }, test::kPatienceMs)) << bar->maximum();
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    const int reading = bar->value();
    ASSERT_GT(reading, 0);

    // Set up after the typing and scrolling and right before the commit, so the load it counts is
    // one that could have disturbed them.
    const auto loads = f.countLoads();
    reload.make(f, entry);
    // Where the user went for the form; the write is still on its way.
    const int kept = reload.atTheForm ? bar->value() : reading;
    // A load may have started before the commit was complete, so the counter alone is not enough;
    // the page must also show the result of this very change.
    ASSERT_TRUE(QTest::qWaitFor([&] { return *loads > 0 && f.settled() && reload.shown(f, entry); }, 10000));
    QCoreApplication::processEvents();

    EXPECT_EQ(f.page(), page);
    EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("datosTab")), datos.data());
    EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("servicesTab")), services.data());
    EXPECT_EQ(f.currentAccount(), account.data());
    EXPECT_EQ(tab->findChild<QTableView*>(QStringLiteral("statementTable")), table.data());
    // The comparisons above would also hold between two nulls. This makes sure that the widgets
    // are still there.
    ASSERT_TRUE(datos && services && account && table);
    EXPECT_EQ(services->findChild<QLineEdit*>(QStringLiteral("assignReason"))->text(),
              QStringLiteral("Acordado en la reunión"));
    // The payment's own save starts its form again; nothing else touches it.
    if (std::string_view(reload.name) != "payment") {
        EXPECT_EQ(tab->findChild<QLineEdit*>(QStringLiteral("payDescription"))->text(),
                  QStringLiteral("Seña de junio"));
    }
    EXPECT_EQ(bar->value(), kept);
    // A click on a row's menu moves the current row to that entry. In the cases without such a
    // click the row chosen at the start must still be the current one.
    EXPECT_EQ(table->currentIndex().data(StatementModel::entryIdRole).toLongLong(),
              reload.fromItsRow ? entry : currentEntry);
}

INSTANTIATE_TEST_SUITE_P(Commits, ClientPageReloadTest, ::testing::ValuesIn(reloads()),
                         caseName<Reload>);

// An entry's menu stays open while a commit elsewhere reloads the page, and its items still act
// on their entry once the reload is in.
TEST(ClientPageWritesTest, AnOpenEntryMenuOutlivesAReloadAndItsItemsStillAct)
{
    PageFixture f;
    const qint64 payment = runTask(
        f.ledger().registerPayment(50000, f.client, QStringLiteral("Transferencia"), QStringLiteral("2024-06-01")));
    CurrentAccountTab* tab = f.openCurrentAccount(0);
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(f.settled());
    // Held in a QPointer, so that a menu deleted by the reload shows as null and is not used.
    const QPointer<QMenu> menu = test::openRowMenu(*tab, payment);
    ASSERT_NE(menu, nullptr);

    const auto loads = f.countLoads();
    f.writeElsewhere();
    ASSERT_TRUE(QTest::qWaitFor([&] { return *loads > 0 && f.settled(); }, 10000));
    ASSERT_FALSE(menu.isNull());
    EXPECT_TRUE(menu->isVisible());
    // The items act through this tab, so the tab that opened the menu must still be the one on the
    // page.
    EXPECT_EQ(f.currentAccount(), tab);

    // The reload is complete when the item is chosen, so this proves that the open menu still
    // knows its payment afterwards. The changed description is then looked for in that same entry.
    ASSERT_TRUE(test::triggerMenuItem(menu, QStringLiteral("Editar")));
    QDialog* dialog = test::waitForDialog(tab, "editEntryDialog");
    ASSERT_NE(dialog, nullptr);
    typeInto(dialog, "editDescription", QStringLiteral("Transferencia Banco Nación"));
    clickIn(dialog, "editSave");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return f.storedEntry(payment).entry.description == QStringLiteral("Transferencia Banco Nación"); },
        10000));

    // A menu closed after the reload goes as any other.
    ASSERT_TRUE(f.settled());
    const QPointer<QMenu> again = test::openRowMenu(*tab, payment);
    ASSERT_NE(again, nullptr);
    // The first counter still follows the page, so its present value is taken and the wait is for
    // a higher one; loads caused by the edit are already in it.
    const int before = *loads;
    f.writeElsewhere();
    ASSERT_TRUE(QTest::qWaitFor([&] { return *loads > before && f.settled(); }, 10000));
    again->close();
    // The menu is expected to be deleted after closing, not just hidden. That happens through the
    // event loop, hence the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return again.isNull(); }, 10000));
    EXPECT_EQ(f.currentAccount(), tab);
}

// What is typed on one client's page is never offered on another's: the page the router keeps
// for the next client shows empty forms, whichever tab the text was typed in.
TEST(ClientPageWritesTest, WhatIsTypedForOneClientNeverReachesAnotherClientsPage)
{
    PageFixture f;
    CurrentAccountTab* tab = f.openCurrentAccount(0);
    ASSERT_NE(tab, nullptr);
    ClientPage* page = f.page();
    // Three fields are filled in two tabs: two in the account's payment form and one in the
    // services tab, which is not shown at the time.
    QTest::keyClicks(lineEdit(tab, "payAmount"), QStringLiteral("777,25"));
    typeInto(tab, "payDescription", QStringLiteral("Seña de junio"));
    typeInto(page->findChild<QWidget*>(QStringLiteral("servicesTab")), "assignReason",
             QStringLiteral("Acordado en la reunión"));

    f.router.go(QStringLiteral("/clients/%1?tab=cuenta-corriente").arg(f.elsewhere));
    // The client's id is part of the condition, because the page of the first client already
    // satisfies the rest and the wait could end before the new data is in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.settled() && f.page()->data()->client.id() == f.elsewhere; },
                                test::kPatienceMs));
    // This makes the test meaningful: with a page built anew the fields would be empty by
    // themselves. The same object is used again, so the emptiness below is its own doing.
    ASSERT_EQ(f.page(), page) << "the router keeps the page for the next client";
    for (const char* name : {"payAmount", "payDescription", "assignReason"}) {
        auto* field = page->findChild<QLineEdit*>(QString::fromLatin1(name));
        ASSERT_NE(field, nullptr) << name;
        EXPECT_TRUE(field->text().isEmpty()) << name << ": " << field->text().toStdString();
    }
}

// The page may reload while a payment is being stored (a change elsewhere reloads it): the tab
// that sent the payment is still there when the answer comes, and its form does not offer the
// stored payment again.
TEST(ClientPageWritesTest, APaymentStoredWhileThePageReloadsIsNotOfferedAgain)
{
    PageFixture f;
    CurrentAccountTab* tab = f.openCurrentAccount(0);
    ASSERT_NE(tab, nullptr);
    const QPointer<CurrentAccountTab> sender = tab;
    QTest::keyClicks(lineEdit(tab, "payAmount"), QStringLiteral("777,25"));
    typeInto(tab, "payDescription", QStringLiteral("Seña de junio"));
    QTest::mouseClick(button(tab, "registerPayment"), Qt::LeftButton);
    // Called straight after the click, without a turn of the event loop between them, so the
    // reload is asked for while the payment is still being handled.
    f.page()->refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.stored().balance == Money(-77725); }, 10000));
    // Waits on the tab that sent the payment: the answer must reach it and clear its form. Only
    // afterwards is the page compared with that tab.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lineEdit(tab, "payAmount")->text().isEmpty(); }, 10000));
    ASSERT_TRUE(f.settled());
    EXPECT_EQ(f.currentAccount(), sender.data());
    EXPECT_TRUE(lineEdit(f.currentAccount(), "payAmount")->text().isEmpty());
    EXPECT_TRUE(lineEdit(f.currentAccount(), "payDescription")->text().isEmpty());
}

// "Asignar servicio" on the Servicios tab keeps what is typed while a payment is registered on the
// Cuenta corriente tab and the page reloads; its own "Asignar" stores it and starts it again.
TEST(ClientPageWritesTest, AnAssignmentBeingTypedSurvivesAPaymentOnTheOtherTab)
{
    PageFixture f;
    ServiceCatalogService::NewService service;
    service.code = QStringLiteral("bal");
    service.name = QStringLiteral("Balance anual");
    const qint64 serviceId = runTask(f.providers->catalogue().service()->createService(service));
    f.router.go(QStringLiteral("/clients/%1?tab=servicios").arg(f.client));
    QWidget* services = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (services = f.tab<QWidget>("servicesTab")) != nullptr; }, 10000));
    auto* combo = services->findChild<QComboBox*>(QStringLiteral("serviceCombo"));
    // The service is chosen by the id stored in the item and not by its position, so the order of
    // the list does not matter.
    combo->setCurrentIndex(combo->findData(QVariant::fromValue(serviceId)));
    typeInto(services, "assignPrice", QStringLiteral("2.500,00"));
    typeInto(services, "assignReason", QStringLiteral("Acordado en la reunión"));

    // The assignment form is left unsaved, and the tab is changed by going to another route of the
    // same client.
    const QPointer<QWidget> servicesBefore = services;
    CurrentAccountTab* tab = f.openCurrentAccount(0);
    ASSERT_NE(tab, nullptr);
    const QPointer<CurrentAccountTab> before = tab;
    const auto loads = f.countLoads();
    QTest::keyClicks(lineEdit(tab, "payAmount"), QStringLiteral("100"));
    QTest::mouseClick(button(tab, "registerPayment"), Qt::LeftButton);
    // 100 pesos are 10000 cents. The payment is stored first and a load follows; both have to be
    // over before going back to the services tab.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.stored().balance == Money(-10000); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return *loads > 0; }, 10000));
    ASSERT_TRUE(f.settled());
    EXPECT_EQ(f.currentAccount(), before.data());

    f.router.go(QStringLiteral("/clients/%1?tab=servicios").arg(f.client));
    ASSERT_TRUE(QTest::qWaitFor([&] { return (services = f.tab<QWidget>("servicesTab")) != nullptr; }, 10000));
    // The same widget has come back, so the values checked next were kept in it and not filled in
    // again.
    EXPECT_EQ(services, servicesBefore.data());
    combo = services->findChild<QComboBox*>(QStringLiteral("serviceCombo"));
    EXPECT_EQ(combo->currentData().toLongLong(), serviceId);
    EXPECT_EQ(lineEdit(services, "assignPrice")->text(), QStringLiteral("2.500,00"));
    EXPECT_EQ(lineEdit(services, "assignReason")->text(), QStringLiteral("Acordado en la reunión"));

    QTest::mouseClick(button(services, "assignButton"), Qt::LeftButton);
    QList<ServiceAssignment> assigned;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !(assigned = runTask(f.providers->clients().service()->listAssignments(f.client))).isEmpty(); },
        10000));
    EXPECT_EQ(assigned.first().overrideAmount(), std::optional<Money>(Money(250000)));
    EXPECT_EQ(assigned.first().overrideReason(), QStringLiteral("Acordado en la reunión"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            services = f.tab<QWidget>("servicesTab");
            // The page must show the assignment and the price field must be empty. The two need
            // not come together, so they are waited for as one condition.
            return services && f.page()->data() && f.page()->data()->assignments.size() == 1 &&
                   lineEdit(services, "assignPrice")->text().isEmpty();
        },
        10000));
    EXPECT_EQ(services->findChild<QComboBox*>(QStringLiteral("serviceCombo"))->currentIndex(), -1);
    EXPECT_TRUE(lineEdit(services, "assignReason")->text().isEmpty());
}

// A commit to another table (an app preference, the start-up's backup date) reads nothing again:
// the page follows the tables it shows.
TEST(ClientPageWritesTest, ACommitToAnotherTableDoesNotReloadThePage)
{
    PageFixture f;
    ASSERT_NE(f.openCurrentAccount(0), nullptr);
    ASSERT_TRUE(f.settled());
    int loads = 0;
    QObject::connect(f.page(), &ClientPage::loaded, f.page(), [&loads] { ++loads; });

    runTask(f.providers->settings().uiSize().set(UiSize::large));
    // No load is expected, so there is no event to wait for. Three times the watch's default
    // window lets a notification that was held back arrive and be counted.
    QTest::qWait(3 * int(db::TableWatch::kDefaultWindow.count()));
    ASSERT_TRUE(f.settled());
    EXPECT_EQ(loads, 0);
}

namespace client_page_writes {

// A day field of the client page that starts at today, and the save that stores its day.
struct DayField {
    // Also the source of the test's name, by way of its letters and digits.
    const char* name;
    // Shows the field's tab once the page has loaded; the tab, or null.
    std::function<QWidget*(PageFixture&)> open;
    // The object name of the DateField in the tab that open returns.
    const char* field;
    // Saves the form as the user does (the n-th time) and returns the day stored.
    std::function<std::optional<QDate>(PageFixture&, QWidget* tab, int n)> save;
};

// The studio's `day` at `time` on the wall clock, wherever the machine is.
QDateTime studioTime(const QDate& day, const QTime& time)
{
    // The clock is set in UTC, so the local wall time is converted first. In a zone three hours
    // behind UTC, 23:59 on the 15th is already 02:59 on the 16th; setting the local time as if it
    // were UTC would put midnight at the wrong moment.
    return QDateTime(day, time, Qt::LocalTime).toUTC();
}

std::vector<DayField> dayFields()
{
    std::vector<DayField> cases;
    cases.push_back(DayField{
        "Fecha de Registrar pago",
        [](PageFixture& f) -> QWidget* { return f.openCurrentAccount(0); },
        "payDate",
        [](PageFixture& f, QWidget* tab, int n) -> std::optional<QDate> {
            // The amount tells the three saves apart: n = 0, 1 and 2 type 1, 2 and 3 pesos, stored
            // as -100, -200 and -300. A payment of an earlier save can therefore not be taken for
            // the present one.
            const Money amount(-100 * (n + 1));
            QTest::keyClicks(lineEdit(tab, "payAmount"), QString::number(n + 1));
            QTest::mouseClick(button(tab, "registerPayment"), Qt::LeftButton);
            std::optional<QDate> day;
            static_cast<void>(QTest::qWaitFor(
                [&] {
                    for (const LedgerEntryView& view : f.stored().entries)
                        if (view.entry.type == EntryType::payment && view.entry.amount == amount)
                            day = view.entry.occurredAt.toUTC().date();
                    return day.has_value();
                },
                10000));
            // Empty when nothing was stored in time; the test compares it with a day, so that
            // fails there.
            return day;
        }});
    cases.push_back(DayField{
        "Vigente desde de Asignar servicio",
        [](PageFixture& f) -> QWidget* {
            // One service for each of the three saves, created before the page is opened, so the
            // assignments can be told apart by their service.
            for (const char* code : {"bal", "sue", "iva"}) {
                ServiceCatalogService::NewService service;
                service.code = QString::fromLatin1(code);
                service.name = QStringLiteral("Servicio ") + service.code;
                runTask(f.providers->catalogue().service()->createService(service));
            }
            f.router.go(QStringLiteral("/clients/%1?tab=servicios").arg(f.client));
            QWidget* services = nullptr;
            static_cast<void>(QTest::qWaitFor(
                [&] { return (services = f.tab<QWidget>("servicesTab")) && f.page()->data(); }, 10000));
            return services;
        },
        "assignStartDate",
        [](PageFixture& f, QWidget* tab, int n) -> std::optional<QDate> {
            auto* combo = tab->findChild<QComboBox*>(QStringLiteral("serviceCombo"));
            combo->setCurrentIndex(n);
            // Read before the button is pressed, because the form's own save starts it again and
            // leaves nothing chosen.
            const qint64 serviceId = combo->currentData().toLongLong();
            QTest::mouseClick(button(tab, "assignButton"), Qt::LeftButton);
            std::optional<QDate> day;
            static_cast<void>(QTest::qWaitFor(
                [&] {
                    for (const ServiceAssignment& a :
                         runTask(f.providers->clients().service()->listAssignments(f.client)))
                        if (a.serviceId() == serviceId)
                            day = a.startDate().toUTC().date();
                    return day.has_value();
                },
                10000));
            return day;
        }});
    return cases;
}

void PrintTo(const DayField& c, std::ostream* out)
{
    *out << c.name;
}

class ClientPageMidnightTest : public ::testing::TestWithParam<DayField> {};

} // namespace client_page_writes

// A page left open across the studio's midnight: with no reload at all, a day field the user did not
// touch moves to the new day at midnight, in the same field, and what is then saved is stored on it
// (so is a save made before the field has shown it, as after the machine sleeps through midnight);
// a day the user chose stays through the next midnight and its reloads and is stored as chosen.
TEST_P(ClientPageMidnightTest, AnUntouchedDayFollowsTheStudiosDayAndAChosenOneStays)
{
    const DayField& c = GetParam();
    PageFixture f;
    const QDate evening(2024, 6, 15);
    // Half a second before midnight, and set before the tab is opened, so that the field starts
    // out with the 15th.
    f.clock->set(studioTime(evening, QTime(23, 59, 59, 500)));
    QWidget* tab = c.open(f);
    ASSERT_NE(tab, nullptr);
    const QPointer<DateField> field = tab->findChild<DateField*>(QString::fromLatin1(c.field));
    ASSERT_NE(field, nullptr);
    ASSERT_EQ(field->text(), QStringLiteral("15-06-2024"));

    const auto loads = f.countLoads();
    f.clock->set(studioTime(evening.addDays(1), QTime(0, 0, 1)));
    // Nothing but the clock has changed since the field was read. The load counter then proves
    // that the field moved by itself and was not filled in by a reload.
    EXPECT_TRUE(QTest::qWaitFor([&] { return field->text() == QStringLiteral("16-06-2024"); }, 5000));
    EXPECT_EQ(*loads, 0);
    EXPECT_EQ(tab->findChild<DateField*>(QString::fromLatin1(c.field)), field.data());
    EXPECT_EQ(c.save(f, tab, 0), std::optional<QDate>(QDate(2024, 6, 16)));

    // Saved before the field shows the day: the day stored is still the studio's.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.page()->data().has_value(); }, 10000));
    // The clock jumps two days ahead to the 18th and the save follows at once, without waiting for
    // the field. The field may still show an older day, yet the stored day must be the clock's at
    // the moment of saving.
    f.clock->set(studioTime(evening.addDays(3), QTime(8, 0)));
    EXPECT_EQ(c.save(f, tab, 1), std::optional<QDate>(QDate(2024, 6, 18)));

    ASSERT_TRUE(QTest::qWaitFor([&] { return f.page()->data().has_value(); }, 10000));
    // Typing a day marks it as the user's choice. The clock then passes another midnight and a
    // write elsewhere reloads the page, the two things that could put today's date, the 19th, back
    // in.
    typeInto(field, "dateFieldEdit", QStringLiteral("03-06-2024"));
    f.clock->set(studioTime(evening.addDays(4), QTime(0, 1)));
    const auto reloads = f.countLoads();
    f.writeElsewhere();
    ASSERT_TRUE(QTest::qWaitFor([&] { return *reloads > 0 && f.page()->data(); }, 10000));
    EXPECT_EQ(tab->findChild<DateField*>(QString::fromLatin1(c.field)), field.data());
    EXPECT_EQ(field->text(), QStringLiteral("03-06-2024"));
    // The third save stores the typed 3 June, even though the field followed the clock in the two
    // saves before.
    EXPECT_EQ(c.save(f, tab, 2), std::optional<QDate>(QDate(2024, 6, 3)));
}

INSTANTIATE_TEST_SUITE_P(DayFields, ClientPageMidnightTest, ::testing::ValuesIn(dayFields()),
                         caseName<DayField>);

namespace client_page_writes {

// The rows of the group card shown, by the secondary each stands for.
QHash<qint64, QWidget*> groupRows(PageFixture& f)
{
    // Each row carries its client's id as a property, so rows are matched by client and not by
    // position. The map is empty when no client page is shown.
    QHash<qint64, QWidget*> rows;
    if (ClientPage* page = f.page())
        for (QWidget* row : page->findChildren<QWidget*>(QStringLiteral("childRow")))
            rows.insert(row->property("clientId").toLongLong(), row);
    return rows;
}

QString rowName(QWidget* row)
{
    // The label cuts long names to its width, so the full text is compared and the result does not
    // depend on the window's size.
    return row->findChild<ElidedTextLabel*>(QStringLiteral("childName"))->fullText();
}

} // namespace client_page_writes

// A principal's group card across reloads: the card and the row of each secondary that stays are
// the same widgets (the keyboard stays on a row), a renamed secondary shows its new name, and a
// secondary linked elsewhere gets a row of its own.
TEST(ClientPageWritesTest, TheGroupCardChangesInPlaceWhenThePageReloads)
{
    PageFixture f;
    runTask(f.providers->clients().enableClientGroups().set(true));
    ClientGroupService& groups = *f.providers->clients().groupService();
    const qint64 first = f.createClient(QStringLiteral("Acosta Hijo SRL"));
    const qint64 second = f.createClient(QStringLiteral("Acosta Logística SA"));
    // The first argument is the secondary and the second is the principal. Both links are stored
    // before the page opens, so the card starts with two rows.
    runTask(groups.linkAsChild(first, f.client));
    runTask(groups.linkAsChild(second, f.client));
    f.router.go(QStringLiteral("/clients/%1").arg(f.client));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.tab<QWidget>("datosTab") && groupRows(f).size() == 2; }, 10000));
    const QPointer<QWidget> card = f.page()->findChild<QWidget*>(QStringLiteral("groupCard"));
    const QHash<qint64, QWidget*> before = groupRows(f);
    // The map holds plain pointers, which would not tell that a row was deleted. These turn null
    // in that case, and a new widget at the same address is not mistaken for the old row.
    const QPointer<QWidget> firstRow = before.value(first);
    const QPointer<QWidget> secondRow = before.value(second);
    QApplication::setActiveWindow(&f.window);
    // The focus widget is set just in an active window, so the test waits for the activation
    // before the focus is given and compared.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.window));
    auto* open = firstRow->findChild<QPushButton*>(QStringLiteral("openChild"));
    open->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), open);

    // Sets up the counter, makes the write and waits for a finished load, in that order; a counter
    // set up after the write could miss its load.
    const auto reloadAfter = [&](const std::function<void()>& write) {
        const auto loads = f.countLoads();
        write();
        return QTest::qWaitFor([&] { return *loads > 0 && f.page()->data(); }, 10000);
    };
    ASSERT_TRUE(reloadAfter([&] {
        // The name is changed in the table itself, as a write from outside the page. The other
        // secondary is untouched and its row has to keep its old name.
        runTask(f.providers->database().execute(QStringLiteral("UPDATE clients SET business_name = ? WHERE id = ?"),
                                                {QStringLiteral("Acosta Transporte SA"), second}));
    }));
    EXPECT_EQ(f.page()->findChild<QWidget*>(QStringLiteral("groupCard")), card.data());
    ASSERT_TRUE(firstRow && secondRow) << "a row of a secondary that stays was made again";
    EXPECT_EQ(groupRows(f).value(first), firstRow.data());
    EXPECT_EQ(groupRows(f).value(second), secondRow.data());
    EXPECT_EQ(rowName(secondRow), QStringLiteral("Acosta Transporte SA"));
    EXPECT_EQ(rowName(firstRow), QStringLiteral("Acosta Hijo SRL"));
    // A row that was rebuilt would have lost the focus, so this also shows that the button inside
    // the row was kept.
    EXPECT_EQ(QApplication::focusWidget(), open);

    // Creating the client is a commit of its own, and it is made before the counter starts; the
    // link is the write that has to bring the third row.
    const qint64 third = f.createClient(QStringLiteral("Acosta Agro SA"));
    ASSERT_TRUE(reloadAfter([&] { runTask(groups.linkAsChild(third, f.client)); }));
    const QHash<qint64, QWidget*> after = groupRows(f);
    ASSERT_EQ(after.size(), 3);
    EXPECT_EQ(after.value(first), firstRow.data());
    EXPECT_EQ(after.value(second), secondRow.data());
    EXPECT_EQ(rowName(after.value(third)), QStringLiteral("Acosta Agro SA"));
    // The chip counts the secondaries, so it has to change from two to three although the card is
    // the same widget.
    EXPECT_EQ(f.page()->findChild<QLabel*>(QStringLiteral("groupChip"))->text(),
              QStringLiteral("Cuenta principal · 3 secundarias"));
    EXPECT_EQ(QApplication::focusWidget(), open);
}

namespace client_page_writes {

// The tiles of the Servicios tab shown, by assignment.
QHash<qint64, QWidget*> assignmentTiles(PageFixture& f)
{
    // Keyed by the assignment's id, which each tile carries as a property. Tiles of ended
    // assignments are found as well, and the end of the test relies on that.
    QHash<qint64, QWidget*> tiles;
    if (ClientPage* page = f.page())
        for (QWidget* tile : page->findChildren<QWidget*>(QStringLiteral("assignmentTile")))
            tiles.insert(tile->property("assignmentId").toLongLong(), tile);
    return tiles;
}

QString tileSubtitle(QWidget* tile)
{
    return tile->findChild<QLabel*>(QStringLiteral("tileSubtitle"))->text();
}

} // namespace client_page_writes

// The Servicios tiles across reloads: a tile whose assignment stays is the same widget (the
// keyboard stays on its button), an assignment changed elsewhere shows the change, and one ended
// elsewhere moves under the ended ones.
TEST(ClientPageWritesTest, TheServiceTilesChangeInPlaceWhenThePageReloads)
{
    PageFixture f;
    // Two assignments are stored before the page opens: one that stays as it is and holds the
    // focus, and a second one that is changed and then ended.
    const qint64 monthly = f.monthlyAssignment();
    ServiceCatalogService::NewService service;
    service.code = QStringLiteral("bal");
    service.name = QStringLiteral("Balance anual");
    const qint64 balance = runTask(f.providers->catalogue().service()->createService(service));
    AssignServiceInput input;
    input.clientId = f.client;
    input.serviceId = balance;
    input.startDate = QStringLiteral("2024-02-01");
    const qint64 yearly = runTask(f.providers->clients().service()->assignService(input));
    f.router.go(QStringLiteral("/clients/%1?tab=servicios").arg(f.client));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.tab<QWidget>("servicesTab") && assignmentTiles(f).size() == 2; },
                                10000));
    const QPointer<QWidget> monthlyTile = assignmentTiles(f).value(monthly);
    const QPointer<QWidget> yearlyTile = assignmentTiles(f).value(yearly);
    QApplication::setActiveWindow(&f.window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.window));
    // The focus is put on the tile that is not going to change, so losing it would mean that the
    // reload rebuilt more than it had to.
    auto* edit = monthlyTile->findChild<QToolButton*>(QStringLiteral("editAssignment"));
    edit->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), edit);

    const auto reloadAfter = [&](const std::function<void()>& write) {
        const auto loads = f.countLoads();
        write();
        return QTest::qWaitFor([&] { return *loads > 0 && f.page()->data(); }, 10000);
    };
    ASSERT_TRUE(reloadAfter([&] {
        // The service and the start date are passed again with the values they already had; the
        // price of 250000 cents and its reason are what is new.
        AssignmentUpdateInput change;
        change.assignmentId = yearly;
        change.clientId = f.client;
        change.serviceId = balance;
        change.startDate = QStringLiteral("2024-02-01");
        change.overrideAmountCents = 250000;
        change.overrideReason = QStringLiteral("Acordado en la reunión");
        runTask(f.providers->clients().service()->updateAssignment(change));
    }));
    ASSERT_TRUE(monthlyTile && yearlyTile) << "a tile of an assignment that stays was made again";
    EXPECT_EQ(assignmentTiles(f).value(monthly), monthlyTile.data());
    EXPECT_EQ(assignmentTiles(f).value(yearly), yearlyTile.data());
    // The stored 2024-02-01 is shown as day-month-year, followed by the price, with the reason on
    // a line of its own.
    EXPECT_EQ(tileSubtitle(yearlyTile), QStringLiteral("01-02-2024 · Precio personalizado: ") + formatPesos(Money(250000))
                                            + QStringLiteral("\nAcordado en la reunión"));
    EXPECT_EQ(QApplication::focusWidget(), edit);

    ASSERT_TRUE(reloadAfter(
        [&] { runTask(f.providers->clients().service()->endAssignment(yearly, QStringLiteral("2024-06-10"))); }));
    EXPECT_EQ(assignmentTiles(f).value(monthly), monthlyTile.data());
    // Looked up anew and not compared with the earlier tile: what matters here is that the
    // assignment has a tile, that it lies in the ended section and that it offers to reactivate.
    QWidget* ended = assignmentTiles(f).value(yearly);
    ASSERT_NE(ended, nullptr);
    EXPECT_TRUE(f.page()->findChild<QWidget*>(QStringLiteral("endedSection"))->isAncestorOf(ended));
    EXPECT_NE(ended->findChild<QPushButton*>(QStringLiteral("reactivateAssignment")), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), edit);
}
