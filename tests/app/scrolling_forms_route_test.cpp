// The scrolling forms as the studio meets them at the large interface size: the mouse wheel over a
// drop-down nobody focused scrolls the form and changes nothing; a refused Guardar shows its message
// and brings the field it is about into sight, focused.
#include "routed_window.h"
#include "categories/application/categoria_providers.h"
#include "categories/application/categoria_service.h"
#include "categories/categories_module.h"
#include "client/application/client_service.h"
#include "client/client_module.h"
#include "client/presentation/current_account_tab.h"
#include "design_system/theme/theme.h"
#include "service_catalog/application/service_catalog_service.h"
#include "service_catalog/service_catalog_module.h"
#include "settings/application/preference_notifiers.h"
#include "settings/domain/theme_mode_choice.h"
#include "settings/presentation/theme_controller.h"
#include "settings/settings_module.h"
#include "support/mouse_wheel.h"
#include "support/run_task.h"
#include "support/shown_dialog.h"
#include "support/type_into.h"
#include "support/wait_until.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

using namespace tallyra;
using test::runTask;
using test::waitUntil;

namespace scrolling_forms_route {

// The window as main() builds it, themed by the appearance preferences with the large size chosen.
struct LargeWindow : test::RoutedWindow {
    ThemeController theme{*qApp, &providers.settings().themeMode(), &providers.settings().palette(),
                          &providers.settings().uiSize()};
    qint64 monotributista = 0;
    qint64 bandB = 0;
    qint64 client = 0;

    LargeWindow()
    {
        runTask(providers.settings().uiSize().set(UiSize::large));
        EXPECT_TRUE(waitUntil([] { return Theme::current().density() == densityOf(InterfaceSize::large); }));
        CategoriaService& categorias = providers.categories().categoriaProviders().categoriaService();
        for (const Categoria& categoria : runTask(categorias.listCategorias())) {
            if (categoria.nombre() == QStringLiteral("Monotributista"))
                monotributista = categoria.id();
        }
        for (const Subcategoria& band : runTask(categorias.listSubcategoriasByCategoria(monotributista))) {
            if (band.nombre() == QStringLiteral("B"))
                bandB = band.id();
        }
        NewClientInput input;
        input.businessName = QStringLiteral("Acosta, Agustín");
        input.categoriaId = monotributista;
        input.subcategoriaId = bandB;
        client = runTask(providers.clients().service()->createClient(input));
    }

    Client stored() { return runTask(providers.clients().service()->getClient(client)); }

    // Clicks the button named `button` once it shows on the page at `location`; the dialog it opens.
    QDialog* openDialog(const QString& location, const char* button, const char* dialog)
    {
        router.go(location);
        QAbstractButton* opener = nullptr;
        const bool shown = waitUntil(
            [&] {
                QWidget* page = frame->currentPage();
                opener = page ? page->findChild<QAbstractButton*>(QLatin1String(button)) : nullptr;
                return opener && opener->isVisible() && opener->isEnabled();
            },
            10000);
        if (!shown)
            return nullptr;
        QTest::mouseClick(opener, Qt::LeftButton);
        QDialog* opened = test::waitForDialog(&window, QLatin1String(dialog));
        // The focus checks below need the dialog to be the application's active window.
        if (opened) {
            opened->activateWindow();
            EXPECT_TRUE(waitUntil([&] { return opened->isActiveWindow(); }));
        }
        return opened;
    }
    QDialog* editClient()
    {
        QDialog* dialog =
            openDialog(QStringLiteral("/clients/%1?tab=datos").arg(client), "editClientButton", "editClientDialog");
        // The subcategorías arrive after the dialog shows.
        auto* band = dialog ? dialog->findChild<QComboBox*>(QStringLiteral("subcategoriaCombo")) : nullptr;
        EXPECT_TRUE(band && waitUntil([&] { return band->currentData().toLongLong() == bandB; }));
        return dialog;
    }
    QDialog* newClient() { return openDialog(QStringLiteral("/clients"), "newClientButton", "createClientDialog"); }
    QDialog* newService() { return openDialog(QStringLiteral("/master-fee"), "newServiceButton", "serviceFormDialog"); }
};

QScrollArea* formArea(QDialog* dialog)
{
    return dialog->findChild<QScrollArea*>();
}

// The whole of `widget` is on screen: no ancestor up to its window clips any of it.
bool inSight(const QWidget* widget)
{
    if (!widget->isVisible())
        return false;
    for (const QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) {
        const QRect mapped(widget->mapTo(up, QPoint(0, 0)), widget->size());
        if (!up->rect().contains(mapped))
            return false;
        if (up->isWindow())
            break;
    }
    return true;
}

template <typename T>
T* named(QWidget* root, const char* name)
{
    return root->findChild<T*>(QLatin1String(name));
}

// How many pixels of two pictures of one widget differ plainly (not by a shade).
int plainlyDifferentPixels(const QImage& one, const QImage& other)
{
    const QImage a = one.convertToFormat(QImage::Format_RGB32);
    const QImage b = other.convertToFormat(QImage::Format_RGB32);
    if (a.size() != b.size())
        return a.width() * a.height();
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) > 60)
                ++count;
        }
    }
    return count;
}

} // namespace scrolling_forms_route

using scrolling_forms_route::formArea;
using scrolling_forms_route::inSight;
using scrolling_forms_route::LargeWindow;
using scrolling_forms_route::named;
using scrolling_forms_route::plainlyDifferentPixels;

// Wheeling down a form passes over drop-downs: they keep their value and the form scrolls on, and
// Guardar then stores what the user chose, not what the wheel passed over.
TEST(ScrollingFormsRouteTest, TheWheelOverADropDownNobodyFocusedScrollsTheFormAndChangesNothing)
{
    struct Case {
        const char* form;
        const char* combo;
    };
    const Case cases[] = {
        {"Editar cliente", "categoriaCombo"},
        {"Editar cliente", "tipoCombo"},
        {"Nuevo servicio", "tipoBox"},
    };
    LargeWindow app;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.form) + " / " + c.combo);
        const bool client = std::string(c.form) == "Editar cliente";
        QDialog* dialog = client ? app.editClient() : app.newService();
        ASSERT_NE(dialog, nullptr);
        auto* combo = named<QComboBox>(dialog, c.combo);
        ASSERT_NE(combo, nullptr);
        QScrollBar* bar = formArea(dialog)->verticalScrollBar();
        formArea(dialog)->ensureWidgetVisible(combo);
        ASSERT_GT(bar->maximum(), bar->value()) << "the form has room to scroll";
        const QString before = combo->currentText();
        const int top = bar->value();

        test::turnWheelOver(combo, 2);
        EXPECT_EQ(combo->currentText(), before);
        EXPECT_GT(bar->value(), top);
        EXPECT_FALSE(combo->hasFocus());

        // An answered dialog may be deleted at once.
        const QPointer<QDialog> open = dialog;
        if (client) {
            QTest::mouseClick(named<QAbstractButton>(dialog, "saveButton"), Qt::LeftButton);
            ASSERT_TRUE(waitUntil([&] { return !open || !open->isVisible(); }));
            const Client stored = app.stored();
            EXPECT_EQ(stored.categoriaId(), app.monotributista);
            EXPECT_EQ(stored.subcategoriaId(), std::optional<qint64>(app.bandB));
            EXPECT_EQ(stored.tipo(), ClientTipo::recurring);
        } else {
            test::typeLikeAUser(named<QLineEdit>(dialog, "nameField"), QStringLiteral("Consultoría puntual"));
            test::typeLikeAUser(named<QLineEdit>(dialog, "codeField"), QStringLiteral("consultoria"));
            QTest::mouseClick(named<QAbstractButton>(dialog, "saveButton"), Qt::LeftButton);
            ASSERT_TRUE(waitUntil([&] { return !open || !open->isVisible(); }));
            bool found = false;
            for (const Service& service : runTask(app.providers.catalogue().service()->listServices())) {
                if (service.code() == QStringLiteral("consultoria")) {
                    found = true;
                    EXPECT_EQ(service.tipo(), ServiceTipo::recurring);
                }
            }
            EXPECT_TRUE(found);
        }
    }
}

// Once the user has focused a drop-down (Tab, a click), the wheel changes it and the form stays put.
TEST(ScrollingFormsRouteTest, AFocusedDropDownTakesTheWheel)
{
    LargeWindow app;
    QDialog* dialog = app.editClient();
    ASSERT_NE(dialog, nullptr);
    auto* categoria = named<QComboBox>(dialog, "categoriaCombo");
    QScrollBar* bar = formArea(dialog)->verticalScrollBar();
    categoria->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(categoria->hasFocus());
    const int top = bar->value();
    ASSERT_EQ(categoria->currentText(), QStringLiteral("Monotributista"));

    test::turnWheelOver(categoria, 2);
    EXPECT_EQ(categoria->currentText(), QStringLiteral("Persona física"));
    EXPECT_EQ(bar->value(), top);
}

// A refused Guardar, wherever the form was scrolled: the message is in sight and so is its field,
// which has the focus.
TEST(ScrollingFormsRouteTest, ARefusalShowsItsMessageAndItsFieldFocusedInSight)
{
    struct Case {
        const char* name;
        std::function<QDialog*(LargeWindow&)> open;
        // Types what the case needs; the form is then scrolled to the top or the bottom.
        std::function<void(QDialog*)> fill;
        bool scrolledToBottom;
        const char* save;
        const char* field;
        const char* message;
        QString text;
    };
    const auto typeName = [](QDialog* dialog) {
        test::typeLikeAUser(named<QLineEdit>(dialog, "nameField"), QStringLiteral("Consultoría puntual"));
    };
    const auto badEmail = [](QDialog* dialog) {
        test::typeLikeAUser(named<QLineEdit>(dialog, "emailField"), QStringLiteral("sin-arroba.com"));
    };
    const std::vector<Case> cases = {
        {"a service without code, from the top", &LargeWindow::newService, typeName, false, "saveButton", "codeField",
         "formError", QStringLiteral("El código es obligatorio.")},
        {"a service without code, from the bottom", &LargeWindow::newService, typeName, true, "saveButton", "codeField",
         "formError", QStringLiteral("El código es obligatorio.")},
        {"a client without name, from the bottom", &LargeWindow::newClient, [](QDialog*) {}, true, "createButton",
         "businessNameField", "businessNameError", QStringLiteral("Obligatorio")},
        {"a client's bad e-mail, from the top", &LargeWindow::editClient, badEmail, false, "saveButton", "emailField",
         "emailError", QStringLiteral("Formato de email inválido")},
    };
    LargeWindow app;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDialog* dialog = c.open(app);
        ASSERT_NE(dialog, nullptr);
        c.fill(dialog);
        QScrollBar* bar = formArea(dialog)->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 0) << "the form scrolls at the large size";
        bar->setValue(c.scrolledToBottom ? bar->maximum() : 0);
        auto* field = named<QWidget>(dialog, c.field);
        ASSERT_NE(field, nullptr);

        QTest::mouseClick(named<QAbstractButton>(dialog, c.save), Qt::LeftButton);
        auto* message = named<QLabel>(dialog, c.message);
        ASSERT_TRUE(waitUntil([&] { return message->isVisible(); }));
        EXPECT_EQ(message->text(), c.text);
        EXPECT_TRUE(inSight(message));
        EXPECT_TRUE(inSight(field));
        EXPECT_TRUE(field->hasFocus());
        EXPECT_TRUE(dialog->isVisible());
        const QPointer<QDialog> open = dialog;
        dialog->reject();
        ASSERT_TRUE(waitUntil([&] { return !open || !open->isVisible(); }));
    }
}

// The current account is a page that scrolls too: a refused payment, typed and registered with the
// page scrolled down, brings the amount and its message back into sight.
TEST(ScrollingFormsRouteTest, ARefusedPaymentBringsItsAmountIntoSight)
{
    LargeWindow app;
    app.router.go(QStringLiteral("/clients/%1?tab=cuenta-corriente").arg(app.client));
    QLineEdit* amount = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            QWidget* page = app.frame->currentPage();
            auto* tab = page ? page->findChild<CurrentAccountTab*>(QStringLiteral("currentAccountTab")) : nullptr;
            amount = tab && tab->isLoaded() ? named<QLineEdit>(tab, "payAmount") : nullptr;
            return amount && amount->isVisible();
        },
        10000));
    QWidget* tab = app.frame->currentPage()->findChild<CurrentAccountTab*>(QStringLiteral("currentAccountTab"));
    // A laptop's window: the tab's header, forms and list do not fit in it at the large size.
    app.window.resize(1024, 560);
    app.frame->resize(1024, 560);
    QScrollBar* bar = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* up = amount->parentWidget(); up && !bar; up = up->parentWidget()) {
            auto* area = qobject_cast<QScrollArea*>(up);
            if (area && area->verticalScrollBar()->maximum() > 0)
                bar = area->verticalScrollBar();
        }
        return bar != nullptr;
    })) << "the page scrolls in a small window";
    bar->setValue(bar->maximum());
    ASSERT_FALSE(inSight(amount));

    test::typeLikeAUser(amount, QStringLiteral("doce"));
    QTest::mouseClick(named<QAbstractButton>(tab, "registerPayment"), Qt::LeftButton);
    auto* message = named<QLabel>(tab, "payAmountError");
    ASSERT_TRUE(waitUntil([&] { return message->isVisible(); }));
    EXPECT_FALSE(message->text().isEmpty());
    EXPECT_TRUE(inSight(message));
    EXPECT_TRUE(inSight(amount));
    EXPECT_TRUE(amount->hasFocus());
}

// Tab and Shift+Tab walk every field of the client dialogs in the form's order, in light and dark:
// each stop is scrolled whole into sight and shows that it has the focus (a mark around it, more
// than a text cursor), and Tab leaves the notes without writing a tab into them.
TEST(ScrollingFormsRouteTest, TabAndShiftTabWalkEveryFieldOfTheClientDialogsShownAndInSight)
{
    struct Case {
        const char* form;
        std::function<QDialog*(LargeWindow&)> open;
        std::vector<const char*> stops;
    };
    const std::vector<Case> cases = {
        {"Nuevo cliente", &LargeWindow::newClient,
         {"businessNameField", "cuitField", "categoriaCombo", "tipoCombo", "phoneCountryCombo", "phoneNumberEdit",
          "emailField", "addressField", "notesField", "consentCombo", "cancelButton", "createButton"}},
        {"Editar cliente", &LargeWindow::editClient,
         {"businessNameField", "cuitField", "categoriaCombo", "subcategoriaCombo", "tipoCombo", "phoneCountryCombo",
          "phoneNumberEdit", "emailField", "addressField", "statusCombo", "notesField", "consentCombo",
          "cancelButton", "saveButton"}},
    };
    LargeWindow app;
    for (const ThemeModeChoice mode : {ThemeModeChoice::light, ThemeModeChoice::dark}) {
        runTask(app.providers.settings().themeMode().set(mode));
        const Brightness brightness = mode == ThemeModeChoice::dark ? Brightness::dark : Brightness::light;
        ASSERT_TRUE(waitUntil([&] { return Theme::current().brightness() == brightness; }));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.form) + (mode == ThemeModeChoice::dark ? " (dark)" : " (light)"));
            QDialog* dialog = c.open(app);
            ASSERT_NE(dialog, nullptr);
            ASSERT_GT(formArea(dialog)->verticalScrollBar()->maximum(), 0) << "the form scrolls at the large size";
            auto* notes = named<QPlainTextEdit>(dialog, "notesField");
            const QString notesBefore = notes->toPlainText();
            const int count = int(c.stops.size());
            // Forward from the first field round to it again, then backward the same way.
            for (const bool forward : {true, false}) {
                SCOPED_TRACE(forward ? "Tab" : "Shift+Tab");
                for (int step = 0; step < count; ++step) {
                    const int at = forward ? step : (count - step) % count;
                    QWidget* focused = QApplication::focusWidget();
                    ASSERT_NE(focused, nullptr);
                    ASSERT_EQ(focused->objectName().toStdString(), c.stops[at]) << "stop " << step;
                    EXPECT_TRUE(inSight(focused)) << c.stops[at];
                    const QImage withFocus = focused->grab().toImage();
                    if (forward && focused == notes)
                        QTest::keyClicks(notes, QStringLiteral("Sigue"));
                    if (forward)
                        QTest::keyClick(focused, Qt::Key_Tab);
                    else
                        QTest::keyClick(focused, Qt::Key_Backtab, Qt::ShiftModifier);
                    ASSERT_FALSE(focused->hasFocus()) << c.stops[at] << " keeps the focus";
                    if (focused == notes)
                        continue; // what was typed changes its picture
                    const QImage without = focused->grab().toImage();
                    EXPECT_GE(plainlyDifferentPixels(withFocus, without), focused->width() + focused->height())
                        << c.stops[at] << " shows no focus";
                }
                ASSERT_NE(QApplication::focusWidget(), nullptr);
                EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), c.stops[0]);
            }
            EXPECT_EQ(notes->toPlainText(), notesBefore + QStringLiteral("Sigue"));
            EXPECT_FALSE(notes->toPlainText().contains(QLatin1Char('\t')));
            const QPointer<QDialog> open = dialog;
            dialog->reject();
            ASSERT_TRUE(waitUntil([&] { return !open || !open->isVisible(); }));
        }
    }
}
