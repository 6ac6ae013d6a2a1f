/*
 * Drives the accrual form, the entry edit dialog and the manual fee dialog through simulated
 * clicks, then checks the message shown and what the ledger holds. A test builds a
 * LedgerTabFixture, seeds it with services, fees or payments, finds the widgets by object name and
 * reads the outcome back through getClientLedger. An accepted save ends after the click returns,
 * so it is awaited through a signal before the ledger is read. The clock is set by hand, so the
 * expected months and days do not depend on when the tests run.
 */
#include "ledger_tab_fixture.h"

#include "client/presentation/edit_entry_dialog.h"
#include "client/presentation/manual_fee_dialog.h"
#include "shared/presentation/date_field.h"
#include "shared/scoped_time_zone.h"
#include "design_system/feedback/snack_bar.h"
#include "shared/domain/typed_pesos.h"
#include "support/run_task.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;

namespace {

// An empty string stands for "no snack bar yet", which lets a test poll this until some message is
// up.
QString snackBarText(QWidget* widget)
{
    SnackBar* current = SnackBarHost::of(widget)->current();
    return current ? current->request().message : QString();
}

// Queries the ledger anew on each call, so a call after a click sees what was stored rather than
// what the tab shows. Payments are left out and the ledger's own order is kept.
QList<LedgerEntryView> feesOf(LedgerTabFixture& f)
{
    QList<LedgerEntryView> fees;
    for (const LedgerEntryView& view : runTask(f.ledger().getClientLedger(f.clientId())).entries)
        if (view.entry.type == EntryType::feeAccrual)
            fees << view;
    return fees;
}

} // namespace

// Seeds three assignments of which one may be offered, then accrues it for May, for May again and
// for March. The steps build on each other: the second relies on the fee of the first, and the
// last expects that one fee to be still alone.
TEST(CurrentAccountAccrualTest, OffersOpenAssignmentsOfActiveServicesAndAccrues)
{
    LedgerTabFixture f;
    const qint64 honorarios = f.service(QStringLiteral("Honorarios"), 150000, QStringLiteral("2024-01-01"));
    // Its assignment has no end date, so the inactive flag is the only thing that can keep it out
    // of the choice.
    const qint64 retired = f.service(QStringLiteral("Viejo"), 1000, QStringLiteral("2024-01-01"), false);
    // Starting in mid-March makes it open in May, yet not in force on 1 March, which the last step
    // of this test needs.
    const qint64 open = f.assign(honorarios, QStringLiteral("2024-03-15"));
    f.assign(retired, QStringLiteral("2024-01-01"));
    // Same active service as the open one, so here the end date alone has to exclude it.
    f.assign(honorarios, QStringLiteral("2023-01-01"), QStringLiteral("2023-12-31"));
    auto tab = f.openTab();
    auto* choice = tab->findChild<QComboBox*>(QStringLiteral("accrualAssignment"));
    auto* accrue = tab->findChild<QPushButton*>(QStringLiteral("accrue"));
    ASSERT_EQ(choice->count(), 1);
    EXPECT_EQ(choice->itemText(0), QStringLiteral("Honorarios"));
    EXPECT_EQ(choice->itemData(0).toLongLong(), open);
    // Even a single option is not taken as chosen: the button stays disabled until an index is
    // set.
    EXPECT_FALSE(accrue->isEnabled());
    choice->setCurrentIndex(0);
    EXPECT_TRUE(accrue->isEnabled());

    // May 2024 (the clock's month): accrued, and the tab reloads with it.
    QSignalSpy loaded(tab.get(), &CurrentAccountTab::loaded);
    QTest::mouseClick(accrue, Qt::LeftButton);
    // wait() counts signals from this call on, so the spy is created before the click and the load
    // has to end after the click returns.
    ASSERT_TRUE(loaded.wait(30000));
    ASSERT_EQ(feesOf(f).size(), 1);
    EXPECT_EQ(feesOf(f)[0].entry.period, QStringLiteral("2024-05"));
    EXPECT_EQ(feesOf(f)[0].entry.amount, Money(150000));

    // The same month again: the duplicate dialog; "Ver en Devengamientos" moves there.
    choice->setCurrentIndex(0);
    QTest::mouseClick(accrue, Qt::LeftButton);
    QDialog* duplicate = nullptr;
    // The duplicate is found only after the click returns, hence the polling. Assigning inside the
    // assertion stops the test on a null dialog before the lines below use it.
    ASSERT_TRUE((duplicate = waitForDialog(tab.get(), QStringLiteral("duplicateFeeDialog"))) != nullptr);
    EXPECT_EQ(duplicate->windowTitle(), QStringLiteral("Ya existe un devengamiento"));
    QTest::mouseClick(duplicate->findChild<QPushButton*>(QStringLiteral("confirmAccept")), Qt::LeftButton);
    // The sub-tab and the ledger are read once the tab is idle, when the accrual that opened the
    // dialog has ended.
    ASSERT_TRUE(waitUntil([&] { return !tab->isBusy(); }));
    // Index 1 is Devengamientos. The accrual form is used from index 0, which is why the next step
    // switches back first.
    EXPECT_EQ(tab->findChild<QTabBar*>(QStringLiteral("ledgerSubTabs"))->currentIndex(), 1);
    EXPECT_EQ(feesOf(f).size(), 1);

    // March: the assignment starts after its first day, so the generic message.
    tab->findChild<QTabBar*>(QStringLiteral("ledgerSubTabs"))->setCurrentIndex(0);
    choice->setCurrentIndex(0);
    // The month picker holds its combo boxes as children and the first one is the month. Its items
    // count from zero, so index 2 is March.
    auto* month = tab->findChild<QWidget*>(QStringLiteral("accrualMonth"))->findChildren<QComboBox*>().first();
    month->setCurrentIndex(2);
    QTest::mouseClick(accrue, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !snackBarText(tab.get()).isEmpty(); }));
    EXPECT_EQ(snackBarText(tab.get()),
              QStringLiteral("No se pudo devengar el honorario. Verificá período y asignación."));
    EXPECT_EQ(feesOf(f).size(), 1);
}

// A catalogue without a price in force on the period's first day: the message names that cause
// (and the service and the month) instead of the general one, and nothing is accrued.
TEST(CurrentAccountAccrualTest, AMissingCataloguePriceIsNamedAsTheCause)
{
    LedgerTabFixture f;
    // Priced only from June; the clock's month is May 2024.
    const qint64 honorarios = f.service(QStringLiteral("Honorarios"), 150000, QStringLiteral("2024-06-01"));
    // The assignment covers the whole of May, so the missing price is the only reason left for a
    // refusal.
    f.assign(honorarios, QStringLiteral("2024-01-01"));
    auto tab = f.openTab();
    auto* choice = tab->findChild<QComboBox*>(QStringLiteral("accrualAssignment"));
    choice->setCurrentIndex(0);
    QTest::mouseClick(tab->findChild<QPushButton*>(QStringLiteral("accrue")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !snackBarText(tab.get()).isEmpty(); }));
    EXPECT_EQ(snackBarText(tab.get()),
              QStringLiteral("No se pudo devengar el honorario: \"Honorarios\" no tiene un precio vigente para la "
                             "categoría del cliente en mayo de 2024. Cargalo en Servicios."));
    EXPECT_TRUE(feesOf(f).isEmpty());
}

// Puts each refusal through a new dialog over the same fee and payment, then makes one edit that
// is accepted. The refused cases must leave the ledger untouched, or the later ones would start
// from other amounts.
TEST(EditEntryDialogTest, ValidatesFieldsAndWordsTheLedgerRefusals)
{
    LedgerTabFixture f;
    const qint64 fee = f.fee(100000, QStringLiteral("2024-01-01"));
    const qint64 pay = f.payment(60000, QStringLiteral("2024-01-05"));
    // Applies the whole payment, 60000 cents, to the fee of 100000. This sets the $600,00 floor
    // for the fee and ties the payment's amount, the two ledger refusals listed below.
    runTask(f.ledger().applyPayment(60000, fee, pay));
    // Looks the entry up again on each call, so it gives the stored state after an edit. An
    // unknown id yields a default entry instead of failing.
    const auto entryOf = [&](qint64 id) {
        for (const LedgerEntryView& view : runTask(f.ledger().getClientLedger(f.clientId())).entries)
            if (view.entry.id == id)
                return view.entry;
        return LedgerEntry{};
    };
    struct Case {
        qint64 id;
        QString description;
        QString amount;
        QString error;
    };
    // The first case is wrong in both fields and expects the description message, which fixes the
    // order of the checks. Typing 500 means 50000 cents, a valid amount in itself but below the
    // 60000 already applied, so the refusal depends on the imputations.
    const QList<Case> cases{
        {fee, QStringLiteral("  "), QStringLiteral("x"), QStringLiteral("La descripcion no puede estar vacia.")},
        {fee, QStringLiteral("Honorario"), QStringLiteral("0"), QStringLiteral("Ingresa un monto positivo valido.")},
        {fee, QStringLiteral("Honorario"), QStringLiteral("-5"), QStringLiteral("Ingresa un monto positivo valido.")},
        {fee, QStringLiteral("Honorario"), QString(), QStringLiteral("Ingresa un monto positivo valido.")},
        {fee, QStringLiteral("Honorario"), QStringLiteral("abc"),
         QStringLiteral("Monto inválido: escribilo como 1.500,50.")},
        {fee, QStringLiteral("Honorario"), QStringLiteral("500"),
         QStringLiteral("No se puede bajar el monto a menos de $600,00 porque ya hay imputaciones aplicadas a este "
                        "devengamiento. Quita primero las imputaciones desde los pagos.")},
        {pay, QStringLiteral("Otro texto"), QStringLiteral("600.00"),
         QStringLiteral("Este pago tiene imputaciones por $600,00. Para corregir el monto, anulalo (se van a quitar "
                        "las imputaciones) y volvé a cargarlo con el nuevo monto.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount.toStdString());
        // The fixture owns the service, so the shared pointer gets a deleter that does nothing;
        // the default one would delete the service a second time. The dialog must therefore not
        // outlive the fixture.
        EditEntryDialog dialog(entryOf(c.id), std::shared_ptr<LedgerService>(&f.ledger(), [](LedgerService*) {}),
                               nullptr);
        // Shown because the geometry checks below need a laid-out dialog.
        dialog.show();
        dialog.findChild<QLineEdit*>(QStringLiteral("editDescription"))->setText(c.description);
        dialog.findChild<QLineEdit*>(QStringLiteral("editAmount"))->setText(c.amount);
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("editSave")), Qt::LeftButton);
        // A refusal by the ledger arrives after the click returns, so the text is polled for all
        // cases alike.
        ASSERT_TRUE(waitUntil([&] { return !dialog.errorText().isEmpty(); }));
        EXPECT_EQ(dialog.errorText(), c.error);
        // The refusal has room of its own under the fields, every line of it.
        QApplication::processEvents();
        auto* error = dialog.findChild<QLabel*>(QStringLiteral("editError"));
        // heightForWidth is the height the wrapped text needs at the label's present width; a
        // smaller label would cut off lines.
        EXPECT_GE(error->height(), error->heightForWidth(error->width()));
        for (const char* field : {"editAmount", "editDate", "editDescription"}) {
            auto* widget = dialog.findChild<QWidget*>(QString::fromLatin1(field));
            // A field may sit inside other widgets, so its corner is mapped to dialog coordinates
            // before it is compared with the label's rectangle.
            const QRect fieldRect(widget->mapTo(&dialog, QPoint(0, 0)), widget->size());
            EXPECT_FALSE(error->geometry().intersects(fieldRect)) << field;
        }
    }
    EXPECT_EQ(entryOf(fee).amount, Money(100000));

    // A decimal comma is accepted; the payment's own day is shown, not shifted.
    EditEntryDialog dialog(entryOf(fee), std::shared_ptr<LedgerService>(&f.ledger(), [](LedgerService*) {}), nullptr);
    // The edit field shows 100000 cents without a thousands separator, unlike the amounts in the
    // messages.
    EXPECT_EQ(dialog.findChild<QLineEdit*>(QStringLiteral("editAmount"))->text(), QStringLiteral("1000,00"));
    dialog.findChild<QLineEdit*>(QStringLiteral("editAmount"))->setText(QStringLiteral("1500,5"));
    QSignalSpy finished(&dialog, &QDialog::finished);
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("editSave")), Qt::LeftButton);
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // One digit after the comma counts as tenths: "1500,5" is 1500 pesos and 50 cents, so 150050.
    EXPECT_EQ(entryOf(fee).amount, Money(150050));
    // Only the amount was changed, so the entry has to keep its day, stored as midnight UTC.
    EXPECT_EQ(entryOf(fee).occurredAt, QDateTime(QDate(2024, 1, 1), QTime(0, 0), QTimeZone::utc()));
}

// Tries the refusals first and checks that none of them left a fee, so that the one fee found at
// the end must come from the accepted dialog.
TEST(ManualFeeDialogTest, RecordsTheShownDayAndReportsRefusals)
{
    LedgerTabFixture f;
    // As in the edit test, the fixture keeps ownership of both objects, so these pointers delete
    // nothing and are valid only while it lives.
    auto ledger = std::shared_ptr<LedgerService>(&f.ledger(), [](LedgerService*) {});
    auto clock = std::shared_ptr<const Clock>(&f.clock(), [](const Clock*) {});
    struct Case {
        QString description;
        QString amount;
        QString error;
    };
    // "0,004" is above zero but has three decimals. It has to be refused for its decimals rather
    // than rounded to 0,00 and reported as not positive.
    for (const Case& c : {Case{QStringLiteral(" "), QStringLiteral("10"), QStringLiteral("La descripción no puede estar vacía.")},
                          Case{QStringLiteral("Extra"), QStringLiteral("abc"), QStringLiteral("Monto inválido: escribilo como 1.500,50.")},
                          Case{QStringLiteral("Extra"), QStringLiteral("0"), QStringLiteral("El monto debe ser un número positivo.")},
                          Case{QStringLiteral("Extra"), QStringLiteral("0,004"), QStringLiteral("El monto admite hasta dos decimales.")}}) {
        SCOPED_TRACE(c.amount.toStdString());
        ManualFeeDialog dialog(f.clientId(), ledger, clock);
        dialog.findChild<QLineEdit*>(QStringLiteral("manualDescription"))->setText(c.description);
        dialog.findChild<QLineEdit*>(QStringLiteral("manualAmount"))->setText(c.amount);
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("manualSubmit")), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !dialog.errorText().isEmpty(); }));
        EXPECT_EQ(dialog.errorText(), c.error);
    }
    EXPECT_TRUE(feesOf(f).isEmpty());

    ManualFeeDialog dialog(f.clientId(), ledger, clock);
    // Read before the clock moves, since this is the value the stored fee is compared with.
    const std::optional<QDateTime> shown = dialog.findChild<DateField*>(QStringLiteral("manualDate"))->date();
    ASSERT_TRUE(shown.has_value());
    // Ten minutes pass between opening and submitting. The fee must carry the date the dialog
    // showed, not a time taken at the click.
    f.clock().advanceSeconds(600);
    dialog.findChild<QLineEdit*>(QStringLiteral("manualDescription"))->setText(QStringLiteral("Trámite"));
    dialog.findChild<QLineEdit*>(QStringLiteral("manualAmount"))->setText(QStringLiteral("1200,50"));
    QSignalSpy finished(&dialog, &QDialog::finished);
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("manualSubmit")), Qt::LeftButton);
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const QList<LedgerEntryView> fees = feesOf(f);
    ASSERT_EQ(fees.size(), 1);
    EXPECT_EQ(fees[0].entry.amount, Money(120050));
    // The period follows from the shown date, a day in May 2024.
    EXPECT_EQ(fees[0].entry.period, QStringLiteral("2024-05"));
    EXPECT_EQ(fees[0].entry.occurredAt, *shown);
}

namespace {

// A manual fee left on the date the dialog shows, late in the evening and just after midnight.
struct ShownDayCase {
    // Becomes the last part of the test's name, so it must be unique in the list and hold only
    // characters that GoogleTest accepts there.
    const char* name;
    const char* zone;
    QTime localTime; // on 30/06/2023
    int dayOffset;   // 0: that day, 1: the next
    QDate expectedDay;
};

// Adds nothing to the base class; TEST_P needs a type of its own that carries the case.
class ManualFeeShownDay : public ::testing::TestWithParam<ShownDayCase> {};

} // namespace

// Checks that the fee takes the local calendar day, even when UTC is on another one. In Buenos
// Aires, 22:30 on 30 June is already 01:30 on 1 July in UTC, and 30 June is expected. In Tokyo,
// 00:30 on 1 July is still 15:30 on 30 June in UTC, and 1 July is expected.
TEST_P(ManualFeeShownDay, BelongsToTheStudiosDayWhateverTheUtcDay)
{
    const ShownDayCase& c = GetParam();
    // Declared first so that the zone is in force while the fixture and the dialog are built, and
    // is the last of them to be destroyed.
    const test::ScopedTimeZone zone(c.zone);
    LedgerTabFixture f;
    const QDateTime local(QDate(2023, 6, 30).addDays(c.dayOffset), c.localTime, QTimeZone(QByteArray(c.zone)));
    // Set before the dialog is built, because the date field is read straight after construction.
    f.clock().set(local.toUTC());
    auto ledger = std::shared_ptr<LedgerService>(&f.ledger(), [](LedgerService*) {});
    auto clock = std::shared_ptr<const Clock>(&f.clock(), [](const Clock*) {});
    ManualFeeDialog dialog(f.clientId(), ledger, clock);
    EXPECT_EQ(dialog.findChild<DateField*>(QStringLiteral("manualDate"))->text(),
              c.expectedDay.toString(QStringLiteral("dd-MM-yyyy")));
    dialog.findChild<QLineEdit*>(QStringLiteral("manualDescription"))->setText(QStringLiteral("Trámite"));
    dialog.findChild<QLineEdit*>(QStringLiteral("manualAmount"))->setText(QStringLiteral("30"));
    QSignalSpy finished(&dialog, &QDialog::finished);
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("manualSubmit")), Qt::LeftButton);
    ASSERT_TRUE(finished.wait(30000));
    const QList<LedgerEntryView> fees = feesOf(f);
    ASSERT_EQ(fees.size(), 1);
    // What is stored is the local day written as midnight UTC, not the instant of the click: the
    // Tokyo case at 00:30 gives 1 July 00:00 UTC.
    EXPECT_EQ(fees[0].entry.occurredAt, QDateTime(c.expectedDay, QTime(0, 0), QTimeZone::utc()));
    EXPECT_EQ(fees[0].entry.period, c.expectedDay.toString(QStringLiteral("yyyy-MM")));
}

// The times lie on both sides of a month's end, so a day that is off by one also lands in the
// wrong period, 2023-06 instead of 2023-07 or the reverse.
INSTANTIATE_TEST_SUITE_P(
    ManualFeeDialogTest, ManualFeeShownDay,
    ::testing::Values(ShownDayCase{"BuenosAires2230", "America/Argentina/Buenos_Aires", QTime(22, 30), 0, QDate(2023, 6, 30)},
                      ShownDayCase{"BuenosAires0030", "America/Argentina/Buenos_Aires", QTime(0, 30), 1, QDate(2023, 7, 1)},
                      ShownDayCase{"Utc2230", "UTC", QTime(22, 30), 0, QDate(2023, 6, 30)},
                      ShownDayCase{"Utc0030", "UTC", QTime(0, 30), 1, QDate(2023, 7, 1)},
                      ShownDayCase{"Tokyo2230", "Asia/Tokyo", QTime(22, 30), 0, QDate(2023, 6, 30)},
                      ShownDayCase{"Tokyo0030", "Asia/Tokyo", QTime(0, 30), 1, QDate(2023, 7, 1)}),
    [](const ::testing::TestParamInfo<ShownDayCase>& info) { return std::string(info.param.name); });

namespace {

// Typed amounts as the forms get them: the program shows "1.500,00 $", so "." groups thousands
// and "," marks decimals; a single "." before one or two digits is still the decimal point.
struct TypedAmountCase {
    // Held as UTF-8 and used twice: typed into the field and shown as the trace of a failing case.
    const char* text;
    std::optional<qint64> cents; // recorded; none: refused with `error`
    QString error;
};

const QString kUnreadable = QStringLiteral("Monto inválido: escribilo como 1.500,50.");
// The highest accepted amount is 99999999999999 cents, far below the limit of a 64-bit integer.
const QString kOutOfRange = QStringLiteral("El monto no puede superar 999.999.999.999,99 $.");

// "1.500" has three digits after the point, so it is a group and gives 150000 cents; "1500.5" has
// one, so it is a decimal and gives 150050. "1,500.50" uses the signs the other way round and is
// refused rather than guessed. The two long numbers do not fit in 64 bits once turned into cents,
// so they must be stopped before a conversion could wrap into a plausible amount.
const std::vector<TypedAmountCase> kTypedAmounts = {
    {"1.500", 150000, {}},
    {"1.500,5", 150050, {}},
    {"1500,50", 150050, {}},
    {"1500.5", 150050, {}},
    {"$ 2.000,00", 200000, {}},
    {"abc", std::nullopt, kUnreadable},
    {"1e309", std::nullopt, kUnreadable},
    {"1,500.50", std::nullopt, kUnreadable},
    {"100000000000000000", std::nullopt, kOutOfRange},
    {"0110599520000001234567", std::nullopt, kOutOfRange},
};

// Returns signed cents, so a payment comes back negative. Zero means that the id is not in the
// client's ledger.
qint64 entryAmount(LedgerTabFixture& f, qint64 id)
{
    for (const LedgerEntryView& view : runTask(f.ledger().getClientLedger(f.clientId())).entries)
        if (view.entry.id == id)
            return view.entry.amount.cents();
    return 0;
}

} // namespace

// All cases write to one ledger. `recorded` counts the accepted ones, and both branches compare it
// with the stored fees, so a refused text that still saved something would show at once.
TEST(TypedAmountsTest, TheManualFeeDialogRecordsWhatReadsAndMarksTheRest)
{
    LedgerTabFixture f;
    auto ledger = std::shared_ptr<LedgerService>(&f.ledger(), [](LedgerService*) {});
    auto clock = std::shared_ptr<const Clock>(&f.clock(), [](const Clock*) {});
    qsizetype recorded = 0;
    for (const TypedAmountCase& c : kTypedAmounts) {
        SCOPED_TRACE(c.text);
        // A new dialog for each case, because an accepted one closes and an error mark must not
        // carry over to the next text.
        ManualFeeDialog dialog(f.clientId(), ledger, clock);
        dialog.findChild<QLineEdit*>(QStringLiteral("manualDescription"))->setText(QStringLiteral("Extra"));
        dialog.findChild<QLineEdit*>(QStringLiteral("manualAmount"))->setText(QString::fromUtf8(c.text));
        QSignalSpy finished(&dialog, &QDialog::finished);
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("manualSubmit")), Qt::LeftButton);
        // Checked right after the click with no wait: an amount that cannot be read has to be
        // refused inside the click handler, before any asynchronous save.
        if (!c.cents) {
            EXPECT_EQ(dialog.errorText(), c.error);
            EXPECT_TRUE(dialog.findChild<QLineEdit*>(QStringLiteral("manualAmount"))->property("brivantError").toBool());
            EXPECT_EQ(feesOf(f).size(), recorded);
            continue;
        }
        ASSERT_TRUE(finished.wait(30000));
        ++recorded;
        const QList<LedgerEntryView> fees = feesOf(f);
        ASSERT_EQ(fees.size(), recorded);
        // Takes the last fee as the new one, which holds as long as the ledger lists entries of
        // the same day in the order they were recorded.
        EXPECT_EQ(fees.constLast().entry.amount, Money(*c.cents));
    }
}

// All cases edit the same payment, so each starts from the amount the last accepted one left. The
// payment has no imputations, which would block a change of amount.
TEST(TypedAmountsTest, TheEntryEditDialogShowsTheReadableFormAndStoresNoWrappedAmount)
{
    LedgerTabFixture f;
    const qint64 pay = f.payment(100000, QStringLiteral("2024-01-05"));
    auto ledger = std::shared_ptr<LedgerService>(&f.ledger(), [](LedgerService*) {});
    for (const TypedAmountCase& c : kTypedAmounts) {
        SCOPED_TRACE(c.text);
        LedgerEntry entry;
        for (const LedgerEntryView& view : runTask(f.ledger().getClientLedger(f.clientId())).entries)
            if (view.entry.id == pay)
                entry = view.entry;
        // Negative for a payment. The field shows it without the sign, so the check below negates
        // it: -100000 has to appear as the text for 100000.
        const qint64 before = entry.amount.cents();
        EditEntryDialog dialog(entry, ledger, nullptr);
        auto* amount = dialog.findChild<QLineEdit*>(QStringLiteral("editAmount"));
        // The field shows the stored amount in a form that reads back to it.
        EXPECT_EQ(amount->text(), centsToTypedPesos(-before));
        amount->setText(QString::fromUtf8(c.text));
        QSignalSpy finished(&dialog, &QDialog::finished);
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("editSave")), Qt::LeftButton);
        if (!c.cents) {
            EXPECT_EQ(dialog.errorText(), c.error);
            // Compared with the amount at the start of this case, not the seeded one, since
            // earlier cases may have changed it.
            EXPECT_EQ(entryAmount(f, pay), before);
            continue;
        }
        ASSERT_TRUE(finished.wait(30000));
        // The user types a positive amount and the sign is put on when saving: "1.500" ends up as
        // -150000.
        EXPECT_EQ(entryAmount(f, pay), -*c.cents) << "a payment is stored negative";
    }
    // The balances still sum: nothing out of range reached the ledger.
    EXPECT_NO_THROW(runTask(f.ledger().getClientLedger(f.clientId())));
}
