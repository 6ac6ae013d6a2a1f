/*
 * Runs the price page over the fixture's database: choosing, creating, editing and deleting
 * services, and listing, adding and deleting their prices. Each test empties the seeded catalogue
 * before openPage, and adds the services it needs, because the page picks its first service while
 * loading. A change made through the page is awaited by its effect on the database, the selection
 * or the dialog, and settle then waits for the reload before widgets are read. Amounts are typed
 * in pesos and stored in cents, while dates are typed day first and stored year first.
 */
#include "catalog_ui_fixture.h"

#include "categories/application/categoria_service.h"
#include "platform/clock.h"
#include "platform/studio_day.h"
#include "service_catalog/presentation/master_fee_page.h"
#include "service_catalog/presentation/service_form_dialog.h"
#include "service_catalog/presentation/service_list_model.h"
#include "service_catalog/presentation/service_price_view.h"
#include "shared/domain/money.h"
#include "shared/presentation/date_field.h"
#include "support/run_task.h"

#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QStackedWidget>

using namespace tallyra;
using namespace tallyra::test;

namespace {

// The window inside f owns the page once it is hosted, and the QPointer only watches it. openPage
// must come before the helpers that look into the page.
class MasterFeePageTest : public ::testing::Test {
protected:
    CatalogUiFixture f;
    QPointer<MasterFeePage> page;

    MasterFeePage& openPage()
    {
        // The page gets plain pointers to objects the fixture's providers own, so it must be gone
        // before they are. The fixture's destructor sees to that order.
        MasterFeePageDeps deps;
        deps.catalogue = f.providers().catalogue().service();
        deps.categorias = &f.categorias();
        deps.clock = f.providers().clock().get();
        page = new MasterFeePage(std::move(deps));
        f.host(page);
        settle();
        return *page;
    }

    // Waits until the list, the shown service's rows and the active categorías have reached the screen.
    void settle()
    {
        // The categorías are waited for only when a price view exists, as an empty catalogue shows
        // none. The body must also have left its loading page, or lookups by name would run
        // against a screen still being filled.
        EXPECT_TRUE(waitFor([&] {
            return page->isSettled() && (!priceView() || f.categorias().categoriasProvider().peek().has_value()) &&
                   (page->findChild<QStackedWidget*>(QStringLiteral("masterFeeBody"))->currentWidget()->objectName() !=
                    QStringLiteral("servicesLoading"));
        }));
        // Runs what the last update has posted, so that the widgets are in their final state when
        // the test reads them.
        QCoreApplication::processEvents();
    }

    // Null while no service is shown, which settle relies on to tell an empty catalogue from a
    // filled one.
    ServicePriceView* priceView() { return page->findChild<ServicePriceView*>(QStringLiteral("servicePriceView")); }

    QString shownName() { return child<QLabel>(*page, QStringLiteral("serviceName"))->text(); }

    // The texts of the price rows under `container`, as "amount|from".
    QStringList rowTexts(QWidget* container)
    {
        QStringList texts;
        // The search goes through every level below the container, so the prefix of the name is
        // what tells a price row from the labels and boxes around it. A row of 1500 pesos from 1
        // January gives the amount, a bar and "  desde 01-01-2024", the two leading spaces being
        // part of the label.
        for (QWidget* row : container->findChildren<QWidget*>()) {
            if (!row->objectName().startsWith(QStringLiteral("feeRow_")))
                continue;
            texts << row->findChild<QLabel*>(QStringLiteral("feeAmount"))->text() + QLatin1Char('|') +
                         row->findChild<QLabel*>(QStringLiteral("feeFrom"))->text();
        }
        return texts;
    }

    // Counts the prices of all services together, so a test can compare it with an exact number
    // only while it knows every row in the table.
    qint64 priceRows() { return f.count(QStringLiteral("SELECT COUNT(*) FROM master_fee")); }

    // Answers the confirmation dialog of that name and waits until it is hidden or deleted. If it
    // never appears, the ASSERT leaves only this helper and the test continues.
    void answer(const QString& dialogName, bool yes)
    {
        QPointer<QDialog> dialog = waitForDialog(page, dialogName);
        ASSERT_NE(dialog, nullptr);
        click(*dialog, yes ? QStringLiteral("confirmAccept") : QStringLiteral("confirmCancel"));
        waitFor([&] { return !dialog || !dialog->isVisible(); });
    }
};

TEST_F(MasterFeePageTest, AnEmptyCatalogueOffersTheFirstServiceAndShowsItOnceCreated)
{
    f.emptyCatalogue();
    openPage();
    // The stack stays the same object when the page reloads and only its current page changes, so
    // this pointer is used again after the service has been created.
    auto* body = child<QStackedWidget>(*page, QStringLiteral("masterFeeBody"));
    EXPECT_EQ(body->currentWidget()->objectName(), QStringLiteral("emptyCatalogue"));
    EXPECT_EQ(child<QLabel>(*page, QStringLiteral("emptyStateTitle"))->text(),
              QStringLiteral("No hay servicios cargados todavía."));

    click(*page, QStringLiteral("createFirstServiceButton"));
    QDialog* dialog = waitForDialog(page, QStringLiteral("serviceFormDialog"));
    ASSERT_NE(dialog, nullptr);
    typeLikeAUser(child<QLineEdit>(*dialog, QStringLiteral("nameField")), QStringLiteral("Honorarios mensuales"));
    typeLikeAUser(child<QLineEdit>(*dialog, QStringLiteral("codeField")), QStringLiteral("honorarios"));
    click(*dialog, QStringLiteral("saveButton"));
    // The page selects the new service by itself. This is also what makes it valid to dereference
    // the selected id at the end of the test.
    ASSERT_TRUE(waitFor([&] { return page->selectedServiceId().has_value(); }));
    settle();
    EXPECT_NE(body->currentWidget()->objectName(), QStringLiteral("emptyCatalogue"));
    EXPECT_EQ(shownName(), QStringLiteral("Honorarios mensuales"));
    // The periodicity was not touched in the form, so this is the value the form starts with.
    EXPECT_EQ(child<QLabel>(*page, QStringLiteral("servicePeriodicity"))->text(), QStringLiteral("Mensual"));
    EXPECT_EQ(f.count(QStringLiteral("SELECT id FROM services WHERE code = 'honorarios'")), *page->selectedServiceId());
}

TEST_F(MasterFeePageTest, TheFirstLoadShowsTheFirstServiceByCodeAndAClickShowsAnother)
{
    f.emptyCatalogue();
    // Codes and names sort in opposite ways on purpose: by code "a-primero" comes first, by name
    // "Alfa" would. Only ordering by code puts this service at the top.
    const qint64 zeta = f.addService(QStringLiteral("a-primero"), QStringLiteral("Zeta por nombre"));
    const qint64 alfa = f.addService(QStringLiteral("b-segundo"), QStringLiteral("Alfa por nombre"));
    openPage();
    EXPECT_EQ(page->selectedServiceId(), zeta);
    EXPECT_EQ(shownName(), QStringLiteral("Zeta por nombre"));
    auto* list = child<QListView>(*page, QStringLiteral("serviceList"));
    ASSERT_EQ(list->model()->rowCount(), 2);
    EXPECT_EQ(list->currentIndex().row(), 0);
    // An item view takes mouse events on its viewport, and visualRect gives coordinates in that
    // same viewport, so the click lands in the middle of the second line.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 0)).center());
    settle();
    EXPECT_EQ(page->selectedServiceId(), alfa);
    EXPECT_EQ(shownName(), QStringLiteral("Alfa por nombre"));
}

TEST_F(MasterFeePageTest, PricesAreListedPerActiveCategoriaOrAsOneListForASinglePrice)
{
    f.emptyCatalogue();
    const qint64 mono = f.categoriaId(QStringLiteral("Monotributista"));
    const qint64 ri = f.categoriaId(QStringLiteral("Responsable Inscripto"));
    CategoriaFields retired;
    retired.nombre = QStringLiteral("Régimen anterior");
    // Inactive but given a price below, so that the two ways of listing differ: by categoría its
    // row is left out, under a single price it is shown.
    retired.activa = false;
    retired.orden = 9;
    retired.createdAt = retired.updatedAt = QDateTime::currentDateTimeUtc();
    const qint64 old = runTask(f.categorias().categoriaService().createCategoria(Categoria(retired)));
    const qint64 id = f.addService(QStringLiteral("hon"), QStringLiteral("Honorarios"));
    // The later price is added first, so the ascending order expected below cannot come from the
    // order of insertion.
    f.addPrice(id, mono, 180000, QStringLiteral("2024-03-01"));
    f.addPrice(id, mono, 150000, QStringLiteral("2024-01-01"));
    f.addPrice(id, old, 99900, QStringLiteral("2023-01-01"));
    openPage();

    const QString desde = QStringLiteral("  desde ");
    QWidget* monoLine = child<QWidget>(*page, QStringLiteral("categoriaRow_%1").arg(mono));
    EXPECT_EQ(rowTexts(monoLine),
              (QStringList{formatPesos(Money(150000)) + QLatin1Char('|') + desde + QStringLiteral("01-01-2024"),
                           formatPesos(Money(180000)) + QLatin1Char('|') + desde + QStringLiteral("01-03-2024")}));
    // Fixes the format itself, since the expectation above uses the same function as the page may:
    // 150000 cents give a point for thousands, a comma for decimals and a no-break space before
    // the sign.
    EXPECT_EQ(formatPesos(Money(150000)), QStringLiteral("1.500,00\u00A0$"));
    QWidget* riLine = child<QWidget>(*page, QStringLiteral("categoriaRow_%1").arg(ri));
    // An active categoría without prices keeps its line and says so, unlike an inactive one.
    EXPECT_EQ(child<QLabel>(*riLine, QStringLiteral("noPrices"))->text(), QStringLiteral("sin precios cargados"));
    // The inactive categoría has no line, so its row is not shown.
    EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("categoriaRow_%1").arg(old)), nullptr);
    // Two of the three stored rows, counted over the whole view, so the third is not shown
    // somewhere else either.
    EXPECT_EQ(rowTexts(priceView()).size(), 2);
    EXPECT_EQ(child<QLabel>(*page, QStringLiteral("addPriceTitle"))->text(), QStringLiteral("Agregar precio"));

    // The same rows under a single price: every row, the inactive categoría's included.
    ServiceCatalogService::ServiceChange change{true, QStringLiteral("hon"), false, std::nullopt, id,
                                                QStringLiteral("Honorarios"), Periodicity::monthly, ServiceTipo::recurring};
    runTask(f.catalogue().updateService(change));
    // The service was changed past the page, so the page has to be told to read it again.
    page->refreshAll();
    settle();
    EXPECT_EQ(child<QLabel>(*page, QStringLiteral("singlePriceNote"))->text(),
              QStringLiteral("Precio único - el servicio cobra lo mismo a todos los clientes."));
    EXPECT_EQ(rowTexts(priceView()).size(), 3);
    // A single price leaves no categoría to choose, so the box is absent and not merely disabled.
    EXPECT_EQ(page->findChild<QComboBox*>(QStringLiteral("addCategoriaBox")), nullptr);
    EXPECT_EQ(child<QLabel>(*page, QStringLiteral("addPriceTitle"))->text(),
              QStringLiteral("Agregar / actualizar precio único"));
}

TEST_F(MasterFeePageTest, AddingAPriceReadsTheAmountAsTypedPesosAndIgnoresWhatIsNoAmount)
{
    f.emptyCatalogue();
    const qint64 ri = f.categoriaId(QStringLiteral("Responsable Inscripto"));
    const qint64 id = f.addService(QStringLiteral("hon"), QStringLiteral("Honorarios"));
    openPage();
    const qint64 events = f.events();
    // Not above zero, unreadable, or beyond the program's bound: nothing happens and nothing shows.
    for (const QString& typed : {QString(), QStringLiteral("0"), QStringLiteral("."), QStringLiteral("1.2.3"),
                                 QStringLiteral("0,00"), QStringLiteral("9999999999999")}) {
        typeLikeAUser(child<QLineEdit>(*page, QStringLiteral("addAmountField")), typed);
        click(*page, QStringLiteral("addPriceButton"));
        // An ignored amount has no result to wait for. Pending events are run once, and then the
        // table and the snack bar must be as they were.
        QCoreApplication::processEvents();
        EXPECT_EQ(priceRows(), 0) << typed.toStdString();
        EXPECT_EQ(f.snackBar(), QString()) << typed.toStdString();
    }
    // Letters never reach the field.
    auto* amount = child<QLineEdit>(*page, QStringLiteral("addAmountField"));
    // The last refused amount is still in the field and would otherwise stand in front of the
    // typed keys.
    amount->clear();
    // Keys are sent one at a time so that the field can turn each one down: of "1a5b0c0,5" the
    // digits and the comma stay, giving "1500,5". That text is then used for the price added
    // below.
    QTest::keyClicks(amount, QStringLiteral("1a5b0c0,5"));
    EXPECT_EQ(amount->text(), QStringLiteral("1500,5"));

    auto* categoria = child<QComboBox>(*page, QStringLiteral("addCategoriaBox"));
    EXPECT_EQ(categoria->currentText(), QStringLiteral("Monotributista"));
    // The position is found through the id stored with the entry, so the test does not depend on
    // the order of the box.
    categoria->setCurrentIndex(categoria->findData(ri));
    click(*page, QStringLiteral("addPriceButton"));
    // The row appears in the database before the page has reloaded, which is why settle follows.
    ASSERT_TRUE(waitFor([&] { return priceRows() == 1; }));
    settle();
    // The form starts on the studio's today by the program's clock.
    const QString today = studioToday(*f.providers().clock()).toString(Qt::ISODate);
    // The typed "1500,5" is 1500 pesos and 50 cents, so 150050 cents. The query also fixes the
    // service, the categoría and the day, and a count of one means that all of them match in one
    // row.
    EXPECT_EQ(f.count(QStringLiteral("SELECT COUNT(*) FROM master_fee WHERE service_id = ? AND categoria_id = ? AND "
                                     "amount_cents = 150050 AND effective_from = ?"),
                      {id, ri, today}),
              1);
    EXPECT_EQ(f.events(), events + 1);
    // The reload starts the form afresh.
    EXPECT_EQ(child<QLineEdit>(*page, QStringLiteral("addAmountField"))->text(), QString());
    // The box is back on its first entry although another one had been chosen for the price just
    // added.
    EXPECT_EQ(child<QComboBox>(*page, QStringLiteral("addCategoriaBox"))->currentText(), QStringLiteral("Monotributista"));

    // The same categoría and day again: the store refuses it.
    categoria = child<QComboBox>(*page, QStringLiteral("addCategoriaBox"));
    // The form started afresh, so the box is fetched again instead of using the earlier pointer,
    // and the categoría has to be chosen again as well.
    categoria->setCurrentIndex(categoria->findData(ri));
    // Another amount than before, so what clashes is the categoría and the day, not the price.
    typeLikeAUser(child<QLineEdit>(*page, QStringLiteral("addAmountField")), QStringLiteral("1.600"));
    click(*page, QStringLiteral("addPriceButton"));
    ASSERT_TRUE(waitFor([&] { return !f.snackBar().isEmpty(); }));
    EXPECT_EQ(f.snackBar(), QStringLiteral("No se pudo agregar el precio. Verificá los datos."));
    EXPECT_EQ(priceRows(), 1);
    // A refusal does not reset the form, so the user can correct what was typed.
    EXPECT_EQ(child<QLineEdit>(*page, QStringLiteral("addAmountField"))->text(), QStringLiteral("1.600"));
}

// "Vigente desde" starts on the studio's today: at 22:30 on 30 June the UTC date is already 1 July
// west of Greenwich, and at 00:30 on 1 July it is still 30 June east of it. A price typed late on
// the 1st must start on the 1st, or that month's accruals take the old price.
TEST_F(MasterFeePageTest, TheStartDateIsTheStudiosTodayLateAtNightAndJustAfterMidnight)
{
    // The fixture gives its clock out as const. The object was created as a non-const ManualClock,
    // so taking the const away to set it is allowed, and the page sees the new time because it
    // holds the same clock.
    auto clock = std::const_pointer_cast<ManualClock>(
        std::dynamic_pointer_cast<const ManualClock>(f.providers().clock()));
    ASSERT_NE(clock, nullptr);
    f.emptyCatalogue();
    // The last argument makes this a single price, so the form asks for no categoría.
    const qint64 id = f.addService(QStringLiteral("unico"), QStringLiteral("Precio único"), false);
    // Given in local time, because the studio's day is a local one. At UTC-3 this moment is 01:30
    // on 1 July in UTC, one day ahead. The later time, 00:30 on 1 July, is still 22:30 on 30 June
    // in UTC at UTC+2. The clock is set before the page opens, since the form takes its start date
    // while it is built.
    clock->set(QDateTime(QDate(2024, 6, 30), QTime(22, 30), Qt::LocalTime));
    openPage();
    const auto shownStart = [&] {
        // Looks the field up at each call, so a form replaced by a reload is never read through an
        // old pointer.
        return child<DateField>(*page, QStringLiteral("addFromField"))->findChild<QLineEdit*>()->text();
    };
    EXPECT_EQ(shownStart(), QStringLiteral("30-06-2024"));

    typeLikeAUser(child<QLineEdit>(*page, QStringLiteral("addAmountField")), QStringLiteral("2500"));
    click(*page, QStringLiteral("addPriceButton"));
    ASSERT_TRUE(waitFor([&] { return priceRows() == 1; }));
    settle();
    // The 2500 pesos are 250000 cents. The date is read from the table as well as from the field,
    // since a correct field alone would not show what was saved.
    EXPECT_EQ(f.count(QStringLiteral("SELECT COUNT(*) FROM master_fee WHERE service_id = ? AND amount_cents = 250000 "
                                     "AND effective_from = '2024-06-30'"),
                      {id}),
              1);
    // After the reload the clock still says 30 June, so the fresh form starts there again.
    EXPECT_EQ(shownStart(), QStringLiteral("30-06-2024"));

    // The page left open past midnight, nothing reloaded since: the untouched start is the new day.
    clock->set(QDateTime(QDate(2024, 7, 1), QTime(0, 30), Qt::LocalTime));
    // Only the amount is typed. The start date is left alone on purpose, so it has to move to the
    // new day without the user's help.
    typeLikeAUser(child<QLineEdit>(*page, QStringLiteral("addAmountField")), QStringLiteral("2600"));
    click(*page, QStringLiteral("addPriceButton"));
    ASSERT_TRUE(waitFor([&] { return priceRows() == 2; }));
    // The amounts of the two rows differ, so 260000 picks out the second one and the first cannot
    // satisfy the query.
    EXPECT_EQ(f.count(QStringLiteral("SELECT COUNT(*) FROM master_fee WHERE service_id = ? AND amount_cents = 260000 "
                                     "AND effective_from = '2024-07-01'"),
                      {id}),
              1);
    EXPECT_EQ(shownStart(), QStringLiteral("01-07-2024"));
}

TEST_F(MasterFeePageTest, ASinglePriceIsStoredUnderTheFirstActiveCategoria)
{
    f.emptyCatalogue();
    const qint64 id = f.addService(QStringLiteral("unico"), QStringLiteral("Precio único"), false);
    openPage();
    typeLikeAUser(child<QLineEdit>(*page, QStringLiteral("addAmountField")), QStringLiteral("2500"));
    // The date field wraps a line edit, and that inner edit is what takes the typing and the Tab
    // below.
    auto* from = child<DateField>(*page, QStringLiteral("addFromField"))->findChild<QLineEdit*>();
    // The fixture's clock says 15 June, so 1 July in the table can only come from what was typed.
    typeLikeAUser(from, QStringLiteral("01-07-2024"));
    QTest::keyClick(from, Qt::Key_Tab);
    click(*page, QStringLiteral("addPriceButton"));
    ASSERT_TRUE(waitFor([&] { return priceRows() == 1; }));
    // peek returns what is already loaded without starting a read. It has a value here because
    // settle waits for the categorías whenever a price view is shown.
    const qint64 first = f.categorias().categoriasProvider().peek()->first().id();
    EXPECT_EQ(f.count(QStringLiteral("SELECT COUNT(*) FROM master_fee WHERE service_id = ? AND categoria_id = ? AND "
                                     "amount_cents = 250000 AND effective_from = '2024-07-01'"),
                      {id, first}),
              1);
}

TEST_F(MasterFeePageTest, DeletingAPriceAsksFirstAndRecordsOneEvent)
{
    f.emptyCatalogue();
    const qint64 mono = f.categoriaId(QStringLiteral("Monotributista"));
    const qint64 id = f.addService(QStringLiteral("hon"), QStringLiteral("Honorarios"));
    // The row's id is kept because both the delete button and the price line carry it in their
    // names.
    const qint64 row = f.addPrice(id, mono, 150000, QStringLiteral("2024-01-01"));
    openPage();
    const qint64 events = f.events();
    click(*page, QStringLiteral("deletePrice_%1").arg(row));
    QDialog* question = waitForDialog(page, QStringLiteral("deletePriceDialog"));
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->windowTitle(), QStringLiteral("Eliminar precio"));
    // The question repeats the amount and the start date in the format of the list, so the user
    // can tell which of several prices is meant.
    EXPECT_EQ(child<QLabel>(*question, QStringLiteral("confirmText"))->text(),
              QStringLiteral("¿Eliminar el precio de 1.500,00\u00A0$ desde 01-01-2024?"));
    // The dialog read above is still open, and answer finds it again by its name.
    answer(QStringLiteral("deletePriceDialog"), false);
    EXPECT_EQ(priceRows(), 1);

    click(*page, QStringLiteral("deletePrice_%1").arg(row));
    answer(QStringLiteral("deletePriceDialog"), true);
    ASSERT_TRUE(waitFor([&] { return priceRows() == 0; }));
    settle();
    // Checked on the page after the table, so the line has gone from the screen as well as from
    // the database.
    EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("feeRow_%1").arg(row)), nullptr);
    EXPECT_EQ(f.events(), events + 1);
}

TEST_F(MasterFeePageTest, DeletingTheShownServiceShowsTheNextWithItsOwnRows)
{
    f.emptyCatalogue();
    const qint64 mono = f.categoriaId(QStringLiteral("Monotributista"));
    // Comes first by code and so is the one shown. It has no price, which is what lets it be
    // deleted outright.
    const qint64 first = f.addService(QStringLiteral("a-libre"), QStringLiteral("Sin referencias"));
    const qint64 second = f.addService(QStringLiteral("b-precio"), QStringLiteral("Con precio"));
    f.addPrice(second, mono, 70000, QStringLiteral("2024-02-01"));
    openPage();
    ASSERT_EQ(page->selectedServiceId(), first);
    const qint64 events = f.events();

    click(*page, QStringLiteral("deleteServiceButton"));
    QDialog* question = waitForDialog(page, QStringLiteral("deleteServiceDialog"));
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(child<QLabel>(*question, QStringLiteral("confirmText"))->text(),
              QStringLiteral("¿Eliminar el servicio \"Sin referencias\"? Esta acción es irreversible."));
    answer(QStringLiteral("deleteServiceDialog"), true);
    // The page moves on to the next service by itself, so the selection is the sign that the
    // deletion has gone through.
    ASSERT_TRUE(waitFor([&] { return page->selectedServiceId() == second; }));
    settle();
    EXPECT_EQ(shownName(), QStringLiteral("Con precio"));
    // The deleted service had no rows. A view still bound to it would be empty, so this one row
    // shows that the view follows the new selection.
    EXPECT_EQ(rowTexts(priceView()), QStringList{formatPesos(Money(70000)) + QStringLiteral("|  desde 01-02-2024")});
    EXPECT_EQ(f.events(), events + 1);

    // With a price row it cannot go: declining the offer changes nothing, accepting deactivates it.
    click(*page, QStringLiteral("deleteServiceButton"));
    // The usual question is accepted first. Only then does the refusal lead to the second dialog
    // with its offer.
    answer(QStringLiteral("deleteServiceDialog"), true);
    QDialog* offer = waitForDialog(page, QStringLiteral("deactivateServiceDialog"));
    ASSERT_NE(offer, nullptr);
    EXPECT_EQ(offer->windowTitle(), QStringLiteral("No se puede eliminar"));
    EXPECT_EQ(child<QPushButton>(*offer, QStringLiteral("confirmAccept"))->text(), QStringLiteral("Dar de baja"));
    answer(QStringLiteral("deactivateServiceDialog"), false);
    EXPECT_EQ(f.count(QStringLiteral("SELECT active FROM services WHERE id = ?"), {second}), 1);

    click(*page, QStringLiteral("deleteServiceButton"));
    answer(QStringLiteral("deleteServiceDialog"), true);
    // Each attempt goes through both dialogs from the start: the offer declined above is not
    // remembered.
    answer(QStringLiteral("deactivateServiceDialog"), true);
    ASSERT_TRUE(waitFor([&] { return f.count(QStringLiteral("SELECT active FROM services WHERE id = ?"), {second}) == 0; }));
    settle();
    auto* list = child<QListView>(*page, QStringLiteral("serviceList"));
    // The deactivated service stays in the list, marked as inactive, and is still the one the
    // buttons act on below.
    ASSERT_EQ(list->model()->rowCount(), 1);
    EXPECT_FALSE(list->model()->index(0, 0).data(ServiceListModel::activeRole).toBool());
    // The accessible text carries the mark in words, so the state does not depend on how the line
    // is painted.
    EXPECT_EQ(list->model()->index(0, 0).data(Qt::AccessibleTextRole).toString(), QStringLiteral("Con precio (inactivo)"));
    // One event for deleting the first service and one for deactivating the second. The declined
    // offer recorded nothing.
    EXPECT_EQ(f.events(), events + 2);

    // An inactive service can still be edited and priced; the last one gone leaves the empty catalogue.
    runTask(f.catalogue().deletePriceEntry(f.count(QStringLiteral("SELECT id FROM master_fee"))));
    // Its only price has just been removed, so the same button now deletes the service without the
    // offer to deactivate it.
    click(*page, QStringLiteral("deleteServiceButton"));
    answer(QStringLiteral("deleteServiceDialog"), true);
    ASSERT_TRUE(waitFor([&] { return f.count(QStringLiteral("SELECT COUNT(*) FROM services")) == 0; }));
    settle();
    EXPECT_EQ(child<QStackedWidget>(*page, QStringLiteral("masterFeeBody"))->currentWidget()->objectName(),
              QStringLiteral("emptyCatalogue"));
}

TEST_F(MasterFeePageTest, EditingAServiceReloadsWithItsNewNameAndCancelChangesNothing)
{
    f.emptyCatalogue();
    f.addService(QStringLiteral("hon"), QStringLiteral("Honorarios"));
    openPage();
    const qint64 events = f.events();
    click(*page, QStringLiteral("editServiceButton"));
    QPointer<QDialog> dialog = waitForDialog(page, QStringLiteral("serviceFormDialog"));
    ASSERT_NE(dialog, nullptr);
    click(*dialog, QStringLiteral("cancelButton"));
    // The cancelled dialog has to be closed before the next one is opened, because both are looked
    // up by the same name.
    waitFor([&] { return !dialog || !dialog->isVisible(); });
    EXPECT_EQ(f.events(), events);

    click(*page, QStringLiteral("editServiceButton"));
    dialog = waitForDialog(page, QStringLiteral("serviceFormDialog"));
    ASSERT_NE(dialog, nullptr);
    // The wider type is needed to ask whether the eligibility has been loaded. The name used for
    // the lookup is that of the service form, so the cast fits.
    auto* form = static_cast<ServiceFormDialog*>(dialog.data());
    // The eligibility arrives after the form has opened. The test saves only once it is there, so
    // that the list written back is the one that was read.
    ASSERT_TRUE(waitFor([&] { return form->isEligibilityLoaded(); }));
    typeLikeAUser(child<QLineEdit>(*dialog, QStringLiteral("nameField")), QStringLiteral("Honorarios profesionales"));
    click(*dialog, QStringLiteral("saveButton"));
    // Asserted here, unlike after the cancel: a form that stays open means that the save has not
    // succeeded, and the checks below would read the old name.
    ASSERT_TRUE(waitFor([&] { return !dialog || !dialog->isVisible(); }));
    settle();
    EXPECT_EQ(shownName(), QStringLiteral("Honorarios profesionales"));
    // The renamed service: one event (its eligibility, saved back unchanged, records none).
    EXPECT_EQ(f.events(), events + 1);
}

} // namespace
