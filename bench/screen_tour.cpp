// Walks the window's pages over a data home and saves a picture of each, in the light and the dark
// theme, with the dialogs the studio meets there ("Nuevo cliente", "Editar cliente" with a drop-down
// open, a question, a payment's imputation and a refused payment edit, "Nuevo servicio" and its
// refusal of a missing code, the audit diff and the log of calls to outside services with one call
// opened, the restore and the certificate request's file dialogs, a ticket sent offline). A tool for
// looking at the screens, not a benchmark. Under Xvfb:
//   xvfb-run -a -s '-screen 0 1600x1000x24' build/bench/screen_tour <data home> <folder for the pictures>
// <data home> holds tallyra/tallyra.db, e.g. the file `report_screens_bench --keep <data home>` leaves;
// the tour writes to it (a payment, a client edit, a flow and its run, account groups switched on
// with two groups), so give it a copy. The palette and the interface size are the file's own:
//   sqlite3 <data home>/tallyra/tallyra.db "UPDATE app_preferences SET ui_size = 'large'"
// pictures the large interface size.
// The keyring is the system's: without one (Xvfb, no session) the pages that need it show why.
// The tour runs inside an event loop, as the program does: pages the router replaces are deleted
// (a top-level processEvents() never runs deleteLater(), which left old pages painted under the
// new ones), and a dialog run with exec() is pictured and closed from a timer inside its own loop.

#include "app/providers.h"
#include "app/tallyra_app.h"
#include "app/router/router.h"
#include "audit/presentation/audit_diff_dialog.h"
#include "audit/presentation/audit_panel.h"
#include "categories/application/categoria_providers.h"
#include "categories/application/categoria_service.h"
#include "categories/categories_module.h"
#include "client/application/client_group_service.h"
#include "client/application/client_service.h"
#include "client/application/enable_client_groups_notifier.h"
#include "client/client_module.h"
#include "client/presentation/entry_row.h"
#include "design_system/feedback/modal_overlay.h"
#include "flows/application/flow_engine.h"
#include "flows/domain/audience.h"
#include "flows/domain/flow.h"
#include "flows/domain/flow_action.h"
#include "flows/domain/trigger_schedule.h"
#include "flows/domain/repository.h"
#include "flows/flows_module.h"
#include "platform/product_paths.h"
#include "platform/ui/file_picker.h"
#include "platform/ui/qt_translations.h"
#include "platform/url_opener.h"
#include "settings/presentation/theme_controller.h"
#include "settings/settings_module.h"
#include "flows/flows_module_internals.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>

#include <qcoro/qcorotask.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <utility>

using namespace tallyra;

namespace {

class NoUrls final : public UrlOpener {
public:
    bool openUrl(const QUrl&) override { return true; }
};

// Runs the event loop for `ms`: posted deletions, timers and the database worker's answers. The
// tour runs inside one callback, where Qt keeps a deleteLater() for when that callback returns:
// the pages the router replaced are deleted here, as the program's own loop deletes them.
void settle(int ms)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool settleUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        settle(50);
    }
    return true;
}

// The whole screen, so window-modal layers and dialogs show as the user sees them.
void shoot(const QString& file)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen->grabWindow(0).save(file))
        std::fprintf(stderr, "could not write %s\n", qPrintable(file));
    else
        std::printf("%s\n", qPrintable(file));
    std::fflush(stdout);
}

QAbstractButton* buttonWithText(QWidget* root, const QString& text)
{
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        if (button->isVisible() && button->text().remove(QLatin1Char('&')) == text)
            return button;
    }
    return nullptr;
}

void closeModals()
{
    for (int i = 0; i < 4; ++i) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        modal->close();
        settle(300);
    }
}

class Tour {
public:
    Tour(QMainWindow* window, Router& router, QString out)
        : m_window(window), m_router(router), m_out(std::move(out))
    {
    }

    void setMode(const QString& mode)
    {
        m_mode = mode;
        m_index = 0;
    }
    bool light() const { return m_mode == QStringLiteral("claro"); }
    QMainWindow* window() const { return m_window; }

    void go(const QString& location, int ms = 2500)
    {
        m_router.go(location);
        settle(ms);
    }

    void shot(const QString& name)
    {
        shoot(QStringLiteral("%1/%2-%3-%4.png")
                  .arg(m_out)
                  .arg(++m_index, 2, 10, QLatin1Char('0'))
                  .arg(name, m_mode));
    }

    // Runs `start` (which may open a dialog with exec()); `delay` ms later, inside whatever loop then
    // runs, `whileOpen` gets the modal dialog, and the modals are closed.
    void withDialog(const std::function<void()>& start, const std::function<void(QWidget*)>& whileOpen,
                    int delay = 1500)
    {
        auto done = std::make_shared<bool>(false);
        QTimer::singleShot(delay, m_window, [done, whileOpen] {
            whileOpen(QApplication::activeModalWidget());
            closeModals();
            *done = true;
        });
        QTimer::singleShot(0, m_window, start);
        if (!settleUntil([done] { return *done; }, 60000))
            std::fprintf(stderr, "a dialog did not close\n");
        settle(300);
    }

    // Clicks the visible button and pictures the dialog it opens.
    void clickAndShoot(const QString& text, const QString& name, const std::function<void(QWidget*)>& fill = {})
    {
        QAbstractButton* button = buttonWithText(m_window, text);
        if (!button) {
            std::fprintf(stderr, "no button \"%s\"\n", qPrintable(text));
            return;
        }
        withDialog([button = QPointer<QAbstractButton>(button)] { if (button) button->click(); },
                   [this, fill, name](QWidget* modal) {
                       if (fill && modal) {
                           fill(modal);
                           settle(3000);
                       }
                       shot(name);
                   });
    }

private:
    QMainWindow* m_window;
    Router& m_router;
    QString m_out;
    QString m_mode;
    int m_index = 0;
};

template<typename T>
T* visibleChild(QWidget* root, const QString& name = {})
{
    for (T* child : root->findChildren<T*>(name)) {
        if (child->isVisible())
            return child;
    }
    return nullptr;
}

void selectTab(QWidget* root, const QString& prefix)
{
    for (QTabBar* bar : root->findChildren<QTabBar*>()) {
        for (int i = 0; bar->isVisible() && i < bar->count(); ++i) {
            if (bar->tabText(i).startsWith(prefix)) {
                bar->setCurrentIndex(i);
                settle(1500);
                return;
            }
        }
    }
    std::fprintf(stderr, "no tab \"%s\"\n", qPrintable(prefix));
}

// A monthly accrual flow and one run of it, so that the flows pages have something to show.
std::pair<qint64, qint64> flowWithRun(Providers& providers)
{
    FlowFields fields;
    fields.nombre = QStringLiteral("Honorarios mensuales");
    fields.trigger = TriggerSchedule::monthlyOnDay(5);
    fields.audience = Audience(ClientsListFilter(), BalanceCondition::todos);
    fields.createdAt = QDateTime::currentDateTimeUtc();
    fields.updatedAt = fields.createdAt;
    const QList<FlowAction> actions{FlowAction(0, 1, FlowActionKind::accrueRecurringFees, AccrueRecurringFeesParams{})};
    FlowsModule& flows = providers.flows();
    try {
        auto create = internals(flows).repository()->create(providers.database(), Flow(fields), actions);
        const qint64 flow = QCoro::waitFor(std::move(create));
        auto queue = flows.engine()->queueManualRun(flow);
        const qint64 run = QCoro::waitFor(std::move(queue));
        auto execute = flows.engine()->runOne(run);
        QCoro::waitFor(std::move(execute));
        return {flow, run};
    } catch (const std::exception& error) {
        std::fprintf(stderr, "no flow: %s\n", error.what());
        return {0, 0};
    }
}

// An edit of the client's name and categoría, so that the audit pages have a change to show.
void editClient(Providers& providers, qint64 id)
{
    try {
        auto listing = providers.categories().categoriaProviders().categoriaService().listCategorias();
        const QList<Categoria> categorias = QCoro::waitFor(std::move(listing));
        auto reading = providers.clients().service()->getClient(id);
        ClientUpdateInput edit = updateInputOf(QCoro::waitFor(std::move(reading)));
        edit.businessName = edit.businessName + QStringLiteral(" y Asociados");
        for (const Categoria& categoria : categorias) {
            if (categoria.id() != edit.categoriaId) {
                edit.categoriaId = categoria.id();
                break;
            }
        }
        auto update = providers.clients().service()->updateClient(edit);
        QCoro::waitFor(std::move(update));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "no client edit: %s\n", error.what());
    }
}

// Account groups switched on, with two principals and their secondaries, so that the group
// report shows groups (while the switch is off its route leads back to the reports).
void groupsWithAccounts(Providers& providers)
{
    try {
        auto switching = providers.clients().enableClientGroups().set(true);
        QCoro::waitFor(std::move(switching));
        const std::shared_ptr<ClientGroupService> groups = providers.clients().groupService();
        const std::pair<qint64, qint64> links[] = {{11, 10}, {12, 10}, {13, 10}, {21, 20}};
        for (const auto& [child, principal] : links) {
            auto linking = groups->linkAsChild(child, principal);
            QCoro::waitFor(std::move(linking));
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "no account groups: %s\n", error.what());
    }
}

// The client's history under its data, and the diff of its last change.
void clientHistory(Tour& tour)
{
    QMainWindow* window = tour.window();
    if (auto* toggle = visibleChild<QToolButton>(window, QStringLiteral("historyToggle"))) {
        toggle->click();
        settle(2000);
    }
    tour.shot(QStringLiteral("cliente-historial"));
    auto* diff = visibleChild<QToolButton>(window, QStringLiteral("auditTimelineDiff"));
    if (!diff) {
        std::fprintf(stderr, "no history diff\n");
        return;
    }
    tour.withDialog([diff = QPointer<QToolButton>(diff)] { if (diff) diff->click(); },
                    [&tour, window](QWidget*) {
                        AuditDiffDialog* dialog = visibleChild<AuditDiffDialog>(window);
                        tour.shot(QStringLiteral("cliente-cambios"));
                        if (dialog) {
                            if (auto* raw = dialog->findChild<QAbstractButton*>(QStringLiteral("auditDiffRawToggle"))) {
                                raw->click();
                                settle(500);
                                tour.shot(QStringLiteral("cliente-cambios-json"));
                            }
                            dialog->close();
                        }
                    });
}

// "Editar pago" on a payment with imputations, its amount lowered below them: the refusal under
// the fields.
void editImputedPayment(Tour& tour)
{
    auto* payments = visibleChild<EntryListView>(tour.window(), QStringLiteral("paymentsList"));
    int row = -1;
    for (int i = 0; payments && i < payments->entries()->rowCount(); ++i) {
        const LedgerEntryView& view = payments->entries()->viewAt(i);
        if (view.appliedFromPayment && view.appliedFromPayment->cents() > 0 && !payments->rowGeometry(i).menu.isEmpty()) {
            row = i;
            break;
        }
    }
    if (row < 0) {
        std::fprintf(stderr, "no imputed payment\n");
        return;
    }
    tour.withDialog(
        [payments = QPointer<EntryListView>(payments), row] {
            QMenu* menu = payments ? payments->openMenu(row) : nullptr;
            for (QAction* action : menu ? menu->actions() : QList<QAction*>()) {
                if (action->text() == QStringLiteral("Editar")) {
                    menu->hide();
                    action->trigger();
                    return;
                }
            }
            std::fprintf(stderr, "no \"Editar\" in the payment's menu\n");
        },
        [&tour](QWidget*) {
            QWidget* dialog = visibleChild<QDialog>(tour.window(), QStringLiteral("editEntryDialog"));
            auto* amount = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("editAmount")) : nullptr;
            auto* save = dialog ? dialog->findChild<QAbstractButton*>(QStringLiteral("editSave")) : nullptr;
            if (!amount || !save) {
                std::fprintf(stderr, "no payment edit dialog\n");
                return;
            }
            tour.shot(QStringLiteral("editar-pago"));
            amount->setText(QStringLiteral("1,00"));
            save->click();
            settle(2500);
            tour.shot(QStringLiteral("editar-pago-rechazo"));
        });
}

// "Editar cliente", then its categoría drop-down open.
void editClientDialog(Tour& tour)
{
    tour.shot(QStringLiteral("cliente-datos"));
    auto* edit = visibleChild<QToolButton>(tour.window(), QStringLiteral("editClientButton"));
    if (!edit) {
        std::fprintf(stderr, "no edit pencil\n");
        return;
    }
    tour.withDialog([edit = QPointer<QToolButton>(edit)] { if (edit) edit->click(); },
                    [&tour](QWidget*) {
                        tour.shot(QStringLiteral("editar-cliente"));
                        QWidget* dialog = visibleChild<QDialog>(tour.window(), QStringLiteral("editClientDialog"));
                        auto* combo = dialog ? dialog->findChild<QComboBox*>(QStringLiteral("categoriaCombo")) : nullptr;
                        if (!combo)
                            return;
                        combo->showPopup();
                        settle(800);
                        tour.shot(QStringLiteral("editar-cliente-categoria"));
                        combo->hidePopup();
                        settle(300);
                    });
    // A question asked before a change: "Dar de baja", answered with its cancel.
    tour.clickAndShoot(QStringLiteral("Dar de baja"), QStringLiteral("pregunta-baja"));
}

void currentAccount(Tour& tour)
{
    QMainWindow* window = tour.window();
    if (tour.light()) {
        // A payment typed as the studio types it, left to impute.
        if (auto* amount = [&]() -> QLineEdit* {
                for (QLineEdit* edit : window->findChildren<QLineEdit*>())
                    if (edit->isVisible() && edit->placeholderText() == QStringLiteral("Monto (pesos)"))
                        return edit;
                return nullptr;
            }()) {
            amount->setText(QStringLiteral("1.500,50"));
            if (QAbstractButton* record = buttonWithText(window, QStringLiteral("Registrar")))
                record->click();
            settle(3000);
        } else {
            std::fprintf(stderr, "no amount field\n");
        }
    }
    tour.shot(QStringLiteral("cuenta-corriente"));
    selectTab(window, QStringLiteral("Pagos"));
    tour.shot(QStringLiteral("pagos"));
    auto* payments = visibleChild<EntryListView>(window, QStringLiteral("paymentsList"));
    int row = -1;
    for (int i = 0; payments && i < payments->entries()->rowCount(); ++i) {
        if (!payments->rowGeometry(i).imputar.isEmpty()) {
            row = i;
            break;
        }
    }
    if (row < 0) {
        std::fprintf(stderr, "no payment to impute\n");
        return;
    }
    tour.withDialog([payments = QPointer<EntryListView>(payments), row] { if (payments) payments->imputar(row); },
                    [&tour](QWidget*) { tour.shot(QStringLiteral("imputar")); });
    editImputedPayment(tour);
}

void statementPicker(Tour& tour)
{
    tour.shot(QStringLiteral("resumen"));
    if (auto* search = visibleChild<QLineEdit>(tour.window(), QStringLiteral("pickerSearch"))) {
        search->setText(QStringLiteral("gonzalez"));
        settle(1500);
        tour.shot(QStringLiteral("resumen-buscar"));
        search->setText(QStringLiteral("zzzz"));
        settle(1500);
        tour.shot(QStringLiteral("resumen-sin-coincidencias"));
        search->clear();
    }
}

// The vault page and, when the vault is not set up yet, its setup dialog (a layer inside the
// window, closed here by hand: it does not close on a click outside).
void vaultSetup(Tour& tour)
{
    tour.shot(QStringLiteral("boveda"));
    QAbstractButton* setup = buttonWithText(tour.window(), QStringLiteral("Configurar bóveda"));
    if (!setup)
        return;
    setup->click();
    settle(1500);
    tour.shot(QStringLiteral("crear-boveda"));
    for (ModalOverlay* overlay : tour.window()->findChildren<ModalOverlay*>())
        overlay->finish(QDialog::Rejected);
    settle(500);
}

void auditDiff(Tour& tour)
{
    tour.shot(QStringLiteral("auditoria"));
    auto* events = visibleChild<QListView>(tour.window(), QStringLiteral("auditEvents"));
    auto* delegate = events ? qobject_cast<AuditEventDelegate*>(events->itemDelegate()) : nullptr;
    if (!delegate || events->model()->rowCount() == 0) {
        std::fprintf(stderr, "no audit event\n");
        return;
    }
    tour.withDialog([delegate, index = events->model()->index(0, 0)] { Q_EMIT delegate->diffClicked(index); },
                    [&tour](QWidget* modal) {
                        tour.shot(QStringLiteral("auditoria-cambios"));
                        if (QAbstractButton* raw = modal ? modal->findChild<QAbstractButton*>(
                                                               QStringLiteral("auditDiffRawToggle"))
                                                         : nullptr) {
                            raw->click();
                            settle(500);
                            tour.shot(QStringLiteral("auditoria-json"));
                        }
                    });
    // The calls to outside services, one of them opened.
    auto* workspace = tour.window()->findChild<AuditWorkspace*>();
    if (!workspace) {
        std::fprintf(stderr, "no audit workspace\n");
        return;
    }
    workspace->selectSegment(1);
    settle(1500);
    tour.shot(QStringLiteral("auditoria-integraciones"));
    if (auto* header = visibleChild<QAbstractButton>(tour.window(), QStringLiteral("apiLogTileHeader"))) {
        header->click();
        settle(500);
        tour.shot(QStringLiteral("auditoria-integraciones-detalle"));
    }
    workspace->selectSegment(0);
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
    const QString documents = home + QStringLiteral("/Documents");
    QDir().mkpath(documents);
    QDir().mkpath(home + QStringLiteral("/tmp"));
    Providers::Overrides overrides;
    overrides.paths = std::make_shared<FixedProductPaths>(home, documents, home + QStringLiteral("/tmp"));
    overrides.urlOpener = std::make_shared<NoUrls>();
    Providers providers(overrides);
    // No stored mode: "system", which the tour sets to light and then to dark. The palette and the
    // interface size are the file's (Ajustes → Apariencia).
    ThemeController theme(application, nullptr, &providers.settings().palette(), &providers.settings().uiSize());
    TallyraApp app(providers);
    app.start();
    settle(4000);
    QMainWindow* window = app.window();
    window->resize(1600, 1000);
    window->move(0, 0);
    const auto [flow, run] = flowWithRun(providers);
    editClient(providers, 1);
    groupsWithAccounts(providers);
    const QString flowPath = QStringLiteral("/settings/flows/%1").arg(flow);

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
    struct Stop {
        QString name;
        QString location;
        std::function<void(Tour&)> action; // pictures the page itself when it has one
    };
    const QList<Stop> stops = {
        {QStringLiteral("clientes"), QStringLiteral("/clients"),
         [](Tour& tour) {
             tour.shot(QStringLiteral("clientes"));
             tour.clickAndShoot(QStringLiteral("Nuevo cliente"), QStringLiteral("nuevo-cliente"));
         }},
        {QStringLiteral("cliente"), QStringLiteral("/clients/1"), clientHistory},
        {QStringLiteral("cliente-editar"), QStringLiteral("/clients/1"), editClientDialog},
        {QStringLiteral("cuenta-corriente"), QStringLiteral("/clients/1?tab=cuenta-corriente"), currentAccount},
        {QStringLiteral("servicios"), QStringLiteral("/clients/1?tab=servicios"), {}},
        {QStringLiteral("documentos"), QStringLiteral("/clients/1?tab=documentos"), {}},
        {QStringLiteral("catalogo"), QStringLiteral("/master-fee"),
         [](Tour& tour) {
             tour.shot(QStringLiteral("catalogo"));
             tour.clickAndShoot(QStringLiteral("Nuevo servicio"), QStringLiteral("nuevo-servicio"));
             // Guardar without a code, the form scrolled to its end: the refusal and the code field
             // come into sight.
             tour.clickAndShoot(QStringLiteral("Nuevo servicio"), QStringLiteral("nuevo-servicio-sin-codigo"),
                                [](QWidget* dialog) {
                                    if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("nameField")))
                                        name->setText(QStringLiteral("Consultoría puntual"));
                                    if (auto* area = dialog->findChild<QScrollArea*>())
                                        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
                                    if (auto* save = dialog->findChild<QAbstractButton*>(QStringLiteral("saveButton")))
                                        save->click();
                                });
         }},
        {QStringLiteral("reportes"), QStringLiteral("/reports"), {}},
        {QStringLiteral("catalogo-reportes"), QStringLiteral("/reports/catalog"), {}},
        {QStringLiteral("cobranzas"), QStringLiteral("/reports/collections"), {}},
        {QStringLiteral("devengamientos"), QStringLiteral("/reports/accruals"), {}},
        {QStringLiteral("saldos"), QStringLiteral("/reports/balances"), {}},
        {QStringLiteral("deudores"), QStringLiteral("/reports/top-debtors"), {}},
        {QStringLiteral("resumen"), QStringLiteral("/reports/client-statement"), statementPicker},
        {QStringLiteral("resumen-mensual"), QStringLiteral("/reports/monthly-summary"), {}},
        {QStringLiteral("antiguedad"), QStringLiteral("/reports/aging"), {}},
        {QStringLiteral("auditoria-reporte"), QStringLiteral("/reports/audit-trail"), {}},
        {QStringLiteral("proyeccion"), QStringLiteral("/reports/projection"), {}},
        {QStringLiteral("grupos"), QStringLiteral("/reports/group-report"), {}},
        {QStringLiteral("estudio"), QStringLiteral("/settings"), {}},
        {QStringLiteral("apariencia"), QStringLiteral("/settings/apariencia"), {}},
        {QStringLiteral("whatsapp"), QStringLiteral("/settings/whatsapp"), {}},
        {QStringLiteral("plantillas"), QStringLiteral("/templates"), {}},
        {QStringLiteral("auditoria"), QStringLiteral("/settings/audit"), auditDiff},
        {QStringLiteral("boveda"), QStringLiteral("/settings/credenciales"), vaultSetup},
        {QStringLiteral("terminos"), QStringLiteral("/settings/terminos"), {}},
        {QStringLiteral("backup"), QStringLiteral("/settings/backup"),
         [](Tour& tour) {
             tour.shot(QStringLiteral("backup"));
             tour.clickAndShoot(QStringLiteral("Restaurar desde backup"), QStringLiteral("restaurar"));
         }},
        {QStringLiteral("arca"), QStringLiteral("/settings/arca"),
         [documents](Tour& tour) {
             tour.shot(QStringLiteral("arca"));
             // The certificate wizard's "Guardar .csr" opens this same dialog.
             tour.withDialog(
                 [window = tour.window(), documents] {
                     QtFilePicker().saveFile(window, QStringLiteral("Guardar solicitud"), documents,
                                             QStringLiteral("solicitud_arca.csr"),
                                             {QStringLiteral("Solicitud de certificado"), {QStringLiteral("csr")}});
                 },
                 [&tour](QWidget*) { tour.shot(QStringLiteral("guardar-solicitud")); });
         }},
        {QStringLiteral("flujos"), QStringLiteral("/settings/flows"), {}},
        {QStringLiteral("flujo-editor"), flowPath, {}},
        {QStringLiteral("flujo-nuevo"), QStringLiteral("/settings/flows/new"), {}},
        {QStringLiteral("flujo-ejecuciones"), flowPath + QStringLiteral("/runs"), {}},
        {QStringLiteral("flujo-ejecucion"), flowPath + QStringLiteral("/runs/%1").arg(run), {}},
        {QStringLiteral("soporte"), QStringLiteral("/settings/soporte"),
         [fillTicket](Tour& tour) {
             tour.shot(QStringLiteral("soporte"));
             tour.clickAndShoot(QStringLiteral("Abrir nuevo ticket"), QStringLiteral("ticket-sin-red"), fillTicket);
         }},
    };
    Tour tour(window, app.router(), out);
    // Inside the event loop, as the program runs.
    QTimer::singleShot(0, window, [&] {
        for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
            theme.setSystemBrightness(brightness);
            tour.setMode(brightness == Brightness::light ? QStringLiteral("claro") : QStringLiteral("oscuro"));
            for (const Stop& stop : stops) {
                tour.go(stop.location, stop.name == QStringLiteral("proyeccion") ? 6000 : 3000);
                if (stop.action)
                    stop.action(tour);
                else
                    tour.shot(stop.name);
            }
        }
        QApplication::quit();
    });
    return QApplication::exec();
}
