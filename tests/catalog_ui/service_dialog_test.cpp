/*
 * Drives the service form through its widgets, found by object name, then checks the rows and the
 * event count left in the database. The fixture supplies the window, the services and the SQL
 * counts; the helpers open a form, fill it, save it and read the stored eligibility back. A form
 * loads its categorías after it is shown, so the tests wait for them before touching a chip. Event
 * totals are compared with a number taken just before the form is used.
 */
#include "catalog_ui_fixture.h"

#include "service_catalog/presentation/service_form_dialog.h"
#include "support/run_task.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

using namespace tallyra;
using namespace tallyra::test;

namespace {

class ServiceDialogTest : public ::testing::Test {
protected:
    // A member of the test object, so the window that parents the dialogs outlives the unique_ptr
    // holding a dialog in a test body.
    CatalogUiFixture f;

    // Without an argument the form creates a service. The returned pointer owns the dialog
    // although it has a Qt parent: deleting it first takes it off the window, so it is not deleted
    // twice.
    std::unique_ptr<ServiceFormDialog> open(std::optional<Service> editing = std::nullopt)
    {
        auto dialog = std::make_unique<ServiceFormDialog>(f.providers().catalogue().service(), &f.categorias(),
                                                          std::move(editing), &f.window());
        dialog->show();
        // The chips arrive with the active categorías.
        waitFor([&] { return dialog->findChild<QWidget*>(QStringLiteral("eligibilitySection"))->isVisibleTo(dialog.get()); });
        return dialog;
    }

    // The code meets the field's filter on its way in, so pass lower-case letters, digits and
    // hyphens if it must arrive unchanged.
    void fill(ServiceFormDialog& dialog, const QString& name, const QString& code)
    {
        typeLikeAUser(child<QLineEdit>(dialog, QStringLiteral("nameField")), name);
        typeLikeAUser(child<QLineEdit>(dialog, QStringLiteral("codeField")), code);
    }

    // Presses "Guardar" and waits until the dialog closed or shows an error.
    void save(ServiceFormDialog& dialog)
    {
        click(dialog, QStringLiteral("saveButton"));
        // A save ends in one of two ways, and both stop the wait. The outcome is not asserted
        // here; callers check result() or errorText() themselves.
        waitFor([&] { return dialog.result() == QDialog::Accepted || !dialog.errorText().isEmpty(); });
    }

    QList<qint64> storedEligibility(qint64 serviceId)
    {
        return runTask(f.catalogue().listEligibilityForService(serviceId));
    }

    QList<qint64> baseCategorias()
    {
        QList<qint64> ids;
        for (const Categoria& categoria : runTask(f.categorias().categoriaService().listCategorias(true)))
            if (categoria.esBase())
                ids << categoria.id();
        // QList equality compares position by position, and this list is held against
        // storedEligibility() and the dialog's own eligibility().
        std::sort(ids.begin(), ids.end());
        return ids;
    }
};

// The name is judged before the code: a blank name with the code "hon" or with none gives the name
// error. A blank code counts as absent, not as invalid.
TEST_F(ServiceDialogTest, NameAndCodeAreCheckedInOrderAndNothingIsSaved)
{
    struct Case {
        QString name;
        QString code; // set as stored text, past the field's own filter
        QString error;
    };
    const QList<Case> cases{
        {QStringLiteral("   "), QString(), QStringLiteral("El nombre es obligatorio.")},
        {QStringLiteral("   "), QStringLiteral("hon"), QStringLiteral("El nombre es obligatorio.")},
        {QStringLiteral("Honorarios"), QStringLiteral("  "), QStringLiteral("El código es obligatorio.")},
        {QStringLiteral("Honorarios"), QStringLiteral("hon_1"),
         QStringLiteral("Código inválido. Usá solo minúsculas, números y guiones (ej. \"asesoria-mensual\").")},
        {QStringLiteral("Honorarios"), QStringLiteral("año"),
         QStringLiteral("Código inválido. Usá solo minúsculas, números y guiones (ej. \"asesoria-mensual\").")},
    };
    const qint64 services = f.count(QStringLiteral("SELECT COUNT(*) FROM services"));
    const qint64 events = f.events();
    for (const Case& c : cases) {
        auto dialog = open();
        typeLikeAUser(child<QLineEdit>(*dialog, QStringLiteral("nameField")), c.name);
        child<QLineEdit>(*dialog, QStringLiteral("codeField"))->setText(c.code);
        click(*dialog, QStringLiteral("saveButton"));
        // Read straight after the click with no wait, so these refusals have to be raised inside
        // the click itself.
        EXPECT_EQ(dialog->errorText(), c.error) << c.name.toStdString() << " / " << c.code.toStdString();
        EXPECT_TRUE(dialog->isVisible());
    }
    EXPECT_EQ(f.count(QStringLiteral("SELECT COUNT(*) FROM services")), services);
    EXPECT_EQ(f.events(), events);
}

TEST_F(ServiceDialogTest, TheCodeFieldKeepsOnlyLowerCaseLettersDigitsAndHyphens)
{
    auto dialog = open();
    auto* code = child<QLineEdit>(*dialog, QStringLiteral("codeField"));
    // "A", the blank, "D" and "_" are dropped and the rest lands. Capitals are removed, not turned
    // into lower case.
    QTest::keyClicks(code, QStringLiteral("Abc De_f-9"));
    EXPECT_EQ(code->text(), QStringLiteral("bcef-9"));
    // Pasted text, accents and all, loses the same characters where it lands.
    code->setCursorPosition(2);
    // Between "bc" and "ef-9" the seven characters shrink to "and2", so the cursor moves from 2 to
    // 6, not to 9.
    code->insert(QStringLiteral("Ñandú 2"));
    EXPECT_EQ(code->text(), QStringLiteral("bcand2ef-9"));
    EXPECT_EQ(code->cursorPosition(), 6);
    EXPECT_EQ(serviceCodeCharacters(QStringLiteral("ASESORÍA mensual-2024!")), QStringLiteral("mensual-2024"));
}

TEST_F(ServiceDialogTest, CreatingWithoutChipsLeavesTheBaseCategoriasAndOneEventEach)
{
    const qint64 events = f.events();
    auto dialog = open();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Nuevo servicio"));
    // The active switch belongs to editing; a new service is stored active, as the query below
    // confirms.
    EXPECT_EQ(dialog->findChild<QCheckBox*>(QStringLiteral("activeCheck")), nullptr);
    EXPECT_EQ(child<QLabel>(*dialog, QStringLiteral("tipoHelp"))->text(),
              QStringLiteral("Recurrente: cobra mes a mes. Único: una sola vez. Ambos: depende del cliente."));
    EXPECT_EQ(child<QLabel>(*dialog, QStringLiteral("eligibilityStatus"))->text(),
              QStringLiteral("Solo estas categorías pueden asignar el servicio"));
    fill(*dialog, QStringLiteral("  Honorarios mensuales  "), QStringLiteral("hon-mensual"));
    save(*dialog);
    ASSERT_EQ(dialog->result(), QDialog::Accepted);
    ASSERT_TRUE(dialog->createdId());
    const qint64 id = *dialog->createdId();
    EXPECT_EQ(storedEligibility(id), baseCategorias());
    // The blanks around the typed name are gone, and the untouched controls store monthly,
    // recurring and depende_de_categoria = 1.
    EXPECT_EQ(f.count(QStringLiteral("SELECT COUNT(*) FROM services WHERE id = ? AND name = 'Honorarios mensuales' "
                                     "AND active = 1 AND periodicity = 'monthly' AND tipo = 'recurring' "
                                     "AND depende_de_categoria = 1"),
                      {id}),
              1);
    EXPECT_EQ(f.events(), events + 1);

    // Ticked chips replace the default: a second write, and its own event.
    auto second = open();
    fill(*second, QStringLiteral("Balance de sociedad"), QStringLiteral("balance-soc"));
    const qint64 pyme = f.categoriaId(QStringLiteral("PyME / Sociedad"));
    click(*second, QStringLiteral("chip_%1").arg(pyme));
    // Picked by position: the third period is stored as annual and the second tipo as one_time, so
    // reordering either box changes what the query below finds.
    child<QComboBox>(*second, QStringLiteral("periodicityBox"))->setCurrentIndex(2);
    child<QComboBox>(*second, QStringLiteral("tipoBox"))->setCurrentIndex(1);
    click(*second, QStringLiteral("dependeSwitch"));
    EXPECT_EQ(child<QLabel>(*second, QStringLiteral("dependeHelp"))->text(),
              QStringLiteral("Precio único: el servicio cobra lo mismo a todos los clientes."));
    save(*second);
    ASSERT_TRUE(second->createdId());
    EXPECT_EQ(storedEligibility(*second->createdId()), QList<qint64>{pyme});
    EXPECT_EQ(f.count(QStringLiteral("SELECT COUNT(*) FROM services WHERE id = ? AND periodicity = 'annual' "
                                     "AND tipo = 'one_time' AND depende_de_categoria = 0"),
                      {*second->createdId()}),
              1);
    // One event from the first service plus two from the second, its creation and its chips.
    EXPECT_EQ(f.events(), events + 3);
}

TEST_F(ServiceDialogTest, ACodeAnotherServiceHasKeepsTheDialogOpenWithTheRefusal)
{
    const qint64 events = f.events();
    auto dialog = open();
    // The code is well formed but already taken in the fixture's data, so the refusal comes from
    // the save and not from the form's own checks.
    fill(*dialog, QStringLiteral("Otro monotributo"), QStringLiteral("monotributo"));
    save(*dialog);
    EXPECT_EQ(dialog->errorText(), QStringLiteral("Ya existe un servicio con ese código. Elegí otro código."));
    EXPECT_TRUE(dialog->isVisible());
    // After the refusal the button works again and the text is kept, so the user can change the
    // code and retry.
    EXPECT_TRUE(child<QPushButton>(*dialog, QStringLiteral("saveButton"))->isEnabled());
    EXPECT_EQ(child<QLineEdit>(*dialog, QStringLiteral("nameField"))->text(), QStringLiteral("Otro monotributo"));
    EXPECT_EQ(f.events(), events);
}

// "Guardar" waits for the stored eligibility, so a quick save never replaces it with an empty set.
TEST_F(ServiceDialogTest, EditingWaitsForTheStoredEligibilityAndSavesTheChipsEvenEmpty)
{
    const qint64 id = f.addService(QStringLiteral("hon"), QStringLiteral("Honorarios"));
    const qint64 before = f.events();
    const Service stored = runTask(f.providers().catalogue().reader()->getService(f.providers().database(), id));
    // Built here and not through open(), whose wait could let the eligibility arrive before the
    // loading state is checked.
    auto dialog = std::make_unique<ServiceFormDialog>(f.providers().catalogue().service(), &f.categorias(), stored,
                                                      &f.window());
    dialog->show();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Editar servicio"));
    EXPECT_FALSE(dialog->isEligibilityLoaded());
    EXPECT_FALSE(child<QPushButton>(*dialog, QStringLiteral("saveButton"))->isEnabled());
    // A disabled button swallows clicks, so submit() is called directly to show that it also
    // refuses to write while loading.
    dialog->submit();
    EXPECT_EQ(f.events(), before);
    ASSERT_TRUE(waitFor([&] { return dialog->isEligibilityLoaded(); }));
    EXPECT_TRUE(child<QPushButton>(*dialog, QStringLiteral("saveButton"))->isEnabled());
    EXPECT_EQ(dialog->eligibility(), baseCategorias());
    // The stored eligibility and the chip widgets are waited for separately, since the clicks
    // below need the buttons to exist.
    ASSERT_TRUE(waitFor([&] { return dialog->findChild<QPushButton*>(QStringLiteral("chip_%1").arg(baseCategorias().first())) != nullptr; }));

    // Every chip cleared, the service made inactive: eligible for none.
    for (const qint64 categoria : baseCategorias())
        click(*dialog, QStringLiteral("chip_%1").arg(categoria));
    click(*dialog, QStringLiteral("activeCheck"));
    save(*dialog);
    ASSERT_EQ(dialog->result(), QDialog::Accepted);
    // Unlike on creation, an empty set is stored as it is and not replaced by the base categorías.
    EXPECT_TRUE(storedEligibility(id).isEmpty());
    // The helper returns the selected value, so this reads the active column itself, not a number
    // of rows.
    EXPECT_EQ(f.count(QStringLiteral("SELECT active FROM services WHERE id = ?"), {id}), 0);
    // The update and the eligibility: one event each.
    EXPECT_EQ(f.events(), before + 2);
}

} // namespace
