/*
 * Opens the price dialog over a stored row and checks what typing and saving do to both. A save
 * ends in one of two ways, an accepted dialog or an error text, and the save helper waits for
 * either. The tests then read the row again from the database, so they see what was stored and not
 * what the dialog shows. The last test calls the function that turns an error into its message
 * directly, without a window or a database.
 */
#include "catalog_ui_fixture.h"

#include "service_catalog/domain/service_catalog_exceptions.h"
#include "service_catalog/presentation/edit_price_dialog.h"
#include "shared/domain/date_functions.h"
#include "shared/presentation/date_field.h"
#include "support/run_task.h"

#include <QLabel>

using namespace tallyra;
using namespace tallyra::test;

namespace {

// The members are initialised in the order they are declared, and each needs those above it: the
// price takes the ids of the service and the categoría. Moving them would pass ids that are not
// set yet.
class EditPriceDialogTest : public ::testing::Test {
protected:
    CatalogUiFixture f;
    qint64 mono = f.categoriaId(QStringLiteral("Monotributista"));
    qint64 service = f.addService(QStringLiteral("hon"), QStringLiteral("Honorarios"));
    qint64 row = f.addPrice(service, mono, 150000, QStringLiteral("2024-01-01"));

    // Reads the list again at each call. A missing id fails the test, yet something has to be
    // returned, so the caller gets an entry of zeros and its own checks fail as well.
    FeeEntry stored(qint64 id)
    {
        for (const FeeEntry& entry : runTask(f.catalogue().listFeeEntries(service)))
            if (entry.id() == id)
                return entry;
        ADD_FAILURE() << "no price row " << id;
        return FeeEntry(0, 0, 0, Money(0), QDateTime());
    }

    // The dialog has two owners, the returned pointer and the window. A test's local pointer goes
    // before the fixture, and the dialog then leaves the window's children, so it is not deleted
    // twice.
    std::unique_ptr<EditPriceDialog> open(qint64 id)
    {
        auto dialog = std::make_unique<EditPriceDialog>(f.providers().catalogue().service(), stored(id),
                                                        QStringLiteral("Monotributista"), f.providers().clock().get(),
                                                        &f.window());
        dialog->show();
        return dialog;
    }

    // Takes the day first: "01-02-2024" is 1 February. Tab then moves the focus on, as a user does
    // who has finished with the field.
    void setDay(EditPriceDialog& dialog, const QString& text)
    {
        auto* edit = child<DateField>(dialog, QStringLiteral("fromField"))->findChild<QLineEdit*>();
        typeLikeAUser(edit, text);
        QTest::keyClick(edit, Qt::Key_Tab);
    }

    void save(EditPriceDialog& dialog)
    {
        click(dialog, QStringLiteral("saveButton"));
        waitFor([&] { return dialog.result() == QDialog::Accepted || !dialog.errorText().isEmpty(); });
    }
};

TEST_F(EditPriceDialogTest, StartsWithTheRowAndRefusesWhatIsNoPositiveAmount)
{
    auto dialog = open(row);
    EXPECT_EQ(child<QLabel>(*dialog, QStringLiteral("categoriaLine"))->text(), QStringLiteral("Categoría: Monotributista"));
    // The row holds 150000 cents, shown as pesos with a comma and without grouping.
    EXPECT_EQ(child<QLineEdit>(*dialog, QStringLiteral("amountField"))->text(), QStringLiteral("1500,00"));
    EXPECT_EQ(child<DateField>(*dialog, QStringLiteral("fromField"))->date(), parseDateOnly(QStringLiteral("2024-01-01")));
    const qint64 events = f.events();
    // Infinity and the 15-digit amount are no amounts the program takes: the same refusal, no write.
    for (const QString& typed : {QStringLiteral("0"), QStringLiteral("-5"), QString(), QStringLiteral("abc"),
                                 QStringLiteral("Infinity"), QStringLiteral("1e3"), QStringLiteral("999999999999999")}) {
        typeLikeAUser(child<QLineEdit>(*dialog, QStringLiteral("amountField")), typed);
        // As a mouse press on Guardar does, the focus leaves the amount.
        child<QAbstractButton>(*dialog, QStringLiteral("saveButton"))->setFocus();
        click(*dialog, QStringLiteral("saveButton"));
        // Read straight after the click, without a wait: a bad amount is refused in the dialog
        // itself.
        EXPECT_EQ(dialog->errorText(), QStringLiteral("Monto inválido.")) << typed.toStdString();
        EXPECT_TRUE(dialog->isVisible());
        // The focus was moved to the button above, so this shows that the refusal brings it back
        // to the field to correct.
        EXPECT_EQ(dialog->focusWidget(), child<QLineEdit>(*dialog, QStringLiteral("amountField")));
    }
    EXPECT_EQ(f.events(), events);
    EXPECT_EQ(stored(row).amount(), Money(150000));
}

TEST_F(EditPriceDialogTest, SavesAmountAndDayOnlyWithOneEvent)
{
    const qint64 events = f.events();
    auto dialog = open(row);
    // The point groups thousands and the comma starts the decimals, so this is 1650 pesos and 50
    // cents, or 165050 cents.
    typeLikeAUser(child<QLineEdit>(*dialog, QStringLiteral("amountField")), QStringLiteral("1.650,50"));
    setDay(*dialog, QStringLiteral("01-02-2024"));
    save(*dialog);
    ASSERT_EQ(dialog->result(), QDialog::Accepted);
    const FeeEntry saved = stored(row);
    EXPECT_EQ(saved.amount(), Money(165050));
    EXPECT_EQ(saved.from(), parseDateOnly(QStringLiteral("2024-02-01")));
    EXPECT_EQ(saved.categoriaId(), mono);
    // Amount and day change in one save, so they share one event.
    EXPECT_EQ(f.events(), events + 1);
}

TEST_F(EditPriceDialogTest, StoreRefusalsAreToldInTheDialogWhichKeepsWhatWasTyped)
{
    // A second price for the same service and categoría. Moving it to 1 January makes it clash
    // with the row the fixture already holds.
    const qint64 other = f.addPrice(service, mono, 180000, QStringLiteral("2024-03-01"));
    auto dialog = open(other);
    setDay(*dialog, QStringLiteral("01-01-2024"));
    save(*dialog);
    EXPECT_EQ(dialog->errorText(), QStringLiteral("Ya hay un precio cargado para esta fecha."));
    EXPECT_TRUE(dialog->isVisible());
    // The button is usable again and has its usual text, so the user can correct the day and save
    // once more.
    EXPECT_TRUE(child<QPushButton>(*dialog, QStringLiteral("saveButton"))->isEnabled());
    EXPECT_EQ(child<QPushButton>(*dialog, QStringLiteral("saveButton"))->text(), QStringLiteral("Guardar"));

    // Deleted by another screen meanwhile.
    runTask(f.catalogue().deletePriceEntry(other));
    // No price starts on 1 April, so the clash of dates is out of the way and only the missing row
    // can be refused.
    setDay(*dialog, QStringLiteral("01-04-2024"));
    save(*dialog);
    EXPECT_EQ(dialog->errorText(), QStringLiteral("Este precio ya no existe. Refrescá la lista."));
}

TEST(EditPriceFailureTextTest, EachRefusalHasItsMessage)
{
    // The error is taken by its own type and not by a base class, so the exception pointer keeps
    // the type that the message is chosen by.
    const auto text = [](auto error) { return editPriceFailureText(std::make_exception_ptr(error)); };
    EXPECT_EQ(text(InvalidAmountException()), QStringLiteral("El monto debe ser positivo."));
    EXPECT_EQ(text(FeeEntryAlreadyExistsException()), QStringLiteral("Ya hay un precio cargado para esta fecha."));
    EXPECT_EQ(text(FeeEntryNotFoundException(4)), QStringLiteral("Este precio ya no existe. Refrescá la lista."));
    // An error of another kind gets the general message, and its own text, "disk" here, is not
    // shown to the user.
    EXPECT_EQ(text(std::runtime_error("disk")),
              QStringLiteral("No se pudo guardar el precio. Intentá de nuevo en unos segundos."));
}

} // namespace
