/*
 * Drives the categorías panel through its widgets, found by object name, and checks the result in
 * the snack bar, the list, the detail and the database. openPanel comes before the helpers that
 * use the panel, because they dereference its pointer. After a change a test waits for the snack
 * bar and then calls waitLoaded, so that the lists have been read again before a line is looked
 * up. Stored change events are compared with a count taken earlier in the same test, so what the
 * database held before does not matter.
 */
#include "catalog_ui_fixture.h"

#include "categories/application/enable_subcategorias_notifier.h"
#include "categories/presentation/categoria_edit_dialog.h"
#include "categories/presentation/categorias_panel.h"
#include "categories/presentation/subcategoria_edit_dialog.h"
#include "support/run_task.h"

#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>

using namespace tallyra;
using namespace tallyra::test;

namespace {

// Once hosted, the panel belongs to the window inside f and is deleted with it. The QPointer only
// watches it, so nothing here may delete it.
class CategoriasPanelTest : public ::testing::Test {
protected:
    CatalogUiFixture f;
    QPointer<CategoriasPanel> panel;

    CategoriasPanel& openPanel()
    {
        panel = new CategoriasPanel(&f.categorias(), f.providers().clock());
        f.host(panel);
        waitLoaded();
        return *panel;
    }

    // The list marker alone is not enough: the subcategorías of a selected line have a loading
    // widget of their own, so both loading widgets must be gone too. A timeout is recorded as a
    // failure, but the test goes on.
    void waitLoaded()
    {
        EXPECT_TRUE(waitFor([&] {
            // qWaitFor tries its condition once before it runs any events. Running them here lets
            // a reload that is only queued put up its loading widgets, where the old loaded state
            // would otherwise pass at once.
            QCoreApplication::processEvents();
            return panel->findChild<QWidget*>(QStringLiteral("categoriasLoaded")) != nullptr &&
                   panel->findChild<QWidget*>(QStringLiteral("categoriasLoading")) == nullptr &&
                   panel->findChild<QWidget*>(QStringLiteral("subcategoriasLoading")) == nullptr;
        }));
    }

    // Null when the list has no line for the id, which the tests also use to show that a categoría
    // is absent.
    QWidget* line(qint64 id) { return panel->findChild<QWidget*>(QStringLiteral("categoriaItem_%1").arg(id)); }

    void selectLine(qint64 id)
    {
        QWidget* item = line(id);
        // A failed ASSERT leaves only this helper, so the test would go on with the previous
        // selection.
        ASSERT_NE(item, nullptr);
        QTest::mouseClick(item, Qt::LeftButton);
        // The selection is optional, so it is tested before its id is read. The wait for loading
        // comes after it, because the new selection brings its own detail and subcategorías.
        ASSERT_TRUE(waitFor([&] { return panel->selected() && panel->selected()->id() == id; }));
        waitLoaded();
    }

    // Needs a selected categoría: child records a missing label as a failure but still returns
    // null, which is then dereferenced.
    QString detailName() { return child<QLabel>(*panel, QStringLiteral("detailName"))->text(); }

    // Accepts or declines the confirmation dialog of that name. A dialog may be deleted as it
    // closes, which empties the QPointer, so gone and hidden both count as closed.
    void answer(const QString& dialogName, bool yes)
    {
        QPointer<QDialog> dialog = waitForDialog(panel, dialogName);
        ASSERT_NE(dialog, nullptr);
        click(*dialog, yes ? QStringLiteral("confirmAccept") : QStringLiteral("confirmCancel"));
        waitFor([&] { return !dialog || !dialog->isVisible(); });
    }

    // Fills the open categoría dialog's name and saves it.
    void saveCategoriaNamed(const QString& name)
    {
        QPointer<QDialog> dialog = waitForDialog(panel, QStringLiteral("categoriaEditDialog"));
        ASSERT_NE(dialog, nullptr);
        typeLikeAUser(child<QLineEdit>(*dialog, QStringLiteral("nombreField")), name);
        click(*dialog, QStringLiteral("saveButton"));
        // The result of the wait is not used. A dialog that stays open costs the timeout here, and
        // the caller judges the save by the snack bar and the stored rows.
        waitFor([&] { return !dialog || !dialog->isVisible(); });
    }

    qint64 categorias() { return f.count(QStringLiteral("SELECT COUNT(*) FROM categorias")); }
};

TEST_F(CategoriasPanelTest, BaseCategoriasAreMarkedAndCannotBeDeleted)
{
    openPanel();
    // Nothing is selected right after opening, so the detail side holds only this hint.
    EXPECT_EQ(child<QWidget>(*panel, QStringLiteral("emptyDetail"))->findChild<QLabel*>()->text(),
              QStringLiteral("Seleccioná una categoría para verla / editarla."));
    const qint64 mono = f.categoriaId(QStringLiteral("Monotributista"));
    EXPECT_EQ(line(mono)->findChild<QLabel*>(QStringLiteral("categoriaBase"))->text(), QStringLiteral("Base"));
    selectLine(mono);
    EXPECT_EQ(detailName(), QStringLiteral("Monotributista"));
    auto* remove = child<QToolButton>(*panel, QStringLiteral("deleteCategoriaButton"));
    // The button is there but disabled, and its tooltip gives the reason. The test for a new
    // categoría below covers the enabled case.
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_EQ(remove->toolTip(), QStringLiteral("Las categorías base no se pueden eliminar"));
    EXPECT_EQ(child<QToolButton>(*panel, QStringLiteral("editCategoriaButton"))->toolTip(), QStringLiteral("Editar"));
    // The eleven monotributo bands, A to K.
    for (const QString& band : {QStringLiteral("A"), QStringLiteral("K")}) {
        // Only the two ends of the range are looked up. The condition on categoria_id keeps out a
        // subcategoría of the same name under another categoría.
        const qint64 id = f.count(QStringLiteral("SELECT id FROM subcategorias WHERE categoria_id = ? AND nombre = ?"),
                                  {mono, band});
        EXPECT_NE(panel->findChild<QWidget*>(QStringLiteral("subcategoriaItem_%1").arg(id)), nullptr) << band.toStdString();
    }
}

TEST_F(CategoriasPanelTest, CreatesRenamesAndDeletesACategoriaWithOneEventEach)
{
    openPanel();
    // Taken after the panel has opened, so the counts below cover only what the test does through
    // it.
    const qint64 events = f.events();
    click(*panel, QStringLiteral("newCategoriaButton"));
    // The spaces around the name are typed on purpose. The lookup below uses the name without
    // them, so finding the row shows that they were removed before storing.
    saveCategoriaNamed(QStringLiteral("  Sociedad extranjera  "));
    ASSERT_TRUE(waitFor([&] { return f.snackBar() == QStringLiteral("Categoría creada"); }));
    const qint64 id = f.categoriaId(QStringLiteral("Sociedad extranjera"));
    waitLoaded();
    ASSERT_NE(line(id), nullptr);
    EXPECT_EQ(f.events(), events + 1);
    // A new categoría is no base one: its line has no "Base", and it can be deleted.
    EXPECT_EQ(line(id)->findChild<QLabel*>(QStringLiteral("categoriaBase")), nullptr);

    // Renamed: the list and the detail show the new name at once, and the dialog opens with it.
    selectLine(id);
    // Takes "Categoría creada" off the screen, so that the next message is shown at once and does
    // not queue behind it.
    f.clearSnackBars();
    click(*panel, QStringLiteral("editCategoriaButton"));
    saveCategoriaNamed(QStringLiteral("Sociedad del exterior"));
    ASSERT_TRUE(waitFor([&] { return f.snackBar() == QStringLiteral("Categoría actualizada"); }));
    waitLoaded();
    EXPECT_EQ(detailName(), QStringLiteral("Sociedad del exterior"));
    EXPECT_EQ(line(id)->findChild<QLabel*>(QStringLiteral("categoriaName"))->text(), QStringLiteral("Sociedad del exterior"));
    EXPECT_EQ(f.events(), events + 2);
    click(*panel, QStringLiteral("editCategoriaButton"));
    QPointer<QDialog> again = waitForDialog(panel, QStringLiteral("categoriaEditDialog"));
    ASSERT_NE(again, nullptr);
    // The dialog is opened a second time only to read its field: it must start from the renamed
    // row, not from the name held before the edit.
    EXPECT_EQ(child<QLineEdit>(*again, QStringLiteral("nombreField"))->text(), QStringLiteral("Sociedad del exterior"));
    click(*again, QStringLiteral("cancelButton"));
    waitFor([&] { return !again || !again->isVisible(); });

    // Declined: nothing deleted, no snack. Accepted: gone, and the detail is empty again.
    f.clearSnackBars();
    click(*panel, QStringLiteral("deleteCategoriaButton"));
    QDialog* question = waitForDialog(panel, QStringLiteral("deleteCategoriaDialog"));
    ASSERT_NE(question, nullptr);
    // The question names the categoría by its new name, so it too follows the rename.
    EXPECT_EQ(child<QLabel>(*question, QStringLiteral("confirmText"))->text(),
              QStringLiteral("¿Eliminar \"Sociedad del exterior\"? Esta acción NO se puede deshacer."));
    answer(QStringLiteral("deleteCategoriaDialog"), false);
    // The same id under the same name shows that the row was left alone.
    EXPECT_EQ(f.categoriaId(QStringLiteral("Sociedad del exterior")), id);
    EXPECT_EQ(f.snackBar(), QString());
    click(*panel, QStringLiteral("deleteCategoriaButton"));
    answer(QStringLiteral("deleteCategoriaDialog"), true);
    ASSERT_TRUE(waitFor([&] { return f.snackBar() == QStringLiteral("Categoría eliminada"); }));
    waitLoaded();
    EXPECT_EQ(line(id), nullptr);
    EXPECT_FALSE(panel->selected().has_value());
    EXPECT_NE(panel->findChild<QWidget*>(QStringLiteral("emptyDetail")), nullptr);
    // Create, rename and delete make three. The cancelled edit and the declined question added
    // nothing.
    EXPECT_EQ(f.events(), events + 3);
}

TEST_F(CategoriasPanelTest, ADuplicateNameIsRefusedAndChangesNothing)
{
    openPanel();
    const qint64 before = categorias();
    const qint64 events = f.events();
    click(*panel, QStringLiteral("newCategoriaButton"));
    // This name is already taken before the test starts, so no first categoría has to be created
    // here.
    saveCategoriaNamed(QStringLiteral("No aplica"));
    // Waits for any message and compares it afterwards, so a wrong text is reported as a
    // difference between two strings and not as a bare timeout.
    ASSERT_TRUE(waitFor([&] { return !f.snackBar().isEmpty(); }));
    EXPECT_EQ(f.snackBar(), QStringLiteral("Ya existe una categoría con ese nombre"));
    EXPECT_EQ(categorias(), before);
    // Row count and event count are both checked: a refusal must leave neither a categoría nor a
    // trace of an attempt.
    EXPECT_EQ(f.events(), events);
}

TEST_F(CategoriasPanelTest, SubcategoriasAreAddedEditedAndDeletedUnderTheSelectedCategoria)
{
    openPanel();
    CategoriaFields fields;
    fields.nombre = QStringLiteral("Autónomos");
    fields.alicuotaIvaDefault = 21.0;
    fields.codigoAfip = QStringLiteral("AU");
    fields.descripcion = QStringLiteral("Trabajadores autónomos");
    fields.createdAt = fields.updatedAt = QDateTime::currentDateTimeUtc();
    // Created through the service and not through the dialog, because the test needs a code, a
    // rate and a description as well as a name.
    const qint64 id = runTask(f.categorias().categoriaService().createCategoria(Categoria(fields)));
    // The panel is already open and did not make this change itself. Invalidating the lists makes
    // it read them again, so that the new line exists before it is selected.
    f.categorias().invalidateCategoriaLists();
    waitLoaded();
    selectLine(id);
    EXPECT_EQ(child<QLabel>(*panel, QStringLiteral("detailDescripcion"))->text(), QStringLiteral("Trabajadores autónomos"));
    QStringList facts;
    for (QLabel* label : child<QWidget>(*panel, QStringLiteral("detailFacts"))->findChildren<QLabel*>())
        facts << label->text();
    // The comparison covers order and number as well as text. The rate 21.0 is shown with one
    // decimal and a point.
    EXPECT_EQ(facts, (QStringList{QStringLiteral("Código AFIP: AU"), QStringLiteral("IVA default: 21.0%")}));
    EXPECT_EQ(child<QLabel>(*panel, QStringLiteral("noSubcategorias"))->text(),
              QStringLiteral("Sin subcategorías. Tocá \"Agregar\" para crear la primera."));

    const qint64 events = f.events();
    click(*panel, QStringLiteral("addSubcategoriaButton"));
    QPointer<QDialog> dialog = waitForDialog(panel, QStringLiteral("subcategoriaEditDialog"));
    ASSERT_NE(dialog, nullptr);
    typeLikeAUser(child<QLineEdit>(*dialog, QStringLiteral("nombreField")), QStringLiteral("Categoría I"));
    // The limit is typed with a point before the decimals and must come back as typed, without
    // grouping: 7813063.45 is shown as "Tope: $7813063.45".
    typeLikeAUser(child<QLineEdit>(*dialog, QStringLiteral("topeField")), QStringLiteral("7813063.45"));
    click(*dialog, QStringLiteral("saveButton"));
    ASSERT_TRUE(waitFor([&] { return f.snackBar() == QStringLiteral("Subcategoría creada"); }));
    waitLoaded();
    // The categoría had no subcategorías before, so the query can match only the one just saved.
    const qint64 sub = f.count(QStringLiteral("SELECT id FROM subcategorias WHERE categoria_id = ?"), {id});
    QWidget* subLine = child<QWidget>(*panel, QStringLiteral("subcategoriaItem_%1").arg(sub));
    ASSERT_NE(subLine, nullptr);
    EXPECT_EQ(subLine->findChild<QLabel*>(QStringLiteral("subcategoriaName"))->text(), QStringLiteral("Categoría I"));
    QStringList subFacts;
    for (QLabel* label : subLine->findChild<QWidget*>(QStringLiteral("subcategoriaFacts"))->findChildren<QLabel*>())
        subFacts << label->text();
    EXPECT_EQ(subFacts, QStringList{QStringLiteral("Tope: $7813063.45")});
    EXPECT_EQ(f.events(), events + 1);
    // Other screens read the new subcategoría without a restart.
    const QList<Subcategoria> offered = runTask(f.categorias().subcategoriasByCategoriaProvider(id).get());
    // Asked of the provider and not of the panel, which shows that the provider's own list has
    // been renewed.
    ASSERT_EQ(offered.size(), 1);
    EXPECT_EQ(offered.first().nombre(), QStringLiteral("Categoría I"));

    // The same name again under the same categoría: the store's refusal after "Error: ".
    f.clearSnackBars();
    click(*panel, QStringLiteral("addSubcategoriaButton"));
    dialog = waitForDialog(panel, QStringLiteral("subcategoriaEditDialog"));
    ASSERT_NE(dialog, nullptr);
    typeLikeAUser(child<QLineEdit>(*dialog, QStringLiteral("nombreField")), QStringLiteral("Categoría I"));
    click(*dialog, QStringLiteral("saveButton"));
    ASSERT_TRUE(waitFor([&] { return !f.snackBar().isEmpty(); }));
    EXPECT_TRUE(f.snackBar().startsWith(QStringLiteral("Error: "))) << f.snackBar().toStdString();
    // The whole text is compared as well as its prefix, so the reason given to the user is fixed
    // too.
    EXPECT_TRUE(f.snackBar() == QStringLiteral("Error: Ya existe otro con ese nombre o código. Elegí uno distinto."))
        << f.snackBar().toStdString();
    // Still one: the refused second save recorded no event.
    EXPECT_EQ(f.events(), events + 1);

    // Deleted after the question.
    f.clearSnackBars();
    // The name of the button carries the subcategoría's id, so the right line is used even when
    // there are several.
    click(*panel, QStringLiteral("deleteSubcategoria_%1").arg(sub));
    answer(QStringLiteral("deleteSubcategoriaDialog"), true);
    ASSERT_TRUE(waitFor([&] { return f.snackBar() == QStringLiteral("Subcategoría eliminada"); }));
    waitLoaded();
    EXPECT_EQ(panel->findChild<QWidget*>(QStringLiteral("subcategoriaItem_%1").arg(sub)), nullptr);
    // One event for the addition and one for the deletion.
    EXPECT_EQ(f.events(), events + 2);
}

TEST_F(CategoriasPanelTest, WithSubcategoriasOffTheSectionIsAbsentAndInactiveOnesAreMarked)
{
    // Set before the panel opens, so its first detail is already built with subcategorías switched
    // off.
    runTask(f.categorias().enableSubcategoriasProvider().set(false));
    CategoriaFields fields;
    fields.nombre = QStringLiteral("Régimen anterior");
    fields.activa = false;
    fields.createdAt = fields.updatedAt = QDateTime::currentDateTimeUtc();
    const qint64 id = runTask(f.categorias().categoriaService().createCategoria(Categoria(fields)));
    openPanel();
    // The inactive categoría is still listed here, with an icon to tell it apart.
    EXPECT_NE(line(id)->findChild<QLabel*>(QStringLiteral("categoriaInactiveIcon")), nullptr);
    selectLine(id);
    EXPECT_EQ(panel->findChild<QWidget*>(QStringLiteral("subcategoriasSection")), nullptr);
    QStringList facts;
    for (QLabel* label : child<QWidget>(*panel, QStringLiteral("detailFacts"))->findChildren<QLabel*>())
        facts << label->text();
    // The code and the rate were left unset and give no label, unlike in the test above, so the
    // inactive mark is the only fact.
    EXPECT_EQ(facts, QStringList{QStringLiteral("Inactiva")});
    // Being inactive does not block deletion. Only a base categoría has the button disabled.
    EXPECT_TRUE(child<QToolButton>(*panel, QStringLiteral("deleteCategoriaButton"))->isEnabled());
}

} // namespace
