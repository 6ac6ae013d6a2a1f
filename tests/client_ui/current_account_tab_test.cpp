/*
 * Drives the current account tab through its real widgets and checks both what the user reads
 * there and what the ledger has stored. Most cases seed a LedgerTabFixture, open the tab, type and
 * click on widgets found by object name, then run the event loop until the loaded signal, a snack
 * bar or a polled condition shows the work is done. Stored payments are read back through the
 * ledger service, so a tab that merely displays the right thing does not pass. The sub-tab last
 * chosen outlives a tab, which is why some cases go back to the first one before they end.
 */
#include "ledger_tab_fixture.h"

#include "client/presentation/ledger_entry_text.h"
#include "design_system/feedback/snack_bar.h"
#include "shared/domain/own_user_text.h"
#include "support/unwritable_data_folder.h"
#include "shared/presentation/date_field.h"
#include "shared/domain/date_functions.h"
#include "support/page_limit.h"
#include "support/run_task.h"
#include "support/studio_time.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <ctime>

using namespace tallyra;
using namespace tallyra::test;

namespace {

// An empty string stands for no snack bar, so the same call serves to check that nothing was
// complained about and, polled, to wait for a refusal to be told.
QString snackBarText(QWidget* widget)
{
    SnackBar* current = SnackBarHost::of(widget)->current();
    return current ? current->request().message : QString();
}

QString balanceText(CurrentAccountTab& tab)
{
    return tab.findChild<QLabel*>(QStringLiteral("balanceLine"))->text();
}

// The captions come in tab order with their counts: index 0 is "Cta Cte", 1 "Devengamientos (n)"
// and 2 "Pagos (n)". The cases use these same positions with setCurrentIndex, so a change in the
// order of the sub-tabs reaches all of them.
QStringList subTabTexts(CurrentAccountTab& tab)
{
    auto* bar = tab.findChild<QTabBar*>(QStringLiteral("ledgerSubTabs"));
    QStringList texts;
    for (int i = 0; i < bar->count(); ++i)
        texts << bar->tabText(i);
    return texts;
}

// Asks the service for the ledger again on each call instead of looking at the tab. The order of
// the ledger is kept, and callers count on a payment just registered coming last.
QList<LedgerEntry> payments(LedgerTabFixture& f)
{
    QList<LedgerEntry> found;
    for (const LedgerEntryView& view : runTask(f.ledger().getClientLedger(f.clientId())).entries)
        if (view.entry.type == EntryType::payment)
            found << view.entry;
    return found;
}

// Leaves both fields holding exactly the given texts: keys are added to what a field already has,
// so each one is cleared first. Leaving the description out empties that field as well.
void fillPayment(CurrentAccountTab& tab, const QString& amount, const QString& description = {})
{
    auto* field = tab.findChild<QLineEdit*>(QStringLiteral("payAmount"));
    field->clear();
    // Key events take the path of a user's typing, including the textEdited signal, which setText
    // would not emit. An empty amount sends no keys and leaves the field blank.
    QTest::keyClicks(field, amount);
    auto* describe = tab.findChild<QLineEdit*>(QStringLiteral("payDescription"));
    describe->clear();
    QTest::keyClicks(describe, description);
}

QPushButton* registerButton(CurrentAccountTab& tab)
{
    return tab.findChild<QPushButton*>(QStringLiteral("registerPayment"));
}

} // namespace

TEST(CurrentAccountTabTest, RegisteringAPaymentUpdatesBalanceAndPagosOnce)
{
    LedgerTabFixture f;
    // The payment takes the studio's today: 10 May, its clock at 09:30 there.
    f.clock().set(test::atStudioTime(QDate(2024, 5, 10), QTime(9, 30)));
    // Amounts are whole cents: this fee is 100 pesos, and the balance starts from it.
    f.fee(10000, QStringLiteral("2024-05-01"));
    auto tab = f.openTab();
    EXPECT_EQ(balanceText(*tab), QStringLiteral("Saldo: ") + formatPesos(Money(10000)));
    EXPECT_EQ(subTabTexts(*tab),
              (QStringList{QStringLiteral("Cta Cte"), QStringLiteral("Devengamientos (1)"), QStringLiteral("Pagos (0)")}));

    // The spaces around the description are there to be trimmed; what gets stored below is the
    // bare word.
    fillPayment(*tab, QStringLiteral("12,35"), QStringLiteral("  transferencia  "));
    // The spy has to be listening before the click, or a quick reload could go by unseen. It is
    // used again for the second payment, since each wait looks for a new emission and not for
    // those already recorded.
    QSignalSpy loaded(tab.get(), &CurrentAccountTab::loaded);
    // A double click records one payment: the button is off while the call runs.
    QTest::mouseClick(registerButton(*tab), Qt::LeftButton);
    EXPECT_FALSE(registerButton(*tab)->isEnabled());
    QTest::mouseClick(registerButton(*tab), Qt::LeftButton);
    // Waiting runs the event loop, which lets the payment and the reload after it finish. Only
    // then do the stored entry, the balance and the counts agree.
    ASSERT_TRUE(loaded.wait(30000));

    const QList<LedgerEntry> stored = payments(f);
    ASSERT_EQ(stored.size(), 1);
    // A payment is stored as a negative amount in cents, so "12,35" becomes -1235 and the balance
    // is a plain sum: 10000 - 1235 = 8765.
    EXPECT_EQ(stored[0].amount, Money(-1235));
    EXPECT_EQ(stored[0].description, QStringLiteral("transferencia"));
    // The time of day is dropped: 09:30 at the studio is stored as midnight UTC of the studio's
    // date, which makes the entry a calendar day and not an instant.
    EXPECT_EQ(stored[0].occurredAt, QDateTime(QDate(2024, 5, 10), QTime(0, 0), QTimeZone::utc()));
    EXPECT_EQ(stored[0].receiptNumber, std::optional<qint64>(1));
    EXPECT_EQ(balanceText(*tab), QStringLiteral("Saldo: ") + formatPesos(Money(10000 - 1235)));
    EXPECT_EQ(subTabTexts(*tab)[2], QStringLiteral("Pagos (1)"));
    // After a success the amount is emptied and the button comes back, ready for another payment.
    // The refusal cases check the opposite for the text, which must stay.
    EXPECT_TRUE(tab->findChild<QLineEdit*>(QStringLiteral("payAmount"))->text().isEmpty());
    EXPECT_TRUE(registerButton(*tab)->isEnabled());
    EXPECT_TRUE(snackBarText(tab.get()).isEmpty());

    // A blank description is recorded as "Pago" with the next receipt number.
    fillPayment(*tab, QStringLiteral("1"), QStringLiteral("   "));
    QTest::mouseClick(registerButton(*tab), Qt::LeftButton);
    ASSERT_TRUE(loaded.wait(30000));
    const QList<LedgerEntry> both = payments(f);
    ASSERT_EQ(both.size(), 2);
    EXPECT_EQ(both[1].description, QStringLiteral("Pago"));
    EXPECT_EQ(both[1].receiptNumber, std::optional<qint64>(2));
    EXPECT_EQ(subTabTexts(*tab)[2], QStringLiteral("Pagos (2)"));
}

// A payment on a full disk: the service fails it whole (nothing of it is stored, the receipt
// number is not used up), the tab says so in the user's words with the data folder and what to do,
// keeps what was typed, and the same click goes through once there is room again.
TEST(CurrentAccountTabTest, APaymentOnAFullDiskIsRefusedWholeAndToldWithTheDataFolder)
{
    LedgerTabFixture f;
    // The tab dates the payment on the studio's day: the same day as the ones stored before it.
    f.clock().set(test::atStudioTime(QDate(2024, 5, 10), QTime(9, 30)));
    // No new pages are allowed, but pages already in the file may still have room, so some
    // payments can go in before one is refused. That is why the disk is filled in a loop.
    runTask(test::limitFreePages(f.database(), 0));
    const test::DisksWithoutRoom full;
    // The long note makes each row bigger, so the room left runs out well before the limit of 500
    // attempts.
    const QString note = QStringLiteral("Transferencia bancaria con número de operación ") + QString(60, QLatin1Char('7'));
    // Holds the exception past its catch block, so its text can be checked once the loop is over.
    // It also ends the loop, being null until a payment is refused.
    std::exception_ptr refusal;
    int stored = 0;
    for (; stored < 500 && !refusal; ++stored) {
        try {
            runTask(f.ledger().registerPayment(100, f.clientId(), note, QStringLiteral("2024-05-10")));
        } catch (...) {
            refusal = std::current_exception();
        }
    }
    // The loop's increment also runs after the attempt that failed. If the fifth payment is
    // refused, stored reaches 5 and goes back to 4, the number that really went in.
    --stored;
    ASSERT_TRUE(refusal) << "the disk never filled";
    EXPECT_EQ(payments(f).size(), stored) << "the refused payment left nothing";
    // The service's own error already carries the words for the user. The tab puts "No se pudo
    // registrar el pago." in front of them, as the full message below shows.
    EXPECT_TRUE(ownUserText(refusal).startsWith(QStringLiteral("No queda espacio libre"))) << exceptionText(refusal).toStdString();

    // The tab is opened with the disk already full: reading the ledger needs no new pages, so only
    // the payment fails.
    auto tab = f.openTab();
    fillPayment(*tab, QStringLiteral("12,35"), QStringLiteral("transferencia"));
    QTest::mouseClick(registerButton(*tab), Qt::LeftButton);
    // A refusal is awaited through its snack bar, because the loaded signal is what follows a
    // payment that went in. The condition is polled while events are processed.
    ASSERT_TRUE(QTest::qWaitFor([&tab] { return !snackBarText(tab.get()).isEmpty(); }, 30000));
    EXPECT_EQ(snackBarText(tab.get()),
              QStringLiteral("No se pudo registrar el pago. No queda espacio libre en el disco de la carpeta de datos "
                             "de Tallyra (%1), así que no se guardó nada. Liberá espacio en ese disco (vaciá la "
                             "papelera, borrá o mové archivos que no uses) y volvé a intentar.")
                  .arg(QDir::toNativeSeparators(f.dataFolder())));
    // The count has not moved since the disk filled, so the tab's attempt left no entry behind
    // either.
    EXPECT_EQ(payments(f).size(), stored);
    EXPECT_EQ(tab->findChild<QLineEdit*>(QStringLiteral("payAmount"))->text(), QStringLiteral("12,35"));
    EXPECT_TRUE(registerButton(*tab)->isEnabled());

    // Only the page limit changes here. The fields are not filled again, so the next click also
    // proves that the text kept after the refusal can still be sent.
    runTask(test::liftPageLimit(f.database()));
    QSignalSpy loaded(tab.get(), &CurrentAccountTab::loaded);
    QTest::mouseClick(registerButton(*tab), Qt::LeftButton);
    ASSERT_TRUE(loaded.wait(30000));
    const QList<LedgerEntry> after = payments(f);
    ASSERT_EQ(after.size(), stored + 1);
    EXPECT_EQ(after.back().amount, Money(-1235));
    // The accepted payments took receipts 1 to stored. With two refusals in between, one straight
    // from the service and one from the tab, the next number is still stored + 1.
    EXPECT_EQ(after.back().receiptNumber, std::optional<qint64>(stored + 1)) << "no receipt number was used up";
}

// The ledger's counter of ids at the end of 64 bits, as a changed file may leave it: SQLite refuses
// the payment with the code of a full disk while the disk has room. The tab says what happened
// instead, and nothing is stored.
TEST(CurrentAccountTabTest, APaymentRefusedBecauseTheIdsReachedTheirEndIsNotToldAsAFullDisk)
{
    LedgerTabFixture f;
    f.clock().set(test::atStudioTime(QDate(2024, 5, 10), QTime(9, 30)));
    // The fee has to come before the update: SQLite adds a table's row to sqlite_sequence on its
    // first insert, and without that row the UPDATE would change nothing.
    f.fee(10000, QStringLiteral("2024-05-01"));
    // This is the largest signed 64-bit integer. An AUTOINCREMENT table never goes back to lower
    // ids, so with the counter here the next insert has no id to take and SQLite answers
    // SQLITE_FULL.
    runTask(f.database().execute(QStringLiteral("UPDATE sqlite_sequence SET seq = 9223372036854775807 WHERE name = "
                                                "'ledger_entry'")));
    // An UPDATE that matches no row succeeds in silence, so the counter is read back to be sure
    // the case really starts from the last id.
    ASSERT_EQ(runTask(f.database().select(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = "
                                                         "'ledger_entry'")))
                  .scalar(),
              db::SqlValue(qint64(9223372036854775807)));

    auto tab = f.openTab();
    fillPayment(*tab, QStringLiteral("12,35"), QStringLiteral("transferencia"));
    QTest::mouseClick(registerButton(*tab), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&tab] { return !snackBarText(tab.get()).isEmpty(); }, 30000));
    EXPECT_EQ(snackBarText(tab.get()),
              QStringLiteral("No se pudo registrar el pago. La base de datos de Tallyra ya no puede numerar registros "
                             "nuevos de este tipo: su numeración llegó al final, así que no se guardó nada. No es "
                             "falta de espacio en el disco: esa numeración no la deja así Tallyra. Restaurá un backup "
                             "anterior desde Ajustes → Backup y volvé a intentar."));
    // The fee stored at the start is not a payment, so the list must be empty and not just
    // unchanged.
    EXPECT_TRUE(payments(f).isEmpty());
    EXPECT_TRUE(registerButton(*tab)->isEnabled());
}

// The data folder stops taking writes while the program runs (the user lost the right to write in
// it): the payment is refused whole, the tab names the folder and says it cannot be written there,
// keeps what was typed, and the same click goes through once the folder takes writes again.
TEST(CurrentAccountTabTest, APaymentInAFolderThatStoppedTakingWritesNamesTheFolder)
{
    // Declared ahead of the fixture, so it is in place before the data folder is opened and, as
    // locals are destroyed in reverse order, goes away only after the fixture.
    const test::UnwritableDataFolder folder;
    LedgerTabFixture f;
    f.clock().set(test::atStudioTime(QDate(2024, 5, 10), QTime(9, 30)));
    auto tab = f.openTab();
    const qsizetype before = payments(f).size();

    // Writes are refused only once the tab is open and loaded, as when a permission is lost
    // halfway through a session. EACCES is the system's "permission denied", and the message
    // expected below speaks of permissions and not of space.
    test::UnwritableDataFolder::refuse(EACCES);
    fillPayment(*tab, QStringLiteral("12,35"), QStringLiteral("transferencia"));
    QTest::mouseClick(registerButton(*tab), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&tab] { return !snackBarText(tab.get()).isEmpty(); }, 5000));
    EXPECT_EQ(snackBarText(tab.get()),
              QStringLiteral("No se pudo registrar el pago. No tenés permiso para escribir en la carpeta de datos de "
                             "Tallyra (%1), así que no se guardó nada. Revisá los permisos de esa carpeta y volvé a "
                             "intentar.")
                  .arg(QDir::toNativeSeparators(f.dataFolder())));
    EXPECT_EQ(tab->findChild<QLineEdit*>(QStringLiteral("payAmount"))->text(), QStringLiteral("12,35"));
    EXPECT_TRUE(registerButton(*tab)->isEnabled());

    // Writes are let through before the ledger is read again, and the count is checked before the
    // retry. Checked later, an entry left by the refused attempt could be taken for the new one.
    test::UnwritableDataFolder::allow();
    EXPECT_EQ(payments(f).size(), before) << "nothing of the refused payment was kept";
    QSignalSpy loaded(tab.get(), &CurrentAccountTab::loaded);
    QTest::mouseClick(registerButton(*tab), Qt::LeftButton);
    ASSERT_TRUE(loaded.wait(5000));
    ASSERT_EQ(payments(f).size(), before + 1);
    EXPECT_EQ(payments(f).back().amount, Money(-1235));
}

// Amounts are read as the program writes them ("1.500,50"); what cannot be read, or is not
// above zero, is said under the field, keeps the text and sends nothing.
TEST(CurrentAccountTabTest, AmountsAreReadTheArgentineWayAndRefusalsAreSaidAtTheField)
{
    LedgerTabFixture f;
    auto tab = f.openTab();
    auto* error = tab->findChild<QLabel*>(QStringLiteral("payAmountError"));
    ASSERT_NE(error, nullptr);
    // One amount as typed and the exact text expected under the field.
    struct Case {
        QString typed;
        QString error;
    };
    // Each row stops at a different rule. Blank counts as missing; "0,004" is refused for its
    // third decimal and not rounded to zero; 1.000.000.000.000 is one cent over the largest
    // amount; "-10" can be read, so it is refused for its sign and not as invalid.
    const QList<Case> refused{
        {QString(), QStringLiteral("Ingresá un monto.")},
        {QStringLiteral("  "), QStringLiteral("Ingresá un monto.")},
        {QStringLiteral("abc"), QStringLiteral("Monto inválido: escribilo como 1.500,50.")},
        {QStringLiteral("0,004"), QStringLiteral("El monto admite hasta dos decimales.")},
        {QStringLiteral("1.000.000.000.000"), QStringLiteral("El monto no puede superar 999.999.999.999,99 $.")},
        {QStringLiteral("-10"), QStringLiteral("El monto debe ser mayor a cero.")},
        {QStringLiteral("0"), QStringLiteral("El monto debe ser mayor a cero.")},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.typed.toStdString());
        fillPayment(*tab, c.typed, QStringLiteral("nota"));
        QTest::mouseClick(registerButton(*tab), Qt::LeftButton);
        // Gives whatever the click may have queued a chance to run, so that a payment sent by
        // mistake has an opportunity to show in the checks that follow.
        QCoreApplication::processEvents();
        EXPECT_EQ(error->text(), c.error);
        // isHidden tells whether the label itself was hidden, whatever its parents are doing, so
        // the check does not depend on the window being on screen.
        EXPECT_FALSE(error->isHidden());
        EXPECT_TRUE(registerButton(*tab)->isEnabled());
        EXPECT_EQ(tab->findChild<QLineEdit*>(QStringLiteral("payAmount"))->text(), c.typed);
        EXPECT_TRUE(snackBarText(tab.get()).isEmpty());
    }
    // One look after the loop covers all the refused amounts: had any of them been stored, it
    // would still be here.
    EXPECT_TRUE(payments(f).isEmpty());

    // Typing again clears the message; a readable amount is stored to the cent.
    QSignalSpy loaded(tab.get(), &CurrentAccountTab::loaded);
    fillPayment(*tab, QStringLiteral("1.500,50"));
    EXPECT_TRUE(error->isHidden());
    QTest::mouseClick(registerButton(*tab), Qt::LeftButton);
    ASSERT_TRUE(loaded.wait(30000));
    ASSERT_EQ(payments(f).size(), 1);
    // The dot groups thousands and the comma starts the cents: "1.500,50" is 1500.50 pesos, stored
    // as -150050.
    EXPECT_EQ(payments(f)[0].amount, Money(-150050));
}

TEST(CurrentAccountTabTest, DefaultDateIsTheLocalDayAndStoredDaysShowUnshifted)
{
    // TZ belongs to the whole process and not to this test, so its value is kept to be put back at
    // the end.
    const QByteArray previous = qgetenv("TZ");
    qputenv("TZ", "America/Argentina/Buenos_Aires");
    // Makes the C library read TZ again; changing the variable alone may leave the zone it had
    // already worked out.
    tzset();
    {
        // The inner block destroys the tab and the fixture while the Buenos Aires zone is still
        // set, before the old one comes back.
        LedgerTabFixture f;
        // 22:00 of 10 May in Buenos Aires is already 11 May in UTC.
        f.clock().set(QDateTime(QDate(2024, 5, 11), QTime(1, 0), QTimeZone::utc()));
        auto tab = f.openTab();
        EXPECT_EQ(tab->findChild<DateField*>(QStringLiteral("payDate"))->text(), QStringLiteral("10-05-2024"));
        fillPayment(*tab, QStringLiteral("10"));
        QSignalSpy loaded(tab.get(), &CurrentAccountTab::loaded);
        QTest::mouseClick(registerButton(*tab), Qt::LeftButton);
        ASSERT_TRUE(loaded.wait(30000));
        const QList<LedgerEntry> stored = payments(f);
        ASSERT_EQ(stored.size(), 1);
        // The stored day is the one shown in the field. Taking the date from the UTC clock would
        // have given 11 May.
        EXPECT_EQ(stored[0].occurredAt, QDateTime(QDate(2024, 5, 10), QTime(0, 0), QTimeZone::utc()));
        tab->findChild<QTabBar*>(QStringLiteral("ledgerSubTabs"))->setCurrentIndex(2);
        QAbstractItemModel* rows = paymentsList(*tab)->model();
        ASSERT_EQ(rows->rowCount(), 1);
        // The entry is midnight UTC of 10 May, which is 21:00 of 9 May in Buenos Aires. Turning it
        // into local time for display would show 09-05-2024, so the date has to be shown as
        // stored.
        EXPECT_EQ(rows->index(0, 0).data(EntryListModel::dateTextRole).toString(), QStringLiteral("10-05-2024"));
    }
    // qgetenv gives an empty array for a variable that is not set, so in that case TZ is removed
    // instead of being left defined with no value.
    if (previous.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", previous);
    tzset();
}

TEST(CurrentAccountTabTest, HistorySwitchesDecideWhatIsListedAndCounted)
{
    LedgerTabFixture f;
    const qint64 liveFee = f.fee(5000, QStringLiteral("2024-04-01"));
    const qint64 deletedFee = f.fee(7000, QStringLiteral("2024-04-02"));
    runTask(f.ledgerStore().softDelete(f.database(), deletedFee, f.clock().nowUtc()));
    const qint64 paid = f.payment(2000, QStringLiteral("2024-04-03"));
    // Reverting keeps the payment and adds an entry that cancels it. Both are left out of "Pagos"
    // by default, and both are counted once its switch is on.
    runTask(f.ledger().revertEntry(paid, QStringLiteral("cargado dos veces")));
    f.payment(1000, QStringLiteral("2024-04-04"));
    auto tab = f.openTab();
    EXPECT_EQ(subTabTexts(*tab), (QStringList{QStringLiteral("Cta Cte"), QStringLiteral("Devengamientos (1)"),
                                              QStringLiteral("Pagos (1)")}));
    // Only what is live counts: the 5000 fee less the 1000 payment. The deleted 7000 fee and the
    // reverted 2000 payment add nothing.
    EXPECT_EQ(balanceText(*tab), QStringLiteral("Saldo: ") + formatPesos(Money(4000)));

    // The preferences change with the tab already open, and no reload is asked for: the tab has to
    // follow them by itself. Pagos goes to 3 with the live payment, the reverted one and its
    // reversal.
    runTask(f.showPagos().set(true));
    runTask(f.showDevengamientos().set(true));
    QCoreApplication::processEvents();
    EXPECT_EQ(subTabTexts(*tab), (QStringList{QStringLiteral("Cta Cte"), QStringLiteral("Devengamientos (2)"),
                                              QStringLiteral("Pagos (3)")}));
    // The deleted fee: dimmed, labelled, no actions; the live one keeps its menu.
    tab->findChild<QTabBar*>(QStringLiteral("ledgerSubTabs"))->setCurrentIndex(1);
    EntryListView* fees = feesList(*tab);
    const int deletedRow = fees->entries()->rowOf(deletedFee);
    // rowOf gives -1 for an entry that is not listed, so this makes sure the deleted fee has a row
    // before its drawing is examined.
    ASSERT_GE(deletedRow, 0);
    EXPECT_TRUE(fees->model()->index(deletedRow, 0).data(EntryListModel::deletedRole).toBool());
    // An empty rectangle means no menu button is drawn. The next two checks make sure that the
    // menu cannot be opened by other ways either.
    EXPECT_TRUE(fees->rowGeometry(deletedRow).menu.isEmpty());
    EXPECT_EQ(fees->openMenu(deletedRow), nullptr);
    EXPECT_EQ(openRowMenu(*fees, deletedFee), nullptr);
    QMenu* live = openRowMenu(*fees, liveFee);
    EXPECT_EQ(menuItems(live), (QStringList{QStringLiteral("Editar"), QStringLiteral("Anular")}));
    // A failed EXPECT does not stop the test, so the pointer may be null here. The open popup is
    // closed so that it does not stay up over the tab.
    if (live)
        live->hide();
}

TEST(CurrentAccountTabTest, OnAPageTheTabHandsItsReloadToThePageAndKeepsTheSubTab)
{
    LedgerTabFixture f;
    f.payment(3000, QStringLiteral("2024-05-02"));
    // The test plays the part of the page: it reads the ledger itself and hands the result to the
    // constructor.
    CurrentAccountData data{runTask(f.ledger().getClientLedger(f.clientId())), {}, {}};
    int refreshes = 0;
    auto tab = std::make_unique<CurrentAccountTab>(f.clientId(), f.deps(), data);
    tab->setRefreshHandler([&] { ++refreshes; });
    tab->show();
    // Shown from what the page loaded, without a load of its own.
    EXPECT_TRUE(tab->isLoaded());
    EXPECT_EQ(subTabTexts(*tab)[2], QStringLiteral("Pagos (1)"));
    tab->findChild<QTabBar*>(QStringLiteral("ledgerSubTabs"))->setCurrentIndex(2);

    fillPayment(*tab, QStringLiteral("20"));
    QTest::mouseClick(registerButton(*tab), Qt::LeftButton);
    // With a handler set, the tab calls it once after the payment. The new entry is in the ledger
    // by then, but the tab shows it only when the page passes the data back through setPageData.
    ASSERT_TRUE(waitUntil([&] { return refreshes == 1; }));
    EXPECT_EQ(payments(f).size(), 2);

    // The page hands the tab what it read again: the lists change, the Pagos sub-tab stays.
    ClientPageData page;
    page.ledger = runTask(f.ledger().getClientLedger(f.clientId()));
    tab->setPageData(page);
    EXPECT_EQ(tab->findChild<QTabBar*>(QStringLiteral("ledgerSubTabs"))->currentIndex(), 2);
    EXPECT_EQ(subTabTexts(*tab)[2], QStringLiteral("Pagos (2)"));
    EXPECT_EQ(tab->ledger().entries.size(), 2);

    // A tab built for the next page opens on the sub-tab last chosen.
    CurrentAccountData fresh{page.ledger, {}, {}};
    // The new tab is built before the assignment destroys the old one, so the choice of sub-tab
    // must be remembered somewhere other than in the widget, and as soon as it is made.
    tab = std::make_unique<CurrentAccountTab>(f.clientId(), f.deps(), fresh);
    EXPECT_EQ(tab->findChild<QTabBar*>(QStringLiteral("ledgerSubTabs"))->currentIndex(), 2);
    // Puts the remembered choice back to the first sub-tab, so that it does not carry over to a
    // tab opened later.
    tab->findChild<QTabBar*>(QStringLiteral("ledgerSubTabs"))->setCurrentIndex(0);
}

TEST(LedgerEntryTextTest, DescriptionsOfPaymentsFeesAndManualFees)
{
    // Only service 4 has a name. Service 5 is left out on purpose, to test the text used when the
    // name is not known.
    const QHash<qint64, QString> names{{4, QStringLiteral("Honorarios")}};
    // The fields of an entry that decide its text, followed by the text expected on screen.
    struct Case {
        EntryType type;
        QString stored;
        std::optional<qint64> serviceId;
        std::optional<qint64> receipt;
        QString metadata;
        QString shown;
    };
    // A payment gets "Recibo #7 - " in front only if it has a receipt. A service fee loses the
    // word "Devengamiento", and "servicio #4" becomes "Honorarios", while "servicio #5" stays for
    // lack of a name. The manual fee has no service and keeps its text whole, though it starts
    // with the same word.
    const QList<Case> cases{
        {EntryType::payment, QStringLiteral("Pago"), std::nullopt, 7, {}, QStringLiteral("Recibo #7 - Pago")},
        {EntryType::payment, QStringLiteral("Pago"), std::nullopt, std::nullopt, {}, QStringLiteral("Pago")},
        {EntryType::feeAccrual, QStringLiteral("Devengamiento servicio #4 - período 2024-05"), 4, std::nullopt, {},
         QStringLiteral("Honorarios - período 2024-05")},
        {EntryType::feeAccrual, QStringLiteral("Devengamiento servicio #5 - período 2024-05"), 5, std::nullopt, {},
         QStringLiteral("servicio #5 - período 2024-05")},
        {EntryType::feeAccrual, QStringLiteral("Devengamiento extra"), std::nullopt, std::nullopt,
         QStringLiteral("{\"kind\":\"manual_fee\"}"), QStringLiteral("Devengamiento extra")},
    };
    for (const Case& c : cases) {
        LedgerEntry entry;
        entry.type = c.type;
        entry.description = c.stored;
        entry.serviceId = c.serviceId;
        entry.receiptNumber = c.receipt;
        entry.metadata = c.metadata;
        EXPECT_EQ(resolveEntryDescription(entry, names), c.shown) << c.stored.toStdString();
    }
}

TEST(CurrentAccountTabTest, FeeFilterWithNothingInThatStateOffersVerTodos)
{
    LedgerTabFixture f;
    const qint64 fee = f.fee(10000, QStringLiteral("2024-04-01"));
    const qint64 pay = f.payment(10000, QStringLiteral("2024-04-02"));
    // The payment covers the whole fee, so the fee is not pending and the "Pendiente" filter has
    // nothing to show.
    runTask(f.ledger().applyPayment(10000, fee, pay));
    auto tab = f.openTab();
    tab->findChild<QTabBar*>(QStringLiteral("ledgerSubTabs"))->setCurrentIndex(1);
    // The filter buttons share one object name, so they are told apart by their caption. Null
    // means that no button has it.
    const auto segment = [&](const QString& label) -> QPushButton* {
        for (QPushButton* button : tab->findChildren<QPushButton*>(QStringLiteral("feeFilter")))
            if (button->text() == label)
                return button;
        return nullptr;
    };
    auto* filteredEmpty = tab->findChild<QLabel*>(QStringLiteral("feesFilteredEmpty"));
    ASSERT_NE(filteredEmpty, nullptr);
    EXPECT_FALSE(filteredEmpty->isVisible());
    EXPECT_EQ(feesList(*tab)->entries()->rowOf(fee), 0);
    QTest::mouseClick(segment(QStringLiteral("Pendiente")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return filteredEmpty->isVisible(); }));
    EXPECT_EQ(feesList(*tab)->entries()->rowOf(fee), -1);
    EXPECT_TRUE(segment(QStringLiteral("Pendiente"))->isChecked());
    // Looks for the button by its caption among those on screen, since a hidden one with the same
    // words is not what the user would click.
    QPushButton* all = nullptr;
    for (QPushButton* button : tab->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Ver todos") && button->isVisible())
            all = button;
    ASSERT_NE(all, nullptr);
    QTest::mouseClick(all, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !filteredEmpty->isVisible(); }));
    EXPECT_TRUE(segment(QStringLiteral("Todos"))->isChecked());
    EXPECT_EQ(feesList(*tab)->entries()->rowOf(fee), 0);
    tab->findChild<QTabBar*>(QStringLiteral("ledgerSubTabs"))->setCurrentIndex(0);
}

TEST(CurrentAccountTabTest, FormsStackWhenNarrow)
{
    LedgerTabFixture f;
    auto tab = f.openTab();
    auto* forms = tab->findChild<QFrame*>(QStringLiteral("currentAccountForms"));
    // The direction can only be read from a QBoxLayout; the cast gives null if the forms are laid
    // out by any other kind.
    auto* layout = qobject_cast<QBoxLayout*>(forms->layout());
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->direction(), QBoxLayout::LeftToRight);
    // The widths lie well to either side of the change, so its exact point can move between 420
    // and 1000 without touching this test. Going back to 1000 shows that the stacking is undone
    // too.
    tab->resize(420, 800);
    QCoreApplication::processEvents();
    EXPECT_EQ(layout->direction(), QBoxLayout::TopToBottom);
    tab->resize(1000, 800);
    QCoreApplication::processEvents();
    EXPECT_EQ(layout->direction(), QBoxLayout::LeftToRight);
}

TEST(CurrentAccountTabTest, TheSwitchOfTheSubTabChangesItsPreferenceAndList)
{
    LedgerTabFixture f;
    const qint64 paid = f.payment(2000, QStringLiteral("2024-04-03"));
    runTask(f.ledger().revertEntry(paid, QStringLiteral("rebotado")));
    auto tab = f.openTab();
    tab->findChild<QTabBar*>(QStringLiteral("ledgerSubTabs"))->setCurrentIndex(2);
    EXPECT_EQ(subTabTexts(*tab)[2], QStringLiteral("Pagos (0)"));
    // Changing the sub-tab replaces its switch with another of the same object name. A widget
    // given to deleteLater stays a child until its deferred delete runs, and findChild could
    // return that old one, so those deletes are forced first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* box = tab->findChild<QCheckBox*>(QStringLiteral("showRevertedDeleted"));
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isChecked());
    QTest::mouseClick(box, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return subTabTexts(*tab)[2] == QStringLiteral("Pagos (2)"); }));
    // The click must reach the preference of Pagos alone. A preference with no value yet counts as
    // off.
    EXPECT_TRUE(f.showPagos().value().value_or(false));
    EXPECT_FALSE(f.showCtaCte().value().value_or(false));
    // Another sub-tab shows its own switch.
    tab->findChild<QTabBar*>(QStringLiteral("ledgerSubTabs"))->setCurrentIndex(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* ctaCte = tab->findChild<QCheckBox*>(QStringLiteral("showRevertedDeleted"));
    ASSERT_NE(ctaCte, nullptr);
    EXPECT_FALSE(ctaCte->isChecked());
}

// The statement is as tall as the sub-tab shown: a short "Pagos" list is neither stretched to the
// height of a long "Cta Cte" nor followed by an empty band.
TEST(CurrentAccountTabTest, TheStatementFitsTheSubTabShown)
{
    LedgerTabFixture f;
    // One fee a month, with the month padded to two digits: i = 3 gives 3000 on 2024-03-01. With
    // the payment, "Cta Cte" has 13 entries against one in "Pagos", enough for their heights to
    // differ.
    for (int i = 1; i <= 12; ++i)
        f.fee(1000 * i, QStringLiteral("2024-%1-01").arg(i, 2, 10, QLatin1Char('0')));
    f.payment(500, QStringLiteral("2024-12-05"));
    auto tab = f.openTab();
    tab->resize(1000, 700);
    tab->show();
    auto* bar = tab->findChild<QTabBar*>(QStringLiteral("ledgerSubTabs"));
    auto* bodies = tab->findChild<QStackedWidget*>(QStringLiteral("ledgerBodies"));
    bar->setCurrentIndex(0);
    QCoreApplication::processEvents();
    const int longHeight = bodies->height();
    bar->setCurrentIndex(2);
    ASSERT_TRUE(waitUntil([&] { return bodies->height() < longHeight; }));
    const int shortHeight = bodies->height();
    // Being shorter than the long statement is not enough: the area may not be taller than the
    // current list asks for, or an empty band would show below it.
    EXPECT_LE(shortHeight, bodies->currentWidget()->sizeHint().height());
    // Back on the long statement, the area grows again.
    bar->setCurrentIndex(0);
    ASSERT_TRUE(waitUntil([&] { return bodies->height() > shortHeight; }));
}

// The lists are drawn by views: a longer account adds rows to the models, not widgets.
TEST(CurrentAccountTabTest, ALongAccountAddsRowsNotWidgets)
{
    LedgerTabFixture f;
    // Both lists have an entry before the widgets are counted, so the count is not affected by a
    // list going from empty to filled.
    f.fee(1000, QStringLiteral("2024-01-01"));
    f.payment(500, QStringLiteral("2024-01-02"));
    auto tab = f.openTab();
    const qsizetype widgets = tab->findChildren<QWidget*>().size();
    for (int i = 0; i < 40; ++i) {
        // The months go round with i % 12: 0 gives 01, 11 gives 12 and 12 gives 01 again, so every
        // date is valid and several entries share a day.
        f.fee(1000 + i, QStringLiteral("2023-%1-01").arg(1 + i % 12, 2, 10, QLatin1Char('0')),
              QStringLiteral("Honorario %1").arg(i));
        f.payment(300 + i, QStringLiteral("2023-%1-15").arg(1 + i % 12, 2, 10, QLatin1Char('0')));
    }
    // The entries were added straight to the ledger, so the tab is asked to read it again.
    ASSERT_TRUE(reloadAndWait(*tab));
    // Widgets replaced by the reload and still waiting for their deferred delete would be counted
    // as children and make the tab seem to grow.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The statement lists both kinds: 2 entries from the start and 40 rounds of 2 make 82. Each of
    // the other lists has 1 + 40 = 41.
    EXPECT_EQ(tab->findChild<StatementView*>()->model()->rowCount(), 82);
    EXPECT_EQ(feesList(*tab)->model()->rowCount(), 41);
    EXPECT_EQ(paymentsList(*tab)->model()->rowCount(), 41);
    EXPECT_EQ(tab->findChildren<QWidget*>().size(), widgets);
}

// What each row of the Devengamientos and Pagos lists offers, and how tall it is drawn.
TEST(CurrentAccountTabTest, EntryRowsOfferTheirActionsAndGrowWithTheirLines)
{
    LedgerTabFixture f;
    const qint64 paid = f.fee(10000, QStringLiteral("2024-01-01"));
    const qint64 partial = f.fee(10000, QStringLiteral("2024-02-01"));
    const qint64 whole = f.payment(10000, QStringLiteral("2024-02-05"));
    const qint64 part = f.payment(5000, QStringLiteral("2024-02-06"));
    runTask(f.ledger().applyPayment(10000, paid, whole));
    // Leaves both sides unfinished: 1000 of the 5000 payment is still to be imputed, and 6000 of
    // the 10000 fee is still owed.
    runTask(f.ledger().applyPayment(4000, partial, part));
    const qint64 reverted = f.payment(700, QStringLiteral("2024-02-07"));
    runTask(f.ledger().revertEntry(reverted, QStringLiteral("rebotado")));
    // Without this switch the reverted payment would have no row, and its geometry could not be
    // asked for.
    runTask(f.showPagos().set(true));
    auto tab = f.openTab();
    tab->findChild<QTabBar*>(QStringLiteral("ledgerSubTabs"))->setCurrentIndex(2);

    EntryListView* pagos = paymentsList(*tab);
    // Looks the row up by entry id each time, so the checks do not depend on how the list is
    // sorted.
    const auto geometry = [&](EntryListView* list, qint64 id) { return list->rowGeometry(list->entries()->rowOf(id)); };
    // "Imputar" only for a live, unreverted payment with something left to impute.
    EXPECT_TRUE(geometry(pagos, whole).imputar.isEmpty());
    EXPECT_FALSE(geometry(pagos, part).imputar.isEmpty());
    EXPECT_TRUE(geometry(pagos, reverted).imputar.isEmpty());
    // Once a payment is reverted, undoing that is all its menu offers: editing and "Anular" are
    // gone.
    EXPECT_EQ(menuItems(openRowMenu(*pagos, reverted)), QStringList{QStringLiteral("Revertir anulación")});
    // The "• sin imputar" line makes the row taller.
    EXPECT_GT(geometry(pagos, part).menu.height(), geometry(pagos, whole).menu.height());

    tab->findChild<QTabBar*>(QStringLiteral("ledgerSubTabs"))->setCurrentIndex(1);
    EntryListView* fees = feesList(*tab);
    // The fee still has an amount owed, yet its row has no "Imputar" button: in these two lists
    // that action belongs to payments.
    EXPECT_TRUE(geometry(fees, partial).imputar.isEmpty());
    // A partly paid fee shows three amount lines ("Pago", "Debe").
    EXPECT_GT(geometry(fees, partial).amount.height(), geometry(fees, paid).amount.height());
}

// Without a mouse: Return on the current row opens the same menu as its button.
TEST(CurrentAccountTabTest, ReturnOnTheCurrentRowOpensItsMenu)
{
    LedgerTabFixture f;
    f.fee(5000, QStringLiteral("2024-01-01"));
    const qint64 pay = f.payment(1000, QStringLiteral("2024-01-02"));
    auto tab = f.openTab();
    auto* statement = tab->findChild<StatementView*>();
    // A list, the sub-tab that shows it, the row to open, and the menu expected there by object
    // name and items.
    struct Case {
        int subTab;
        QAbstractItemView* view;
        int row;
        QString menuName;
        QStringList items;
    };
    // The same payment has "Imputar" in the menu of the statement but not in that of "Pagos",
    // where the action is a button drawn on the row itself.
    const QList<Case> cases{
        {0, statement->table(), statement->model()->rowOf(pay), QStringLiteral("statementRowMenu"),
         {QStringLiteral("Imputar"), QStringLiteral("Editar"), QStringLiteral("Anular")}},
        {2, paymentsList(*tab), paymentsList(*tab)->entries()->rowOf(pay), QStringLiteral("entryRowMenu"),
         {QStringLiteral("Editar"), QStringLiteral("Anular")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.menuName.toStdString());
        tab->findChild<QTabBar*>(QStringLiteral("ledgerSubTabs"))->setCurrentIndex(c.subTab);
        ASSERT_GE(c.row, 0);
        // The key acts on the view's current index, so that is set first; no mouse position is
        // involved.
        c.view->setCurrentIndex(c.view->model()->index(c.row, 0));
        QTest::keyClick(c.view, Qt::Key_Return);
        // The menu is searched for among the view's children by name, and only a visible one
        // counts, so a closed menu left from before is not mistaken for the one just opened.
        QMenu* menu = nullptr;
        for (QMenu* candidate : c.view->findChildren<QMenu*>(c.menuName))
            if (candidate->isVisible())
                menu = candidate;
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menuItems(menu), c.items);
        // An open popup takes the keyboard, so it is closed before the next case sends its Return
        // to another view.
        menu->hide();
    }
}
