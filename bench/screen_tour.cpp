// Walks the window's pages over a data home and saves a picture of each, in the light and the dark
// theme, with the dialogs the studio meets there (the restore file dialog, a ticket sent offline,
// a payment's imputation, the projection's year PDF being written). A tool for looking at the screens, not a benchmark. Under Xvfb:
//   xvfb-run -a -s '-screen 0 1600x1000x24' build/bench/screen_tour <data home> <folder for the pictures> [stop]
// where [stop] keeps only the stops whose name holds it (e.g. "proyeccion").
// <data home> holds tallyra/tallyra.db, e.g. the file `report_screens_bench --keep <data home>` leaves.
// The keyring is the system's: without one (Xvfb, no session) the pages that need it show why.

#include "app/providers.h"
#include "app/tallyra_app.h"
#include "app/router/router.h"
#include "platform/product_paths.h"
#include "platform/ui/qt_translations.h"
#include "platform/url_opener.h"
#include "settings/presentation/theme_controller.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <functional>

using namespace tallyra;

namespace {

class NoUrls final : public UrlOpener {
public:
    bool openUrl(const QUrl&) override { return true; }
};

// Turns the loop for `ms`; the pages a route change left are deleted as the program's own loop
// would (these loops run outside it, where deferred deletions wait).
void settle(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The whole screen, so window-modal layers and dialogs show as the user sees them.
void shoot(const QString& file)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen->grabWindow(0).save(file))
        std::fprintf(stderr, "could not write %s\n", qPrintable(file));
    else
        std::printf("%s\n", qPrintable(file));
}

QAbstractButton* buttonWithText(QWidget* root, const QString& text)
{
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        if (button->isVisible() && button->text().remove(QLatin1Char('&')) == text)
            return button;
    }
    return nullptr;
}

struct Stop {
    QString name;
    QString location;
    // Runs after the page settled; opens a dialog to picture, and closes it after `shot` ran.
    std::function<void(QMainWindow*, const std::function<void()>& shot)> action;
};

// Clicks a button, lets the dialog open and be pictured, then closes whatever modal is up.
std::function<void(QMainWindow*, const std::function<void()>&)> clickAndShoot(QString text,
                                                                              std::function<void(QWidget*)> fill = {})
{
    return [text, fill](QMainWindow* window, const std::function<void()>& shot) {
        QAbstractButton* button = buttonWithText(window, text);
        if (!button) {
            std::fprintf(stderr, "no button \"%s\"\n", qPrintable(text));
            return;
        }
        QTimer::singleShot(0, button, &QAbstractButton::click);
        settle(1500);
        QWidget* modal = QApplication::activeModalWidget();
        if (fill && modal) {
            fill(modal);
            settle(3000);
        }
        shot();
        if ((modal = QApplication::activeModalWidget()))
            modal->close();
        settle(300);
    };
}

// Waits until `done` holds, the event loop turning, for at most `ms`.
bool settleUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return done();
}

// The projection switched to 12 months and its PDF started: the picture shows the export's
// progress and "Cancelar", which then stops it.
void projectionExport(QMainWindow* window, const std::function<void()>& shot)
{
    auto* twelve = window->findChild<QAbstractButton*>(QStringLiteral("horizon12"));
    if (!twelve) {
        std::fprintf(stderr, "no 12-month horizon\n");
        return;
    }
    twelve->click();
    const auto pdfReady = [window] {
        auto* pdf = window->findChild<QAbstractButton*>(QStringLiteral("exportPdf"));
        return pdf && pdf->isVisible() && pdf->isEnabled();
    };
    settle(500);
    if (!settleUntil(pdfReady, 60000)) {
        std::fprintf(stderr, "the 12-month projection did not load\n");
        return;
    }
    settle(500);
    window->findChild<QAbstractButton*>(QStringLiteral("exportPdf"))->click();
    const auto progressShown = [window] {
        auto* progress = window->findChild<QWidget*>(QStringLiteral("exportProgress"));
        return progress && progress->isVisible();
    };
    if (!settleUntil(progressShown, 5000)) {
        std::fprintf(stderr, "no export progress shown\n");
        return;
    }
    settle(1200);
    shot();
    if (QAbstractButton* cancel = buttonWithText(window, QStringLiteral("Cancelar")))
        cancel->click();
    settleUntil([&] { return !progressShown(); }, 60000);
    settle(300);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: screen_tour <data home> <folder for the pictures>\n");
        return 2;
    }
    installQtTranslations(application);
    const QString home = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(out);
    QDir().mkpath(home + QStringLiteral("/Documents"));
    QDir().mkpath(home + QStringLiteral("/tmp"));
    Providers::Overrides overrides;
    overrides.paths =
        std::make_shared<FixedProductPaths>(home, home + QStringLiteral("/Documents"), home + QStringLiteral("/tmp"));
    overrides.urlOpener = std::make_shared<NoUrls>();
    Providers providers(overrides);
    // No stored mode: "system", which the tour sets to light and then to dark.
    ThemeController theme(application, nullptr, nullptr, nullptr);
    TallyraApp app(providers);
    app.start();
    settle(4000);
    QMainWindow* window = app.window();
    window->resize(1600, 1000);
    window->move(0, 0);

    const auto fillTicket = [](QWidget* dialog) {
        if (auto* subject = dialog->findChild<QLineEdit*>(QStringLiteral("ticketSubject")))
            subject->setText(QStringLiteral("No puedo exportar el resumen"));
        if (auto* text = dialog->findChild<QPlainTextEdit*>(QStringLiteral("ticketDescription")))
            text->setPlainText(QStringLiteral("Al exportar el resumen de cuenta no pasa nada."));
        if (auto* consent = dialog->findChild<QCheckBox*>(QStringLiteral("consent_checkbox")))
            consent->setChecked(true);
        if (QAbstractButton* send = buttonWithText(dialog, QStringLiteral("Enviar ticket")))
            send->click();
    };
    const QList<Stop> stops = {
        {QStringLiteral("clientes"), QStringLiteral("/clients"), {}},
        {QStringLiteral("cuenta-corriente"), QStringLiteral("/clients/1?tab=cuenta-corriente"), {}},
        {QStringLiteral("imputar"), QStringLiteral("/clients/1?tab=cuenta-corriente"),
         clickAndShoot(QStringLiteral("Imputar"))},
        {QStringLiteral("catalogo"), QStringLiteral("/master-fee"), {}},
        {QStringLiteral("reportes"), QStringLiteral("/reports"), {}},
        {QStringLiteral("proyeccion"), QStringLiteral("/reports/projection"), {}},
        {QStringLiteral("proyeccion-pdf"), QStringLiteral("/reports/projection"), projectionExport},
        {QStringLiteral("estudio"), QStringLiteral("/settings"), {}},
        {QStringLiteral("apariencia"), QStringLiteral("/settings/apariencia"), {}},
        {QStringLiteral("whatsapp"), QStringLiteral("/settings/whatsapp"), {}},
        {QStringLiteral("plantillas"), QStringLiteral("/templates"), {}},
        {QStringLiteral("auditoria"), QStringLiteral("/settings/audit"), {}},
        {QStringLiteral("boveda"), QStringLiteral("/settings/credenciales"), {}},
        {QStringLiteral("backup"), QStringLiteral("/settings/backup"), {}},
        {QStringLiteral("restaurar"), QStringLiteral("/settings/backup"),
         clickAndShoot(QStringLiteral("Restaurar desde backup"))},
        {QStringLiteral("flujos"), QStringLiteral("/settings/flows"), {}},
        {QStringLiteral("arca"), QStringLiteral("/settings/arca"), {}},
        {QStringLiteral("soporte"), QStringLiteral("/settings/soporte"), {}},
        {QStringLiteral("ticket-sin-red"), QStringLiteral("/settings/soporte"),
         clickAndShoot(QStringLiteral("Abrir nuevo ticket"), fillTicket)},
    };
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        theme.setSystemBrightness(brightness);
        const QString mode = brightness == Brightness::light ? QStringLiteral("claro") : QStringLiteral("oscuro");
        int index = 0;
        for (const Stop& stop : stops) {
            if (argc > 3 && !stop.name.contains(QString::fromLocal8Bit(argv[3]))) {
                ++index;
                continue;
            }
            const QString file =
                QStringLiteral("%1/%2-%3-%4.png").arg(out).arg(++index, 2, 10, QLatin1Char('0')).arg(stop.name, mode);
            app.router().go(stop.location);
            settle(2500);
            if (stop.action)
                stop.action(window, [&file] { shoot(file); });
            else
                shoot(file);
        }
    }
    return 0;
}
