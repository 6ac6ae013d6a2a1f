/*
 * Tests the two edit dialogs for categorías and subcategorías on their own, without a database:
 * each is given a starting value or none, a parent id where needed, and a clock. The tests type
 * into fields found by object name, press a button and read the outcome from answer(), the error
 * texts and the dialog result. An accepted form hides itself and holds a complete value object,
 * while a refused one stays open with its errors. The clock is fixed, so whole objects can be
 * compared, timestamps included.
 */
#include "categories/presentation/categoria_edit_dialog.h"
#include "categories/presentation/subcategoria_edit_dialog.h"
#include "platform/clock.h"
#include "support/qt_printers.h"
#include "support/type_into.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tallyra {
namespace {

// Differs from kNow in date and time, so a createdAt that was overwritten, or an updatedAt that
// was not, fails the comparison.
const QDateTime kCreated(QDate(2024, 1, 2), QTime(9, 0), QTimeZone::utc());
// The dialogs' present moment: new objects carry it in both timestamps, edited ones in updatedAt
// alone.
const QDateTime kNow(QDate(2026, 3, 10), QTime(14, 30, 5), QTimeZone::utc());

// A missing widget is reported under its object name, which tells a renamed widget apart from a
// wrong value.
template <typename T>
T* child(QWidget& root, const QString& objectName)
{
    T* found = root.findChild<T*>(objectName);
    EXPECT_NE(found, nullptr) << objectName.toStdString();
    return found;
}

// Maps a short key to the widget name, "nombre" to "nombreField". The same keys serve
// fieldErrorText(), so a test uses one key for a field and its error.
QLineEdit* line(QWidget& dialog, const QString& key)
{
    return child<QLineEdit>(dialog, key + QStringLiteral("Field"));
}

// Types into a one-line field the way a user does, replacing what it held.
void typeInto(QWidget& dialog, const QString& key, const QString& text)
{
    test::typeLikeAUser(line(dialog, key), text);
}

// The click is delivered before this returns, so callers read the answer and the errors on the
// next line without waiting.
void pressButton(QWidget& dialog, const char* objectName)
{
    QTest::mouseClick(child<QPushButton>(dialog, QString::fromLatin1(objectName)), Qt::LeftButton);
}

// What the label under a field says, or "" while hidden.
QString noteText(QWidget& dialog, const QString& objectName)
{
    auto* label = dialog.findChild<QLabel*>(objectName);
    return label && label->isVisibleTo(&dialog) ? label->text() : QString();
}

class CategoryEditDialogsTest : public ::testing::Test {
protected:
    // Shared by the dialogs of a test and not advanced in any of them, so timestamps can be
    // matched exactly with kNow.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(kNow);

    // Inactive, base and with orden 3, the opposite of a new categoría's active, not base and 0.
    // An editing dialog that fell back to its defaults would therefore show up in the comparisons.
    Categoria baseCategoria(std::optional<double> rate) const
    {
        return Categoria({.id = 4,
                          .nombre = QStringLiteral("Monotributista"),
                          .descripcion = QStringLiteral("Régimen simplificado"),
                          .codigoAfip = QStringLiteral("MT"),
                          .alicuotaIvaDefault = rate,
                          .activa = false,
                          .orden = 3,
                          .esBase = true,
                          .createdAt = kCreated,
                          .updatedAt = kCreated});
    }

    // Its parent id matches the 4 given to the dialogs. It has no description, so the editing test
    // can check both the empty box and the change from no value to a text.
    Subcategoria bandC() const
    {
        return Subcategoria({.id = 12,
                             .categoriaId = 4,
                             .nombre = QStringLiteral("C"),
                             .codigoAfip = QStringLiteral("C1"),
                             .alicuotaIva = 21.0,
                             .topeFacturacion = 10.5,
                             .descripcion = std::nullopt,
                             .activa = true,
                             .orden = 2,
                             .createdAt = kCreated,
                             .updatedAt = kCreated});
    }
};

TEST_F(CategoryEditDialogsTest, CategoriaSaveValidatesAndBuildsFromWhatWasTyped)
{
    // Rows are filled by position and may stop early: members left out take the defaults below.
    // Refused rows stop at the error columns, since there is no answer to compare.
    struct Case {
        const char* name;
        QString nombre, alicuota, orden;
        // Shown under the fields; the answer is checked only when all three are empty.
        QString nombreError, alicuotaError, ordenError;
        QString answeredNombre = {};
        std::optional<double> answeredRate = std::nullopt;
        qint64 answeredOrden = 0;
    };
    // A rate needs a decimal point: "21.5" is read as 21.5 and "21,5" is refused. An empty or
    // blank rate means no value, which is distinct from a typed 0. The orden is more lenient:
    // "abc", "2.5" and an empty field all become 0 without an error, " 7 " becomes 7, and just a
    // negative number is refused.
    const std::vector<Case> cases = {
        {"name of two blanks", "  ", "", "0", "Requerido", "", ""},
        {"name trimmed", "  Exento  ", "", "0", "", "", "", "Exento"},
        {"rate with a comma", "RI", "21,5", "0", "", "Número inválido", ""},
        {"rate with a point", "RI", "21.5", "0", "", "", "", "RI", 21.5},
        {"rate zero", "RI", "0", "0", "", "", "", "RI", 0.0},
        {"negative rate", "RI", "-1", "0", "", "No puede ser negativo", ""},
        {"empty rate", "RI", "", "0", "", "", "", "RI", std::nullopt},
        {"blank rate", "RI", "   ", "0", "", "", "", "RI", std::nullopt},
        {"blank name and bad rate at once", "", "x", "0", "Requerido", "Número inválido", ""},
        {"orden letters", "RI", "", "abc", "", "", "", "RI", std::nullopt, 0},
        {"orden decimal", "RI", "", "2.5", "", "", "", "RI", std::nullopt, 0},
        {"orden empty", "RI", "", "", "", "", "", "RI", std::nullopt, 0},
        {"orden with blanks", "RI", "", " 7 ", "", "", "", "RI", std::nullopt, 7},
        {"negative orden", "RI", "", "-1", "", "", "orden must be >= 0, got: -1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new dialog for each row, so neither an error nor an answer can carry over from the row
        // before.
        CategoriaEditDialog dialog(std::nullopt, clock);
        dialog.show();
        typeInto(dialog, QStringLiteral("nombre"), c.nombre);
        typeInto(dialog, QStringLiteral("alicuota"), c.alicuota);
        typeInto(dialog, QStringLiteral("orden"), c.orden);
        pressButton(dialog, "saveButton");

        EXPECT_EQ(dialog.fieldErrorText(QStringLiteral("nombre")), c.nombreError);
        EXPECT_EQ(dialog.fieldErrorText(QStringLiteral("alicuota")), c.alicuotaError);
        EXPECT_EQ(dialog.fieldErrorText(QStringLiteral("orden")), c.ordenError);
        // Empty in refused rows too: problems with these fields appear beside the field and not in
        // the message for the whole form.
        EXPECT_EQ(dialog.formErrorText(), QString());
        // Worked out from the expected texts, so a row needs no separate flag: one expected error
        // is enough to demand that the dialog stays open without an answer.
        const bool refused = !c.nombreError.isEmpty() || !c.alicuotaError.isEmpty() || !c.ordenError.isEmpty();
        if (refused) {
            EXPECT_FALSE(dialog.answer().has_value());
            EXPECT_TRUE(dialog.isVisible());
            // Rejected is also the result a dialog has before it finishes, so this shows that it
            // was not accepted; the visibility check shows that it was not closed either.
            EXPECT_EQ(dialog.result(), QDialog::Rejected);
            // The cursor goes to the first field refused.
            const char* first = !c.nombreError.isEmpty() ? "nombreField"
                : !c.alicuotaError.isEmpty()             ? "alicuotaField"
                                                         : "ordenField";
            // Asks the dialog for its own focus child, which works even when the test window is
            // not the active one on the desktop.
            EXPECT_EQ(dialog.focusWidget(), dialog.findChild<QWidget*>(QLatin1String(first)));
            continue;
        }
        // An assertion that ends the test, because the lines below dereference the optional.
        ASSERT_TRUE(dialog.answer().has_value());
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        const Categoria& answer = *dialog.answer();
        EXPECT_EQ(answer.nombre(), c.answeredNombre);
        // Compares optionals, so a rate of 0.0 and no rate at all are different answers.
        EXPECT_EQ(answer.alicuotaIvaDefault(), c.answeredRate);
        EXPECT_EQ(answer.orden(), c.answeredOrden);
    }
}

TEST_F(CategoryEditDialogsTest, SubcategoriaSaveValidatesAndBuildsFromWhatWasTyped)
{
    // As in the categoría table, with the cap added. Texts come first, then the expected errors in
    // the same field order, then the answer.
    struct Case {
        const char* name;
        QString nombre, alicuota, tope, orden;
        QString nombreError, alicuotaError, topeError, ordenError;
        std::optional<double> answeredRate = std::nullopt;
        std::optional<double> answeredTope = std::nullopt;
        qint64 answeredOrden = 0;
    };
    // Zero splits the two numbers: a rate of 0 is accepted, while a cap must be above 0 and "0" is
    // refused. Separators for thousands are not understood, so "1.000,50" is an invalid number,
    // whereas "68000000.75" is read in full. A negative rate has a different message here than in
    // the categoría dialog. The last row expects three errors from a single save, so checking does
    // not stop at the first.
    const std::vector<Case> cases = {
        {"name of two blanks", "  ", "", "", "0", "Requerido", "", "", ""},
        {"rate with a comma", "A", "21,5", "", "0", "", "Número inválido", "", ""},
        {"cap with separators", "A", "", "1.000,50", "0", "", "", "Número inválido", ""},
        {"rate and cap with points", "A", "21.5", "68000000.75", "0", "", "", "", "", 21.5, 68000000.75},
        {"rate and cap empty", "A", "", "", "0", "", "", "", "", std::nullopt, std::nullopt},
        {"rate zero", "A", "0", "", "0", "", "", "", "", 0.0},
        {"negative rate", "A", "-1", "", "0", "", "alicuotaIva must be >= 0, got: -1.0", "", ""},
        {"cap zero", "A", "", "0", "0", "", "", "topeFacturacion must be > 0, got: 0.0", ""},
        {"negative cap", "A", "", "-5", "0", "", "", "topeFacturacion must be > 0, got: -5.0", ""},
        {"orden letters", "A", "", "", "abc", "", "", "", "", std::nullopt, std::nullopt, 0},
        {"orden decimal", "A", "", "", "2.5", "", "", "", "", std::nullopt, std::nullopt, 0},
        {"orden typed", "A", "", "", "11", "", "", "", "", std::nullopt, std::nullopt, 11},
        {"negative orden", "A", "", "", "-3", "", "", "", "orden must be >= 0, got: -3"},
        {"every field wrong", " ", "x", "1,5", "0", "Requerido", "Número inválido", "Número inválido", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SubcategoriaEditDialog dialog(4, std::nullopt, clock);
        dialog.show();
        typeInto(dialog, QStringLiteral("nombre"), c.nombre);
        typeInto(dialog, QStringLiteral("alicuota"), c.alicuota);
        typeInto(dialog, QStringLiteral("tope"), c.tope);
        typeInto(dialog, QStringLiteral("orden"), c.orden);
        pressButton(dialog, "saveButton");

        EXPECT_EQ(dialog.fieldErrorText(QStringLiteral("nombre")), c.nombreError);
        EXPECT_EQ(dialog.fieldErrorText(QStringLiteral("alicuota")), c.alicuotaError);
        EXPECT_EQ(dialog.fieldErrorText(QStringLiteral("tope")), c.topeError);
        EXPECT_EQ(dialog.fieldErrorText(QStringLiteral("orden")), c.ordenError);
        // The parent id 4 is valid, which leaves nothing for the form-level message; the test with
        // parent 0 covers the other case.
        EXPECT_EQ(dialog.formErrorText(), QString());
        const bool refused = !c.nombreError.isEmpty() || !c.alicuotaError.isEmpty() || !c.topeError.isEmpty()
            || !c.ordenError.isEmpty();
        if (refused) {
            EXPECT_FALSE(dialog.answer().has_value());
            EXPECT_TRUE(dialog.isVisible());
            // Follows the order of the fields in the form. In the last row three fields are wrong
            // and the cursor goes to nombre.
            const char* first = !c.nombreError.isEmpty() ? "nombreField"
                : !c.alicuotaError.isEmpty()             ? "alicuotaField"
                : !c.topeError.isEmpty()                 ? "topeField"
                                                         : "ordenField";
            EXPECT_EQ(dialog.focusWidget(), dialog.findChild<QWidget*>(QLatin1String(first)));
            continue;
        }
        ASSERT_TRUE(dialog.answer().has_value());
        EXPECT_FALSE(dialog.isVisible());
        const Subcategoria& answer = *dialog.answer();
        // No field holds the parent; it comes from the constructor argument.
        EXPECT_EQ(answer.categoriaId(), 4);
        // A literal is enough here, as the accepted rows all use the name "A".
        EXPECT_EQ(answer.nombre(), QStringLiteral("A"));
        EXPECT_EQ(answer.alicuotaIva(), c.answeredRate);
        EXPECT_EQ(answer.topeFacturacion(), c.answeredTope);
        EXPECT_EQ(answer.orden(), c.answeredOrden);
    }
}

// Covers the untouched state of a new form, then saves it with little filled in to see which
// defaults reach the answer.
TEST_F(CategoryEditDialogsTest, NewCategoriaStartsEmptyAndIsNeverBase)
{
    CategoriaEditDialog dialog(std::nullopt, clock);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Nueva categoría"));
    EXPECT_EQ(child<QLabel>(dialog, QStringLiteral("dialogTitle"))->text(), QStringLiteral("Nueva categoría"));
    for (const char* key : {"nombre", "codigoAfip", "alicuota"})
        EXPECT_EQ(line(dialog, QString::fromLatin1(key))->text(), QString()) << key;
    EXPECT_EQ(child<QPlainTextEdit>(dialog, QStringLiteral("descripcionField"))->toPlainText(), QString());
    // The one text field that does not start empty; its 0 is also what the answer holds when it is
    // left alone.
    EXPECT_EQ(line(dialog, QStringLiteral("orden"))->text(), QStringLiteral("0"));
    EXPECT_TRUE(child<QCheckBox>(dialog, QStringLiteral("activaSwitch"))->isChecked());
    EXPECT_EQ(noteText(dialog, QStringLiteral("alicuotaNote")), QStringLiteral("Vacío = sin default"));
    // Typing is not validated; only "Guardar" is.
    typeInto(dialog, QStringLiteral("alicuota"), QStringLiteral("21,5"));
    EXPECT_EQ(dialog.fieldErrorText(QStringLiteral("alicuota")), QString());
    // Cleared again because the comma would make the save below fail.
    typeInto(dialog, QStringLiteral("alicuota"), QString());

    typeInto(dialog, QStringLiteral("nombre"), QStringLiteral("Relación de dependencia"));
    // Blanks alone count as no description, so the answer is expected to hold nullopt and not an
    // empty or blank string.
    QTest::keyClicks(child<QPlainTextEdit>(dialog, QStringLiteral("descripcionField")), QStringLiteral("  "));
    // Trimmed on save: the answer holds "RD".
    typeInto(dialog, QStringLiteral("codigoAfip"), QStringLiteral(" RD "));
    pressButton(dialog, "saveButton");

    ASSERT_TRUE(dialog.answer().has_value());
    // The id stays 0 because nothing has been stored yet, and both timestamps come from the clock.
    // Comparing whole objects also catches a field that the checks above do not mention.
    const Categoria expected({.id = 0,
                              .nombre = QStringLiteral("Relación de dependencia"),
                              .descripcion = std::nullopt,
                              .codigoAfip = QStringLiteral("RD"),
                              .alicuotaIvaDefault = std::nullopt,
                              .activa = true,
                              .orden = 0,
                              .esBase = false,
                              .createdAt = kNow,
                              .updatedAt = kNow});
    EXPECT_EQ(*dialog.answer(), expected) << dialog.answer()->toString().toStdString();
}

TEST_F(CategoryEditDialogsTest, EditingCategoriaShowsItsValuesAndKeepsBaseAndCreation)
{
    struct Case {
        const char* name;
        std::optional<double> rate;
        QString shown;
    };
    // A whole rate keeps its decimal, so 21.0 is shown as "21.0" and not "21". The text must also
    // survive being read back, since the save below expects the same number.
    const Case cases[] = {
        {"rate 10.5", 10.5, "10.5"},
        {"whole rate", 21.0, "21.0"},
        {"no rate", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Categoria editing = baseCategoria(c.rate);
        CategoriaEditDialog dialog(editing, clock);
        dialog.show();
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Editar categoría"));
        EXPECT_EQ(line(dialog, QStringLiteral("alicuota"))->text(), c.shown);
        EXPECT_EQ(line(dialog, QStringLiteral("nombre"))->text(), QStringLiteral("Monotributista"));
        EXPECT_EQ(child<QPlainTextEdit>(dialog, QStringLiteral("descripcionField"))->toPlainText(),
                  QStringLiteral("Régimen simplificado"));
        EXPECT_EQ(line(dialog, QStringLiteral("codigoAfip"))->text(), QStringLiteral("MT"));
        EXPECT_EQ(line(dialog, QStringLiteral("orden"))->text(), QStringLiteral("3"));
        EXPECT_FALSE(child<QCheckBox>(dialog, QStringLiteral("activaSwitch"))->isChecked());

        // Saved untouched, it answers the same categoría with a new updatedAt.
        pressButton(dialog, "saveButton");
        ASSERT_TRUE(dialog.answer().has_value());
        // Starts from the edited object's own fields and changes the one that may differ, so the
        // test fails if the dialog loses or alters any other.
        CategoriaFields expected = editing.fields();
        expected.updatedAt = kNow;
        EXPECT_EQ(*dialog.answer(), Categoria(expected));
    }

    // Switched on and renamed, it still is the same base categoría of the same day.
    CategoriaEditDialog dialog(baseCategoria(std::nullopt), clock);
    dialog.show();
    // Space toggles the focused kind of control, and the categoría starts inactive, so one press
    // switches it on.
    QTest::keyClick(child<QCheckBox>(dialog, QStringLiteral("activaSwitch")), Qt::Key_Space);
    typeInto(dialog, QStringLiteral("nombre"), QStringLiteral("Monotributo"));
    pressButton(dialog, "saveButton");
    ASSERT_TRUE(dialog.answer().has_value());
    EXPECT_TRUE(dialog.answer()->activa());
    EXPECT_TRUE(dialog.answer()->esBase());
    EXPECT_EQ(dialog.answer()->id(), 4);
    EXPECT_EQ(dialog.answer()->createdAt(), kCreated);
    EXPECT_EQ(dialog.answer()->nombre(), QStringLiteral("Monotributo"));
}

// Two dialogs side by side: a new one with its defaults and notes, and one filled from bandC().
TEST_F(CategoryEditDialogsTest, SubcategoriaStartsFromWhatItIsGiven)
{
    SubcategoriaEditDialog fresh(4, std::nullopt, clock);
    fresh.show();
    EXPECT_EQ(fresh.windowTitle(), QStringLiteral("Nueva subcategoría"));
    for (const char* key : {"nombre", "codigoAfip", "alicuota", "tope"})
        EXPECT_EQ(line(fresh, QString::fromLatin1(key))->text(), QString()) << key;
    EXPECT_EQ(line(fresh, QStringLiteral("orden"))->text(), QStringLiteral("0"));
    EXPECT_TRUE(child<QCheckBox>(fresh, QStringLiteral("activaSwitch"))->isChecked());
    EXPECT_EQ(noteText(fresh, QStringLiteral("alicuotaNote")),
              QStringLiteral("Override; vacío = hereda de categoría padre"));
    EXPECT_EQ(noteText(fresh, QStringLiteral("topeNote")), QStringLiteral("Solo donde aplica (ej. monotributo A-K)"));

    // The parent id is passed to the constructor as well as held in the edited object, and here
    // both are 4.
    const Subcategoria editing = bandC();
    SubcategoriaEditDialog dialog(4, editing, clock);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Editar subcategoría"));
    EXPECT_EQ(line(dialog, QStringLiteral("nombre"))->text(), QStringLiteral("C"));
    EXPECT_EQ(line(dialog, QStringLiteral("codigoAfip"))->text(), QStringLiteral("C1"));
    EXPECT_EQ(line(dialog, QStringLiteral("alicuota"))->text(), QStringLiteral("21.0"));
    EXPECT_EQ(line(dialog, QStringLiteral("tope"))->text(), QStringLiteral("10.5"));
    EXPECT_EQ(line(dialog, QStringLiteral("orden"))->text(), QStringLiteral("2"));
    // A missing description is shown as an empty box.
    EXPECT_EQ(child<QPlainTextEdit>(dialog, QStringLiteral("descripcionField"))->toPlainText(), QString());

    // bandC() is active, so a single press switches it off.
    QTest::keyClick(child<QCheckBox>(dialog, QStringLiteral("activaSwitch")), Qt::Key_Space);
    // The blanks at both ends are trimmed while the one inside stays, which gives "Banda C".
    QTest::keyClicks(child<QPlainTextEdit>(dialog, QStringLiteral("descripcionField")), QStringLiteral(" Banda C "));
    pressButton(dialog, "saveButton");
    ASSERT_TRUE(dialog.answer().has_value());
    SubcategoriaFields expected = editing.fields();
    expected.activa = false;
    expected.descripcion = QStringLiteral("Banda C");
    expected.updatedAt = kNow;
    EXPECT_EQ(*dialog.answer(), Subcategoria(expected)) << dialog.answer()->toString().toStdString();
}

// The parent has no field of its own, so its refusal goes to the form-level text. The name is
// filled in so that the parent is the one thing wrong.
TEST_F(CategoryEditDialogsTest, ARefusedParentShowsUnderTheForm)
{
    SubcategoriaEditDialog dialog(0, std::nullopt, clock);
    dialog.show();
    typeInto(dialog, QStringLiteral("nombre"), QStringLiteral("A"));
    pressButton(dialog, "saveButton");
    EXPECT_EQ(dialog.formErrorText(), QStringLiteral("categoriaId must be positive, got: 0"));
    EXPECT_FALSE(dialog.answer().has_value());
    EXPECT_TRUE(dialog.isVisible());
}

// Saves the same dialog three times, since errors left over from an earlier try cannot be seen in
// the tables above, where each row has a new dialog.
TEST_F(CategoryEditDialogsTest, ErrorsOfAnEarlierSaveGoOnceFixed)
{
    SubcategoriaEditDialog dialog(4, std::nullopt, clock);
    dialog.show();
    typeInto(dialog, QStringLiteral("tope"), QStringLiteral("0"));
    typeInto(dialog, QStringLiteral("nombre"), QStringLiteral("B"));
    pressButton(dialog, "saveButton");
    EXPECT_EQ(dialog.fieldErrorText(QStringLiteral("tope")), QStringLiteral("topeFacturacion must be > 0, got: 0.0"));

    // Still wrong but for another reason: the new message has to replace the one about zero.
    typeInto(dialog, QStringLiteral("tope"), QStringLiteral("abc"));
    pressButton(dialog, "saveButton");
    EXPECT_EQ(dialog.fieldErrorText(QStringLiteral("tope")), QStringLiteral("Número inválido"));

    typeInto(dialog, QStringLiteral("tope"), QStringLiteral("1500000"));
    pressButton(dialog, "saveButton");
    EXPECT_EQ(dialog.fieldErrorText(QStringLiteral("tope")), QString());
    // The two refused saves do not block the third, and its answer holds the cap typed last.
    ASSERT_TRUE(dialog.answer().has_value());
    EXPECT_EQ(dialog.answer()->topeFacturacion(), 1500000.0);
}

TEST_F(CategoryEditDialogsTest, CancelAndEscapeAnswerNothing)
{
    struct Case {
        const char* name;
        // Takes the base QDialog, so one row can close both kinds of dialog.
        std::function<void(QDialog&)> close;
    };
    // Escape is sent to a line edit, which does not use it; the key passes up to the dialog, and
    // QDialog rejects on it.
    const Case cases[] = {
        {"Cancelar", [](QDialog& d) { pressButton(d, "cancelButton"); }},
        {"Escape", [](QDialog& d) { QTest::keyClick(line(d, QStringLiteral("nombre")), Qt::Key_Escape); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CategoriaEditDialog categoria(baseCategoria(21.0), clock);
        categoria.show();
        // Something is changed first, so the test shows that typed text is dropped and not
        // returned.
        typeInto(categoria, QStringLiteral("nombre"), QStringLiteral("Otro nombre"));
        c.close(categoria);
        // This is the check that proves the dialog closed, as Rejected on the next line is also
        // the result of one still open.
        EXPECT_FALSE(categoria.isVisible());
        EXPECT_EQ(categoria.result(), QDialog::Rejected);
        EXPECT_FALSE(categoria.answer().has_value());

        SubcategoriaEditDialog subcategoria(4, std::nullopt, clock);
        subcategoria.show();
        typeInto(subcategoria, QStringLiteral("nombre"), QStringLiteral("Z"));
        c.close(subcategoria);
        EXPECT_FALSE(subcategoria.isVisible());
        EXPECT_EQ(subcategoria.result(), QDialog::Rejected);
        EXPECT_FALSE(subcategoria.answer().has_value());
    }
}

TEST_F(CategoryEditDialogsTest, TheFormKeepsItsWidthAndScrollsWhenShort)
{
    CategoriaEditDialog dialog(std::nullopt, clock);
    // Sized before it is shown: 700 is wider than the 500 the form needs, and 200 is too low for
    // its fields.
    dialog.resize(700, 200);
    dialog.show();
    // Looked up by type, as the test relies on no object name. The description box is a
    // QPlainTextEdit, which is not a QScrollArea, so it cannot be found by mistake.
    auto* scroll = dialog.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_GE(scroll->widget()->width(), 500);
    // A viewport lower than the height the form asks for means that the form is scrolled and not
    // squeezed into the window.
    EXPECT_LT(scroll->viewport()->height(), scroll->widget()->sizeHint().height());
}

} // namespace
} // namespace tallyra
