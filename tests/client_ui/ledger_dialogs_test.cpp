/*
 * Exercises the client account screens against the ledger a LedgerTabFixture holds: spreading a
 * payment over fees, reverting an entry and undoing it, and the statement's running balance. Each
 * dialog or tab test seeds what it needs, acts through typed keys, mouse clicks or menu items, and
 * then compares the widgets' wording with what is expected. Where a write is sent, the test waits
 * for a signal or a condition and reads the ledger again, so screen and stored state are checked
 * separately. Ledger amounts are whole cents, while the input fields hold pesos, so 30000 appears
 * as "300,00".
 */
#include "ledger_tab_fixture.h"

#include "client/presentation/cascade_revert_confirm_dialog.h"
#include "client/presentation/payment_imputation_dialog.h"
#include "client/presentation/statement_view.h"
#include "design_system/feedback/snack_bar.h"
#include "support/run_task.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;

namespace {

// Reads the client's whole ledger again on each call, so the result reflects writes made since any
// tab or dialog was opened. An id that is not in the ledger gives a default-constructed view
// rather than a failure, so a wrong id shows up later as a mismatch in the caller's expectation.
LedgerEntryView viewOf(LedgerTabFixture& f, qint64 id)
{
    for (const LedgerEntryView& view : runTask(f.ledger().getClientLedger(f.clientId())).entries)
        if (view.entry.id == id)
            return view;
    return {};
}

// Keeps the order of the ids given. The tests rely on that, because amountField(i) and
// feeDetailText(i) are then addressed by the position of the fee in this list.
QList<LedgerEntryView> viewsOf(LedgerTabFixture& f, const QList<qint64>& ids)
{
    QList<LedgerEntryView> views;
    for (qint64 id : ids)
        views << viewOf(f, id);
    return views;
}

// The count must not exceed the number of fees offered: amountField gives null past the last row,
// and the pointer is used here unchecked.
QStringList fieldTexts(PaymentImputationDialog& dialog, int count)
{
    QStringList texts;
    for (int i = 0; i < count; ++i)
        texts << dialog.amountField(i)->text();
    return texts;
}

void setField(QLineEdit* field, const QString& text)
{
    // Selecting everything first makes the typed keys replace the old amount instead of being
    // added to it. The text goes in as key events, so whatever filters typing in the field takes
    // part, which setText would bypass.
    field->selectAll();
    QTest::keyClicks(field, text);
    // Typing an empty string sends no keys and would leave the selected amount in place, so
    // emptying the field needs an explicit clear.
    if (text.isEmpty())
        field->clear();
}

// Every imputation of the client as "fee:cents".
QStringList imputations(LedgerTabFixture& f)
{
    QStringList rows;
    // The figure is the fee's total over all payments, not one row per payment: a fee that got
    // 4000 from one payment and 6000 from another gives a single "id:10000". Fees with nothing
    // applied are left out, so an empty list means that no money is imputed at all.
    for (const LedgerEntryView& view : runTask(f.ledger().getClientLedger(f.clientId())).entries)
        if (view.entry.type == EntryType::feeAccrual && view.appliedToFee && view.appliedToFee->cents() > 0)
            rows << QStringLiteral("%1:%2").arg(view.entry.id).arg(view.appliedToFee->cents());
    return rows;
}

// Counts the writes the dialog sends.
PaymentImputationDialog::ApplyFn applyThrough(LedgerTabFixture& f, qint64 paymentId, int* calls)
{
    // The lambda keeps a plain pointer to the ledger and to the caller's counter, so the fixture
    // and the counter must both outlive the dialog that holds the function.
    LedgerService* ledger = &f.ledger();
    return [ledger, paymentId, calls](QList<FeeImputation> imputations) {
        // Counted before the ledger answers, so a write that the ledger refuses counts as well. A
        // count of zero therefore proves that the dialog stopped the input by itself.
        ++*calls;
        return ledger->applyPayments(paymentId, std::move(imputations));
    };
}

QString snackBarText(QWidget* widget)
{
    // With no snack bar showing, the result is an empty string, which lets a test poll this
    // function until a message appears.
    SnackBar* current = SnackBarHost::of(widget)->current();
    return current ? current->request().message : QString();
}

} // namespace

// Follows one dialog through two refusals made before sending and then one accepted write, so it
// also shows that an earlier error does not block a later valid attempt.
TEST(PaymentImputationDialogTest, SpreadsThePaymentOverTheOldestFeesAndChecksTheTotal)
{
    LedgerTabFixture f;
    const qint64 a = f.fee(30000, QStringLiteral("2024-01-01"), QStringLiteral("Enero"));
    const qint64 b = f.fee(40000, QStringLiteral("2024-02-01"), QStringLiteral("Febrero"));
    const qint64 c = f.fee(10000, QStringLiteral("2024-03-01"), QStringLiteral("Marzo"));
    const qint64 pay = f.payment(50000, QStringLiteral("2024-03-05"));
    int calls = 0;
    PaymentImputationDialog dialog(viewOf(f, pay), viewsOf(f, {a, b, c}), {}, applyThrough(f, pay, &calls));
    // The 50000 payment is used up from the oldest fee on: the first takes its full 30000, the
    // second gets the 20000 left of its 40000, and the third gets nothing.
    EXPECT_EQ(fieldTexts(dialog, 3),
              (QStringList{QStringLiteral("300,00"), QStringLiteral("200,00"), QStringLiteral("0,00")}));
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("imputationCaption"))->text(),
              QStringLiteral("3 fees pendientes"));
    // The field beside the amount on screen reads the same way; the period is the month's name.
    EXPECT_EQ(dialog.findChildren<QLabel*>(QStringLiteral("imputationFeeDetail")).first()->text(),
              QStringLiteral("01-01-2024 · período enero de 2024 · pendiente ") + formatPesos(Money(30000)));

    // One cent over what is left of the payment: refused before anything is sent.
    setField(dialog.amountField(2), QStringLiteral("0.01"));
    // The untouched suggestions count too: 30000 + 20000 + 1 = 50001 against 50000 available. The
    // dot in "0.01" is read as a decimal mark here.
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("imputationApply")), Qt::LeftButton);
    EXPECT_EQ(dialog.errorText(), QStringLiteral("La suma (") + formatPesos(Money(50001)) +
                                      QStringLiteral(") supera el saldo disponible del pago (") +
                                      formatPesos(Money(50000)) + QStringLiteral(")."));
    EXPECT_EQ(calls, 0);

    // A field that reads as no amount is marked and nothing is sent.
    setField(dialog.amountField(2), QStringLiteral("0,005"));
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("imputationApply")), Qt::LeftButton);
    EXPECT_EQ(dialog.errorText(), QStringLiteral("El monto admite hasta dos decimales."));
    EXPECT_TRUE(dialog.amountField(2)->property("brivantError").toBool());
    EXPECT_EQ(calls, 0);

    // Within the payment, with a skipped (cleared) field and the Argentine decimal comma.
    setField(dialog.amountField(0), QStringLiteral("300,00"));
    setField(dialog.amountField(1), QString());
    setField(dialog.amountField(2), QStringLiteral("100"));
    // The spy has to exist before the click, and wait() needs a signal that arrives while it is
    // waiting. That works because the dialog finishes from the event loop, once the write has come
    // back, and not inside the click.
    QSignalSpy finished(&dialog, &QDialog::finished);
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("imputationApply")), Qt::LeftButton);
    // Checked before waiting for the result: the mark left by the refused "0,005" is already gone
    // while the write is still under way.
    EXPECT_FALSE(dialog.amountField(2)->property("brivantError").toBool());
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(calls, 1) << "every imputation in one write";
    // The second fee has no row at all, since its field was empty when the amounts were sent.
    EXPECT_EQ(imputations(f), (QStringList{QStringLiteral("%1:30000").arg(a), QStringLiteral("%1:10000").arg(c)}));
}

// Covers a refusal that comes from the ledger and not from the dialog's own checks: the amounts
// were valid for the account as the dialog knew it, but the account has changed since.
TEST(PaymentImputationDialogTest, ARefusalNamesTheFeeShowsWhatIsPendingNowAndRecordsNothing)
{
    LedgerTabFixture f;
    const qint64 a = f.fee(30000, QStringLiteral("2024-01-01"));
    const qint64 b = f.fee(10000, QStringLiteral("2024-02-01"));
    const qint64 pay = f.payment(50000, QStringLiteral("2024-03-05"));
    const qint64 other = f.payment(4000, QStringLiteral("2024-03-06"));
    int calls = 0;
    int reads = 0;
    LedgerService* ledger = &f.ledger();
    const qint64 client = f.clientId();
    // The last argument is how the dialog reads the account again after a refusal. It counts its
    // calls so the test can tell that one refusal causes one reading.
    PaymentImputationDialog dialog(viewOf(f, pay), viewsOf(f, {a, b}), {}, applyThrough(f, pay, &calls),
                                   [ledger, client, &reads] {
                                       ++reads;
                                       return ledger->getClientLedger(client);
                                   });
    // Another write takes part of the second fee after the dialog opened.
    runTask(f.ledger().applyPayment(4000, b, other));

    // More than the second fee owes now: the ledger refuses it, and the first is not recorded either.
    setField(dialog.amountField(1), QStringLiteral("100"));
    auto* apply = dialog.findChild<QPushButton*>(QStringLiteral("imputationApply"));
    QTest::mouseClick(apply, Qt::LeftButton);
    // While the write is under way the button is off and reworded, which keeps a second click from
    // sending the same imputations twice. Its being enabled again is what the test then waits for
    // as the sign that the refusal has been handled.
    EXPECT_FALSE(apply->isEnabled());
    EXPECT_EQ(apply->text(), QStringLiteral("Aplicando…"));
    ASSERT_TRUE(waitUntil([&] { return apply->isEnabled(); }));
    EXPECT_EQ(dialog.errorText(), QStringLiteral("El monto para el fee del período febrero de 2024 supera lo que queda "
                                                 "pendiente (") +
                                      formatPesos(Money(6000)) +
                                      QStringLiteral("). Bajalo y volvé a aplicar; no se imputó nada."));
    // The mark belongs to the refused fee alone. The first field stays unmarked although its
    // amount was rolled back in the same write.
    EXPECT_TRUE(dialog.amountField(1)->property("brivantError").toBool());
    EXPECT_FALSE(dialog.amountField(0)->property("brivantError").toBool());
    // The cursor is back in the refused amount (the click on "Aplicar" had taken it).
    EXPECT_EQ(dialog.focusWidget(), dialog.amountField(1));
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(dialog.feeDetailText(1),
              QStringLiteral("01-02-2024 · período febrero de 2024 · pendiente ") + formatPesos(Money(6000)));
    EXPECT_EQ(dialog.feeDetailText(0),
              QStringLiteral("01-01-2024 · período enero de 2024 · pendiente ") + formatPesos(Money(30000)));
    EXPECT_EQ(fieldTexts(dialog, 2), (QStringList{QStringLiteral("300,00"), QStringLiteral("100")}))
        << "the fields stay as the user left them";
    EXPECT_TRUE(dialog.sawChangedAccount());
    // The 4000 from the other payment is all that is stored. The 30000 for the first fee was valid
    // but went in the same write, so it was dropped along with the refused amount.
    EXPECT_EQ(imputations(f), QStringList{QStringLiteral("%1:4000").arg(b)});

    // 60 pesos is exactly the 6000 still owed, so with the earlier 4000 the second fee ends at
    // 10000, fully covered.
    setField(dialog.amountField(1), QStringLiteral("60"));
    QSignalSpy finished(&dialog, &QDialog::finished);
    QTest::mouseClick(apply, Qt::LeftButton);
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // One refused write and one accepted write; the counter goes up for both.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(imputations(f), (QStringList{QStringLiteral("%1:30000").arg(a), QStringLiteral("%1:10000").arg(b)}));
}

// A fee can drop out of the offer in two ways, by soft deletion and by reversal, and both are set
// up here. With nothing left to offer, a message takes the place of the dialog.
TEST(PaymentImputationDialogTest, TheTabOffersOnlyLiveUnrevertedFees)
{
    LedgerTabFixture f;
    const qint64 deleted = f.fee(20000, QStringLiteral("2024-01-01"));
    runTask(f.ledgerStore().softDelete(f.database(), deleted, f.clock().nowUtc()));
    const qint64 reverted = f.fee(20000, QStringLiteral("2024-01-02"));
    runTask(f.ledger().revertEntry(reverted, QStringLiteral("error")));
    const qint64 pay = f.payment(10000, QStringLiteral("2024-03-05"));
    auto tab = f.openTab();
    tab->findChild<QTabBar*>(QStringLiteral("ledgerSubTabs"))->setCurrentIndex(2);
    ASSERT_TRUE(clickImputar(*tab, pay));
    // Waiting for the message comes first, because the click is answered later from the event
    // loop. Looking for the dialog straight away would find none whether or not one was about to
    // open.
    ASSERT_TRUE(waitUntil([&] { return !snackBarText(tab.get()).isEmpty(); }));
    EXPECT_EQ(snackBarText(tab.get()), QStringLiteral("No hay fees pendientes para imputar."));
    EXPECT_EQ(openDialog<PaymentImputationDialog>(tab.get()), nullptr);

    // With a live fee the dialog offers that one alone, and its "Aplicar" reloads the tab.
    const qint64 live = f.fee(8000, QStringLiteral("2024-02-01"));
    // The new fee was written straight to the ledger, so the tab is reloaded before its action is
    // used again.
    ASSERT_TRUE(reloadAndWait(*tab));
    ASSERT_TRUE(clickImputar(*tab, pay));
    PaymentImputationDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = openDialog<PaymentImputationDialog>(tab.get())) != nullptr; }));
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("imputationCaption"))->text(),
              QStringLiteral("1 fee pendiente"));
    // The suggestion is capped by what the fee owes: 8000 of the 10000 payment, which leaves the
    // 2000 unapplied that is checked at the end.
    EXPECT_EQ(dialog->amountField(0)->text(), QStringLiteral("80,00"));
    EXPECT_EQ(dialog->amountField(1), nullptr);
    // Created after the explicit reload has ended, so the signal waited for below is the one
    // caused by applying the dialog.
    QSignalSpy loaded(tab.get(), &CurrentAccountTab::loaded);
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("imputationApply")), Qt::LeftButton);
    ASSERT_TRUE(loaded.wait(30000));
    EXPECT_EQ(imputations(f), QStringList{QStringLiteral("%1:8000").arg(live)});
    EXPECT_EQ(viewOf(f, pay).unapplied, std::optional<Money>(Money(2000)));
}

// The tab's copy of the account may be stale when the action is used. The dialog must start from a
// new reading, or it would suggest more than the fee still owes.
TEST(PaymentImputationDialogTest, TheTabOpensTheDialogOnTheAccountAsItIsNow)
{
    LedgerTabFixture f;
    const qint64 fee = f.fee(20000, QStringLiteral("2024-01-01"));
    const qint64 pay = f.payment(30000, QStringLiteral("2024-03-05"));
    const qint64 other = f.payment(5000, QStringLiteral("2024-03-06"));
    auto tab = f.openTab();
    tab->findChild<QTabBar*>(QStringLiteral("ledgerSubTabs"))->setCurrentIndex(2);
    // Written after the tab read the account; the tab has not read it again.
    runTask(f.ledger().applyPayment(5000, fee, other));
    ASSERT_TRUE(clickImputar(*tab, pay));
    PaymentImputationDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = openDialog<PaymentImputationDialog>(tab.get())) != nullptr; }));
    // The fee of 20000 has already received 5000, so 15000 is suggested. A dialog built from the
    // tab's older data would show 200,00.
    EXPECT_EQ(dialog->amountField(0)->text(), QStringLiteral("150,00"));
    EXPECT_EQ(dialog->feeDetailText(0),
              QStringLiteral("01-01-2024 · período enero de 2024 · pendiente ") + formatPesos(Money(15000)));
    // The available amount is still the full 30000, because the 5000 came out of the other
    // payment.
    EXPECT_EQ(dialog->summaryText(),
              QStringLiteral("Pago: ") + formatPesos(Money(30000)) + QStringLiteral(" · Disponible: ") +
                  formatPesos(Money(30000)));
}

TEST(CascadeRevertConfirmDialogTest, WordsTheCascadeAndReturnsTheTrimmedReason)
{
    struct Case {
        EntryType type;
        int count;
        QString intro;
        int bullets;
        QString more;
        QString effect;
    };
    // The cases cover singular and plural wording, both entry types and the cap on the list: of 12
    // imputations 10 are listed and the remaining 2 are summed up in one line. An empty "more"
    // text stands for that line not being there.
    const QList<Case> cases{
        {EntryType::payment, 1, QStringLiteral("Este pago tiene 1 imputación que se va a quitar:"), 1, QString(),
         QStringLiteral("Los honorarios vuelven a quedar pendientes.")},
        {EntryType::feeAccrual, 2, QStringLiteral("Este honorario tiene 2 imputaciones que se van a quitar:"), 2,
         QString(), QStringLiteral("Los pagos recuperan saldo disponible.")},
        {EntryType::payment, 12, QStringLiteral("Este pago tiene 12 imputaciones que se van a quitar:"), 10,
         QStringLiteral("... y 2 más"), QStringLiteral("Los honorarios vuelven a quedar pendientes.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.intro.toStdString());
        LedgerEntry entry;
        entry.type = c.type;
        // Payments carry a negative amount in the ledger, yet the title is expected to show the
        // positive figure for both types.
        entry.amount = Money(c.type == EntryType::payment ? -150000 : 150000);
        RevertCascadePreview preview;
        for (int i = 0; i < c.count; ++i)
            preview.applications << ApplicationDescriptor{Money(1000 + i), QStringLiteral("Fee %1").arg(i)};
        CascadeRevertConfirmDialog dialog(entry, preview);
        const QString kind = c.type == EntryType::payment ? QStringLiteral("pago") : QStringLiteral("honorario");
        EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("cascadeTitle"))->text(),
                  QStringLiteral("Anular ") + kind + QLatin1Char(' ') + formatPesos(Money(150000)));
        EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("cascadeIntro"))->text(), c.intro);
        const auto bullets = dialog.findChildren<QLabel*>(QStringLiteral("cascadeApplication"));
        // An ASSERT and not an EXPECT, since the next line reads the first element and must not
        // run on an empty list.
        ASSERT_EQ(bullets.size(), c.bullets);
        EXPECT_EQ(bullets[0]->text(), QStringLiteral("• Fee 0 — ") + formatPesos(Money(1000)));
        auto* more = dialog.findChild<QLabel*>(QStringLiteral("cascadeMore"));
        EXPECT_EQ(more ? more->text() : QString(), c.more);
        EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("cascadeEffect"))->text(), c.effect);

        auto* reason = dialog.findChild<QPlainTextEdit*>(QStringLiteral("motivo_field"));
        auto* confirm = dialog.findChild<QPushButton*>(QStringLiteral("anular_button"));
        EXPECT_FALSE(confirm->isEnabled());
        // Spaces alone do not count as a reason, so the button must stay off.
        QTest::keyClicks(reason, QStringLiteral("   "));
        EXPECT_FALSE(confirm->isEnabled());
        // Typed after the three spaces already there, so the field holds blanks on both sides of
        // the text and reason() must strip both ends.
        QTest::keyClicks(reason, QStringLiteral("mal imputado  "));
        EXPECT_TRUE(confirm->isEnabled());
        EXPECT_EQ(dialog.reason(), QStringLiteral("mal imputado"));
        reason->clear();
        EXPECT_FALSE(confirm->isEnabled());
    }
}

// Runs the whole cycle on a fee of 100000 fully covered by a payment: reverting frees the fee, and
// undoing brings the payment back without its imputation.
TEST(CurrentAccountTabRevertTest, RevertsThroughTheCascadeDialogAndUndoes)
{
    LedgerTabFixture f;
    const qint64 fee = f.fee(100000, QStringLiteral("2024-01-01"), QStringLiteral("Enero"));
    const qint64 pay = f.payment(100000, QStringLiteral("2024-01-10"));
    runTask(f.ledger().applyPayment(100000, fee, pay));
    auto tab = f.openTab();
    tab->findChild<QTabBar*>(QStringLiteral("ledgerSubTabs"))->setCurrentIndex(0);
    QMenu* menu = openRowMenu(*tab, pay);
    EXPECT_EQ(menuItems(menu), (QStringList{QStringLiteral("Editar"), QStringLiteral("Anular")}));
    ASSERT_TRUE(triggerMenuItem(menu, QStringLiteral("Anular")));
    CascadeRevertConfirmDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = openDialog<CascadeRevertConfirmDialog>(tab.get())) != nullptr; }));
    // The tab's actions stay off while the reversal is asked and sent.
    EXPECT_TRUE(tab->isBusy());
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("cascadeIntro"))->text(),
              QStringLiteral("Este pago tiene 1 imputación que se va a quitar:"));
    QTest::keyClicks(dialog->findChild<QPlainTextEdit*>(QStringLiteral("motivo_field")), QStringLiteral(" duplicado "));
    QSignalSpy loaded(tab.get(), &CurrentAccountTab::loaded);
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("anular_button")), Qt::LeftButton);
    ASSERT_TRUE(loaded.wait(30000));
    EXPECT_TRUE(viewOf(f, pay).isReverted);
    // Reverting the payment also took away its imputation, so the fee owes its full 100000 again
    // and the balance line rises from zero to the same figure.
    EXPECT_EQ(viewOf(f, fee).outstanding, std::optional<Money>(Money(100000)));
    EXPECT_EQ(tab->findChild<QLabel*>(QStringLiteral("balanceLine"))->text(),
              QStringLiteral("Saldo: ") + formatPesos(Money(100000)));
    // The reversal is an entry of its own with its own id. It is looked up in the data the tab has
    // loaded, because openRowMenu needs a row that the tab knows.
    qint64 reversalId = 0;
    for (const LedgerEntryView& view : tab->ledger().entries)
        if (view.entry.type == EntryType::reversal) {
            reversalId = view.entry.id;
            EXPECT_TRUE(view.entry.description.contains(QStringLiteral("duplicado")));
        }
    ASSERT_NE(reversalId, 0);

    // The undo, from the reverted payment's row once the history is shown.
    runTask(f.showCtaCte().set(true));
    // Lets the tab handle the changed setting before its rows are looked up.
    QCoreApplication::processEvents();
    QMenu* ofReversal = openRowMenu(*tab, reversalId);
    EXPECT_EQ(menuItems(ofReversal), QStringList{QStringLiteral("Revertir anulación")});
    ASSERT_NE(ofReversal, nullptr);
    // Closes this menu before the next row's menu is opened. The reversal and the reverted payment
    // offer the same single action, and the test goes on from the payment.
    ofReversal->hide();
    QMenu* reverted = openRowMenu(*tab, pay);
    EXPECT_EQ(menuItems(reverted), QStringList{QStringLiteral("Revertir anulación")});
    ASSERT_TRUE(triggerMenuItem(reverted, QStringLiteral("Revertir anulación")));
    QDialog* confirm = nullptr;
    ASSERT_TRUE((confirm = waitForDialog(tab.get(), QStringLiteral("unrevertConfirmDialog"))) != nullptr);
    QTest::mouseClick(confirm->findChild<QPushButton*>(QStringLiteral("confirmAccept")), Qt::LeftButton);
    // The spy from the first reload is reused: wait() needs a further signal, so the earlier one
    // cannot satisfy it.
    ASSERT_TRUE(loaded.wait(30000));
    EXPECT_FALSE(viewOf(f, pay).isReverted);
    // The removed imputation stays removed.
    EXPECT_EQ(viewOf(f, pay).unapplied, std::optional<Money>(Money(100000)));
    // The balance is back to zero although nothing is imputed: it nets the 100000 fee against the
    // 100000 payment, whether or not one is applied to the other.
    EXPECT_EQ(tab->findChild<QLabel*>(QStringLiteral("balanceLine"))->text(),
              QStringLiteral("Saldo: ") + formatPesos(Money(0)));
}

// With no imputations to remove there is no cascade to list, so the same menu action goes through
// two plain dialogs: first a confirmation, then a reason.
TEST(CurrentAccountTabRevertTest, WithoutImputationsAsksConfirmationThenReason)
{
    LedgerTabFixture f;
    const qint64 fee = f.fee(5000, QStringLiteral("2024-01-01"));
    auto tab = f.openTab();
    ASSERT_TRUE(triggerMenuItem(openRowMenu(*tab, fee), QStringLiteral("Anular")));
    QDialog* confirm = nullptr;
    ASSERT_TRUE((confirm = waitForDialog(tab.get(), QStringLiteral("revertConfirmDialog"))) != nullptr);
    QTest::mouseClick(confirm->findChild<QPushButton*>(QStringLiteral("confirmAccept")), Qt::LeftButton);
    QDialog* ask = nullptr;
    ASSERT_TRUE((ask = waitForDialog(tab.get(), QStringLiteral("revertReasonDialog"))) != nullptr);
    // Both dialogs call their accept button "confirmAccept", so the search starts from the dialog
    // in question and not from the tab.
    auto* accept = ask->findChild<QPushButton*>(QStringLiteral("confirmAccept"));
    EXPECT_FALSE(accept->isEnabled());
    QTest::keyClicks(ask->findChild<QLineEdit*>(QStringLiteral("revertReason")), QStringLiteral("no correspondia"));
    EXPECT_TRUE(accept->isEnabled());
    QSignalSpy loaded(tab.get(), &CurrentAccountTab::loaded);
    QTest::mouseClick(accept, Qt::LeftButton);
    ASSERT_TRUE(loaded.wait(30000));
    EXPECT_TRUE(viewOf(f, fee).isReverted);
    // The tab becomes free again once the reload has finished, so its actions are not left
    // blocked.
    EXPECT_FALSE(tab->isBusy());
}

TEST(StatementViewTest, RunningBalanceSkipsReversedPairsAndFollowsTheSwitch)
{
    LedgerTabFixture f;
    const qint64 fee = f.fee(100000, QStringLiteral("2024-01-01"));
    const qint64 pay = f.payment(100000, QStringLiteral("2024-01-05"));
    // The returned id is that of the new reversal entry, not of the payment. The second fee is
    // created afterwards on the payment's date, which sets up the same-day ordering checked
    // further down.
    const qint64 reversal = runTask(f.ledger().revertEntry(pay, QStringLiteral("rebotado")));
    const qint64 second = f.fee(2500, QStringLiteral("2024-01-05"));
    const LedgerView ledger = runTask(f.ledger().getClientLedger(f.clientId()));

    // Gives the cells in the order type, description, debit, credit, balance, which is what the
    // indexes 0 to 4 below refer to. An entry without a row yields "-" in every cell, so a hidden
    // entry can be told apart from a shown one whose cell is blank.
    const auto cellsFor = [](StatementView& view, qint64 id) {
        QStringList cells;
        const int row = view.model()->rowOf(id);
        for (int column : {StatementModel::typeColumn, StatementModel::descriptionColumn, StatementModel::debitColumn,
                           StatementModel::creditColumn, StatementModel::balanceColumn})
            cells << (row < 0 ? QStringLiteral("-")
                              : view.model()->index(row, column).data(Qt::DisplayRole).toString());
        return cells;
    };

    // The third argument decides whether reverted entries and their reversals get rows. The
    // balance is the same either way: 100000 + 2500 = 102500, as the payment and its reversal
    // cancel out.
    StatementView hidden(ledger, {}, false, {});
    EXPECT_EQ(hidden.findChild<QLabel*>(QStringLiteral("statementBalanceLabel"))->text(),
              QStringLiteral("Saldo deudor"));
    EXPECT_EQ(hidden.findChild<QLabel*>(QStringLiteral("statementBalanceAmount"))->text(),
              formatPesos(Money(102500)));
    EXPECT_EQ(cellsFor(hidden, fee), (QStringList{QStringLiteral("Devengamiento"), QStringLiteral("Honorario"),
                                                  formatPesos(Money(100000)), QString(), formatPesos(Money(100000))}));
    EXPECT_EQ(cellsFor(hidden, pay)[0], QStringLiteral("-"));
    EXPECT_EQ(cellsFor(hidden, reversal)[0], QStringLiteral("-"));
    EXPECT_EQ(cellsFor(hidden, second).last(), formatPesos(Money(102500)));

    StatementView shown(ledger, {}, true, {});
    // A reverted payment keeps its amount in the credit column but has a blank balance, as it
    // takes no part in the running total. Its reversal shows the same amount on the debit side,
    // also without a balance.
    EXPECT_EQ(cellsFor(shown, pay), (QStringList{QStringLiteral("Pago"), QStringLiteral("Recibo #1 - Pago (anulado)"),
                                                 QString(), formatPesos(Money(100000)), QString()}));
    EXPECT_EQ(cellsFor(shown, reversal)[0], QStringLiteral("Anulación"));
    EXPECT_EQ(cellsFor(shown, reversal)[2], formatPesos(Money(100000)));
    EXPECT_EQ(cellsFor(shown, reversal)[4], QString());
    // Same day: the payment (lower id) before the second fee, whose balance is the card's.
    EXPECT_LT(shown.model()->rowOf(pay), shown.model()->rowOf(second));
    EXPECT_EQ(cellsFor(shown, second).last(), formatPesos(Money(102500)));

    StatementView empty(LedgerView{}, {}, false, {});
    // isHidden() asks about the widget's own flag, so it works although the view is never put on
    // screen. For the same reason the check below uses isVisibleTo(), since isVisible() would be
    // false for every child of an unshown view.
    EXPECT_FALSE(empty.findChild<QLabel*>(QStringLiteral("statementEmpty"))->isHidden());
    EXPECT_TRUE(empty.table()->isHidden());
    EXPECT_FALSE(hidden.findChild<QLabel*>(QStringLiteral("statementEmpty"))->isVisibleTo(&hidden));
}

TEST(PaymentImputationDialogTest, ReadsTypedAmountsTheArgentineWayAndRefusesTheRest)
{
    LedgerTabFixture f;
    const qint64 a = f.fee(200000, QStringLiteral("2024-01-01"));
    const qint64 b = f.fee(200000, QStringLiteral("2024-02-01"));
    const qint64 pay = f.payment(400000, QStringLiteral("2024-03-05"));
    int calls = 0;
    const QString unreadable = QStringLiteral("Monto inválido: escribilo como 1.500,50.");
    const QString outOfRange = QStringLiteral("El monto no puede superar 999.999.999.999,99 $.");
    struct Case {
        const char* text;
        QString error;
    };
    // Two kinds of refusal: text that does not form an amount, such as an exponent or misplaced
    // dots, and plain digits whose value is above the limit. The long digit strings must be
    // reported as too large and not wrap round to some smaller amount.
    for (const Case& c : {Case{"abc", unreadable}, Case{"1e309", unreadable}, Case{"1.50.0", unreadable},
                          Case{"100000000000000000", outOfRange}, Case{"0110599520000001234567", outOfRange}}) {
        SCOPED_TRACE(c.text);
        // A new dialog for each case, so an error or mark from the previous text cannot make the
        // next one pass. The counter is shared, so the zero checked after the loop covers all of
        // them.
        PaymentImputationDialog dialog(viewOf(f, pay), viewsOf(f, {a, b}), {}, applyThrough(f, pay, &calls));
        // Pasted text skips the key filter; the reader still refuses it.
        dialog.amountField(1)->setText(QString::fromUtf8(c.text));
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("imputationApply")), Qt::LeftButton);
        EXPECT_EQ(dialog.errorText(), c.error);
        EXPECT_TRUE(dialog.amountField(1)->property("brivantError").toBool());
    }
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(imputations(f).isEmpty());

    PaymentImputationDialog dialog(viewOf(f, pay), viewsOf(f, {a, b}), {}, applyThrough(f, pay, &calls));
    // A dot followed by three digits separates thousands, so "1.500" is 150000 cents, unlike the
    // "0.01" of the first test. "1500,5" needs neither a separator nor a second decimal and gives
    // 150050.
    setField(dialog.amountField(0), QStringLiteral("1.500"));
    setField(dialog.amountField(1), QStringLiteral("1500,5"));
    QSignalSpy finished(&dialog, &QDialog::finished);
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("imputationApply")), Qt::LeftButton);
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_EQ(imputations(f), (QStringList{QStringLiteral("%1:150000").arg(a), QStringLiteral("%1:150050").arg(b)}));
}
