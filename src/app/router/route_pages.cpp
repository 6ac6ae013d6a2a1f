/*
 * Turns a matched route into the widget that shows it. buildRoutePage looks the route's page name
 * up in a table of builder functions, runs the builder with the match and the page context, then
 * marks the widget with dynamic properties that describe the route. A builder typically fills a
 * dependency struct from the Providers, adds navigation callbacks that hold a guarded Router
 * pointer, and moves the struct into the page; when the context has no providers it gives a titled
 * placeholder instead. The report screens also share one object hung on the router, so their
 * client list and template registration outlive a single page. The router's extra value carries
 * what the URL does not, such as a document, a client name or the mark that the template editor
 * was opened from the settings.
 */
#include "app/router/route_pages.h"

#include "app/arca_screens.h"
#include "app/audit_diff_names.h"
#include "app/client_chat_overlay.h"
#include "app/flow_screens.h"
#include "app/providers.h"
#include "app/router/router.h"
#include "app/run_state.h"
#include "app/shell/shell_colors.h"
#include "arca/arca_module.h"
#include "audit/application/audit_service.h"
#include "audit/audit_module.h"
#include "app/template_screens.h"
#include "app/vault_screens.h"
#include "categories/categories_module.h"
#include "client/application/enable_client_groups_notifier.h"
#include "client/application/client_service.h"
#include "client/client_module.h"
#include "client/presentation/client_page.h"
#include "client/presentation/current_account_tab.h"
#include "design_system/components/glyph_label.h"
#include "design_system/components/glyphs.h"
#include "design_system/theme/styling.h"
#include "documents/application/documents_use_cases.h"
#include "documents/documents_module.h"
#include "documents/presentation/document_preview_page.h"
#include "documents/presentation/documents_home_page.h"
#include "documents/presentation/documents_list.h"
#include "flows/presentation/flow_edit_page.h"
#include "flows/presentation/flow_runs_pages.h"
#include "flows/presentation/flows_list_page.h"
#include "design_system/theme/theme.h"
#include "categories/application/categoria_providers.h"
#include "categories/application/enable_subcategorias_notifier.h"
#include "client/presentation/clients_list_page.h"
#include "client/presentation/guided_filters_panel.h"
#include "db/sqlite/table_watch.h"
#include "schema/tallyra_database.h"
#include "categories/schema/category_tables.h"
#include "client/schema/client_tables.h"
#include "ledger/schema/ledger_tables.h"
#include "service_catalog/schema/service_catalog_tables.h"
#include "ledger/ledger_module.h"
#include "reports/presentation/pages/aging_page.h"
#include "reports/presentation/pages/audit_trail_page.h"
#include "reports/presentation/pages/balances_pages.h"
#include "reports/presentation/pages/client_statement_page.h"
#include "reports/presentation/pages/group_report_page.h"
#include "reports/presentation/pages/monthly_report_pages.h"
#include "reports/presentation/pages/monthly_summary_page.h"
#include "reports/presentation/pages/projection_page.h"
#include "reports/presentation/pages/reports_pages.h"
#include "reports/presentation/statement_export_menu.h"
#include "reports/reports_module.h"
#include "shared/application/cached_future.h"
#include "whatsapp/application/selecting_message_port.h"
#include "whatsapp/whatsapp_module.h"
#include "service_catalog/presentation/master_fee_page.h"
#include "service_catalog/service_catalog_module.h"
#include "settings/presentation/settings_pages.h"
#include "settings/settings_module.h"
#include "whatsapp/presentation/whatsapp_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace tallyra {

namespace {

// The tables the clients list and the client page are drawn from: a committed write to any of them,
// from whatever screen or flow, reloads those shown.
QSet<QString> clientDataTables()
{
    // When either page starts drawing from another table, add it here too, or commits to that
    // table will not trigger a reload.
    return {clientsTable().sqlName, serviceAssignmentsTable().sqlName, ledgerEntriesTable().sqlName,
            paymentApplicationsTable().sqlName, servicesTable().sqlName, masterFeesTable().sqlName,
            categoriasTable().sqlName, subcategoriasTable().sqlName};
}

// Reloads `page` after commits to the client data tables, from whatever screen or flow. The pages
// change in place, so a notice for data a load already read costs a read and nothing else.
void watchClientData(TallyraDatabase& database, QWidget* page, std::function<void()> reload)
{
    // The callers' reload lambdas capture their page as a raw pointer, so the watch must not
    // outlive the page; that is why the page is handed over as its last argument.
    new db::TableWatch(database, clientDataTables(), std::move(reload), page);
}

QLabel* headline(const QString& text, QWidget* parent, TextRole role)
{
    auto* label = new QLabel(text, parent);
    setTextRole(label, role);
    return label;
}

QLabel* muted(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    setTextTone(label, TextTone::muted);
    return label;
}

QString pageTitle(const QString& page)
{
    // Built once, on the first call, and only read afterwards.
    static const QHash<QString, QString> titles = {
        {QStringLiteral("ClientsListPage"), QStringLiteral("Clientes")},
        {QStringLiteral("ClientDetailPage"), QStringLiteral("Cliente")},
        {QStringLiteral("MasterFeePage"), QStringLiteral("Servicios")},
        {QStringLiteral("ReportsPage"), QStringLiteral("Reportes")},
        {QStringLiteral("ReportsCatalogPage"), QStringLiteral("Catálogo de reportes")},
        {QStringLiteral("CollectionsPage"), QStringLiteral("Cobranzas")},
        {QStringLiteral("AccrualsPage"), QStringLiteral("Devengamientos")},
        {QStringLiteral("BalancesPage"), QStringLiteral("Saldos")},
        {QStringLiteral("TopDebtorsPage"), QStringLiteral("Mayores deudores")},
        {QStringLiteral("ClientStatementPage"), QStringLiteral("Estado de cuenta")},
        {QStringLiteral("MonthlySummaryPage"), QStringLiteral("Resumen mensual")},
        {QStringLiteral("AgingPage"), QStringLiteral("Antigüedad de saldos")},
        {QStringLiteral("AuditTrailPage"), QStringLiteral("Registro de auditoría")},
        {QStringLiteral("ProjectionPage"), QStringLiteral("Proyección")},
        {QStringLiteral("GroupReportPage"), QStringLiteral("Reporte por grupo")},
        {QStringLiteral("DocumentsHomePage"), QStringLiteral("Documentos")},
        {QStringLiteral("ClientDocumentsSection"), QStringLiteral("Documentos del cliente")},
        {QStringLiteral("DocumentPreviewPage"), QStringLiteral("Vista previa del documento")},
        {QStringLiteral("TemplatesListPage"), QStringLiteral("Plantillas")},
        {QStringLiteral("TemplateEditorPage"), QStringLiteral("Plantilla")},
        {QStringLiteral("ArcaSettingsPage"), QStringLiteral("ARCA")},
        {QStringLiteral("FlowEditPage"), QStringLiteral("Flujo")},
        {QStringLiteral("FlowRunsListPage"), QStringLiteral("Ejecuciones del flujo")},
        {QStringLiteral("FlowRunDetailPage"), QStringLiteral("Detalle de la ejecución")},
    };
    // A name without an entry serves as its own title, so a placeholder always has some text as
    // long as the route names its page.
    return titles.value(page, page);
}

// An empty optional becomes an invalid QVariant, which keeps "no number" apart from 0. Setting a
// dynamic property to an invalid QVariant leaves the widget without that property, so a reader of
// "clientId" or "runId" sees an invalid value rather than a wrong id.
QVariant optionalNumber(std::optional<qint64> value)
{
    return value ? QVariant::fromValue(*value) : QVariant();
}

// Starts from the general title of the page and makes it more exact where the route carries an id.
// The widget has no parent, so the caller takes it over.
QWidget* placeholderFor(const RouteMatch& match)
{
    const QString& page = match.route->page;
    QString title = pageTitle(page);
    QString detail;
    const auto id = match.decimalParam(QStringLiteral("id"));
    // With id 7 and "tab=pagos" this gives "Cliente n.º 7" and "Pestaña: pagos". Without a usable
    // id the title stays "Cliente" and the tab is not mentioned, since the tab is read only inside
    // this branch.
    if (page == QStringLiteral("ClientDetailPage") && id) {
        title = QStringLiteral("Cliente n.º %1").arg(*id);
        if (auto tab = match.queryValue(QStringLiteral("tab")))
            detail = QStringLiteral("Pestaña: %1").arg(*tab);
    } else if (page == QStringLiteral("TemplateEditorPage")) {
        // Template ids are kept as text and not passed through decimalParam, so an id that is not
        // a number still appears in the title. Only a route with no id parameter at all counts as
        // a new template.
        title = match.params.contains(QStringLiteral("id")) ? QStringLiteral("Plantilla %1").arg(match.params.value(QStringLiteral("id")))
                                                            : QStringLiteral("Nueva plantilla");
    } else if (page == QStringLiteral("FlowEditPage")) {
        // Unlike templates, flows have numeric ids: a route whose id is absent and one whose id
        // decimalParam does not accept both read "Nuevo flujo".
        title = id ? QStringLiteral("Flujo n.º %1").arg(*id) : QStringLiteral("Nuevo flujo");
    } else if (page == QStringLiteral("FlowRunDetailPage")) {
        if (auto run = match.decimalParam(QStringLiteral("runId")))
            title = QStringLiteral("Ejecución n.º %1").arg(*run);
    }
    return new PlaceholderPage(title, detail);
}

// Shared by the documents pages and the client page. It needs real providers but accepts a null
// router, in which case the navigation callbacks do nothing.
DocumentsScreenDeps documentsScreenDeps(Providers& providers, Router* router)
{
    DocumentsModule& documents = providers.documents();
    DocumentsScreenDeps deps;
    deps.listDocuments = documents.listDocumentsByScope();
    deps.listClients = documents.listClientsWithDocuments();
    deps.openDocument = documents.openDocumentInOs();
    deps.openLocation = documents.openDocumentLocation();
    deps.deleteToTrash = documents.deleteDocumentToTrash();
    // The change notifier and the banner are borrowed by address from the documents module, so the
    // module must outlive every screen built from these dependencies.
    deps.changes = &documents.changes();
    deps.banner = &documents.welcomeBanner();
    // The callbacks are stored in pages and may run after the router is destroyed. QPointer turns
    // null at that moment, so they test it on each call instead of following a dangling pointer.
    QPointer<Router> guarded = router;
    deps.navigate = [guarded](const QString& location, const QVariant& extra) {
        if (guarded)
            guarded->go(location, extra);
    };
    // Goes back in the history when there is one. A screen reached with nothing to pop, for
    // example as the first location, goes to the documents home so that its back control still
    // leads somewhere.
    deps.back = [guarded] {
        if (!guarded)
            return;
        if (guarded->canPop())
            guarded->pop();
        else
            guarded->go(QStringLiteral("/documents"));
    };
    return deps;
}

// The documents screens over the composition root; without one (route-table tests) the placeholder.
QWidget* documentsPage(const RouteMatch& match, const PageContext& context)
{
    if (!context.providers)
        return placeholderFor(match);
    DocumentsScreenDeps deps = documentsScreenDeps(*context.providers, context.router);
    const QString& page = match.route->page;
    if (page == QStringLiteral("ClientDocumentsSection")) {
        const auto clientId = match.decimalParam(QStringLiteral("clientId"));
        if (!clientId)
            return placeholderFor(match);
        // The client's name is not part of the route; whoever navigates here may pass it as the
        // router's extra value. It has to be read now, while the extra still belongs to this
        // navigation.
        const QVariant extra = context.router ? context.router->extra() : QVariant();
        // The type is checked because toString() also converts other types: an extra holding the
        // number 42 would otherwise show "42" as the client's name. With no string the page gets
        // an empty name.
        const QString name = extra.typeId() == QMetaType::QString ? extra.toString() : QString();
        return new ClientDocumentsPage(std::move(deps), *clientId, name);
    }
    if (page == QStringLiteral("DocumentPreviewPage")) {
        const QVariant extra = context.router ? context.router->extra() : QVariant();
        // QVariant::value gives a default-constructed DocumentFile when the extra holds something
        // that does not convert to one, so the preview page is then built with an empty document.
        // The page takes only the back callback from the dependencies.
        return new DocumentPreviewPage(extra.value<DocumentFile>(), deps.back);
    }
    // Reached for any other page name the builder table sends here; at present that is only
    // DocumentsHomePage.
    return new DocumentsHomePage(std::move(deps));
}

// Declared ahead of its definition because the statement menu on the client's account tab uses the
// same dependencies as the report screens further down.
ReportScreensDeps reportScreensDeps(const PageContext& context);

// The client page over the composition root; without one (route-table tests) the placeholder.
QWidget* clientDetailPage(const RouteMatch& match, const PageContext& context)
{
    const auto id = match.decimalParam(QStringLiteral("id"));
    // Both conditions are checked before anything is dereferenced: everything below relies on
    // providers being set and on *id holding a value.
    if (!context.providers || !id)
        return placeholderFor(match);
    Providers& providers = *context.providers;
    ClientPageDeps deps;
    deps.clients = providers.clients().service();
    deps.groups = providers.clients().groupService();
    deps.consent = providers.clients().consentService();
    deps.edits = providers.clients().editService();
    deps.cascade = providers.clients().cascadeService();
    deps.categorias = &providers.categories().categoriaProviders();
    deps.auditTrail = providers.audit().trail();
    deps.auditNames = auditDiffNames(providers);
    deps.catalogue = providers.catalogue().service();
    deps.ledger = providers.ledger().service();
    deps.clock = providers.clock();
    deps.groupsSwitch = &providers.clients().enableClientGroups();
    deps.documents = documentsScreenDeps(providers, context.router);
    deps.arca = arcaSectionDeps(providers);
    QPointer<Router> router = context.router;
    deps.navigate = [router](const QString& location) {
        if (router)
            router->go(location);
    };
    ClientPage::TabFactories tabs;
    // Copied on purpose: the tab factories run after this function has returned, when the context
    // reference may no longer be valid. The pointers inside the copy must still be alive at that
    // time.
    const PageContext pageContext = context;
    // deps is captured by value, and at this point. The struct is moved into the page further
    // down, so a reference would later read a moved-from or destroyed object, and a field assigned
    // after this line would not reach the tab.
    tabs.cuentaCorriente = [&providers, deps, pageContext](const ClientTabContext& tab, QWidget* parent) -> QWidget* {
        CurrentAccountTabDeps ledgerDeps;
        ledgerDeps.account = providers.ledger().currentAccountService();
        ledgerDeps.ledger = deps.ledger;
        ledgerDeps.showCtaCte = &providers.settings().showRevertedDeletedCtaCte();
        ledgerDeps.showDevengamientos = &providers.settings().showRevertedDeletedDevengamientos();
        ledgerDeps.showPagos = &providers.settings().showRevertedDeletedPagos();
        ledgerDeps.clock = deps.clock;
        // Runs when the tab asks for its menu, not when the page is built, so the report
        // dependencies and the shared report object are created only if they are needed.
        ledgerDeps.statementMenu = [pageContext](qint64 clientId, QWidget* parent) -> QWidget* {
            ReportScreensDeps reports = reportScreensDeps(pageContext);
            // Taken out before reports is moved into the menu. The order in which constructor
            // arguments are evaluated is not fixed, so reading reports.navigate inside the call
            // could find it already emptied.
            std::function<void(const QString&)> navigate = reports.navigate;
            return new StatementExportMenu(
                std::move(reports), clientId,
                [navigate, clientId] {
                    // For client 7 this opens "/documents/client/7", the client's documents page.
                    if (navigate)
                        navigate(QStringLiteral("/documents/client/%1").arg(clientId));
                },
                parent);
        };
        // The tab starts from the ledger, assignments and services the client page has already
        // loaded, which spares a second read when it opens. tab.data is dereferenced without a
        // check, so the factory may run only once there is client data.
        auto* widget = new CurrentAccountTab(
            tab.data->client.id(), std::move(ledgerDeps),
            CurrentAccountData{tab.data->ledger, tab.data->assignments, tab.data->services}, parent);
        widget->setRefreshHandler(tab.refresh);
        return widget;
    };
    tabs.credenciales = [&providers](const ClientTabContext& tab, QWidget* parent) -> QWidget* {
        // The credentials tab identifies the client by decimal text, so client 7 is passed as "7".
        return new CredentialsTab(QString::number(tab.data->client.id()), credentialsTabDeps(providers), parent);
    };
    tabs.overlay = clientChatOverlay(providers);
    // deps and tabs are moved from here and must not be used below. The factories are not
    // affected, as they hold their own copies.
    auto* page = new ClientPage(std::move(deps), *id, match.queryValue(QStringLiteral("tab")), std::move(tabs));
    // Set up after the page exists because the callback captures it. The page is refreshed in
    // place, so neither the route nor the widget changes when another screen writes client data.
    watchClientData(providers.database(), page, [page] { page->refresh(); });
    return page;
}

// The clients list over the composition root; without one (route-table tests) the placeholder.
QWidget* clientsListPage(const RouteMatch& match, const PageContext& context)
{
    if (!context.providers)
        return placeholderFor(match);
    Providers& providers = *context.providers;
    QPointer<Router> router = context.router;
    auto navigate = [router](const QString& location) {
        if (router)
            router->go(location);
    };
    ClientsListPageDeps deps;
    deps.clientsList = providers.clients().listService();
    deps.ledger = providers.ledger().service();
    deps.categorias = &providers.categories().categoriaProviders();
    deps.navigate = navigate;
    deps.groups = providers.clients().groupService();
    deps.groupsSwitch = &providers.clients().enableClientGroups();
    deps.createDialog.clientService = providers.clients().service();
    deps.createDialog.consentService = providers.clients().consentService();
    deps.createDialog.categorias = &providers.categories().categoriaProviders();
    // The lookup is requested from the ARCA module each time the dialog asks for it rather than
    // once at build time, so the page does not hold on to one that was current when the list was
    // opened.
    deps.createDialog.padronLookup = [&providers] { return providers.arca().padronLookup(); };
    deps.createDialog.navigate = navigate;
    CategoriaProviders& categorias = providers.categories().categoriaProviders();
    deps.filtersPanel = guidedFiltersPanelFactory(
        {&categorias.categoriasProvider(), &categorias.subcategoriasProvider(),
         &providers.catalogue().servicesProvider(), &categorias.enableSubcategoriasProvider()});
    deps.exportPaths = providers.reports().pathResolver();
    CachedFuture<StudioSettings>* studio = &providers.settings().studioSettings();
    // Asks the cache on each call instead of keeping a result, so the page is not tied to the
    // settings as they were when it was built. The cache belongs to the settings module and must
    // outlive the page.
    deps.studioSettings = [studio] { return studio->get(); };
    auto* page = new ClientsListPage(std::move(deps));
    watchClientData(providers.database(), page, [page] { page->reloadWhenShown(); });
    return page;
}

// The service catalogue over the composition root; without one (route-table tests) the placeholder.
QWidget* masterFeePage(const RouteMatch& match, const PageContext& context)
{
    if (!context.providers)
        return placeholderFor(match);
    Providers& providers = *context.providers;
    MasterFeePageDeps deps;
    deps.catalogue = providers.catalogue().service();
    deps.categorias = &providers.categories().categoriaProviders();
    // A plain pointer, where the client page and the report screens take the clock as the
    // providers hand it out. It takes no share in ownership, so the providers must keep the clock
    // alive for as long as this page exists.
    deps.clock = providers.clock().get();
    return new MasterFeePage(std::move(deps));
}

// The templates list over the composition root; without one (route-table tests) the placeholder.
QWidget* templatesListPage(const RouteMatch& match, const PageContext& context)
{
    if (!context.providers)
        return placeholderFor(match);
    QPointer<Router> router = context.router;
    return new TemplatesListPage(templatesListPageDeps(*context.providers, [router](const QString& location) {
        if (router)
            router->go(location);
    }));
}

// The template editor over the composition root. Its back control and a successful submission
// return to where it was opened from: the templates tab of the settings, or the templates list.
QWidget* templateEditorPage(const RouteMatch& match, const PageContext& context)
{
    if (!context.providers)
        return placeholderFor(match);
    QPointer<Router> router = context.router;
    // Evaluated now and kept as a bool, because the router's extra belongs to the current
    // navigation and may have been replaced by the time the editor closes.
    const bool fromSettings = router && router->extra().toString() == kFromSettingsTemplates;
    // Serves both the back control and a successful submission. Coming from the settings, it
    // passes the same extra along again, which is what makes settingsSectionPage select the
    // templates tab. Otherwise it pops to the page beneath the editor.
    auto close = [router, fromSettings] {
        if (!router)
            return;
        if (fromSettings)
            router->go(QStringLiteral("/settings/whatsapp"), kFromSettingsTemplates);
        else
            router->pop();
    };
    // Stays empty for a new template. An id parameter that is present is passed on unchanged as
    // text, without a numeric check.
    std::optional<QString> id;
    if (match.params.contains(QStringLiteral("id")))
        id = match.params.value(QStringLiteral("id"));
    // Counts only together with an id, and only for exactly "true": a new template ignores it, and
    // "1" or "True" leave it off. buildRoutePage repeats this condition for the "forceDraft"
    // property, so the two must be changed together.
    const bool forceDraft = id && match.queryValue(QStringLiteral("forceDraft")) == QStringLiteral("true");
    return new TemplateEditorPage(templateEditorPageDeps(*context.providers, std::move(close)), std::move(id),
                                  forceDraft);
}

// What the report screens share for the whole run: the client list of the filter bars (read
// again after the clients change) and the one offer of the base templates. It lives as long as
// the router.
class ReportScreensRun final : public QObject {
public:
    // The loader lambda holds its own shared pointer to the client service, so the service lives
    // as long as the cached list that calls it. The list is a child of this object and is deleted
    // with it.
    ReportScreensRun(std::shared_ptr<ClientService> clients, db::DatabaseConnection& database, QObject* parent)
        : QObject(parent)
        , registration(std::make_shared<BaseTemplateRegistration>())
        , allClients(new CachedFuture<QList<Client>>([clients] { return clients->listClients(); }, this))
    {
        // reportScreensDeps finds the object by this name. If the two strings differ, each report
        // screen builds a new object and nothing is shared between them any more.
        setObjectName(QStringLiteral("reportScreensRun"));
        db::dropOnChange(database, {clientsTable().sqlName}, *allClients);
    }
    std::shared_ptr<BaseTemplateRegistration> registration;
    CachedFuture<QList<Client>>* allClients;
};

// Dereferences the providers without a check, so callers must have made sure they are set:
// reportsPage tests them first, and the client page gets this far only when it has them. Each call
// fills a new struct; what persists between calls comes from the ReportScreensRun.
ReportScreensDeps reportScreensDeps(const PageContext& context)
{
    Providers& providers = *context.providers;
    QPointer<Router> router = context.router;
    // Only direct children are searched, because the object is always parented to the router
    // itself; this also avoids walking through the whole object tree.
    ReportScreensRun* run = router ? router->findChild<ReportScreensRun*>(QStringLiteral("reportScreensRun"),
                                                                          Qt::FindDirectChildrenOnly)
                                   : nullptr;
    // Created by the first report screen or statement menu that needs it. As a child of the router
    // it is found again by later calls and destroyed together with the router.
    if (!run && router)
        run = new ReportScreensRun(providers.clients().service(), providers.database(), router);
    ReportScreensDeps deps;
    deps.clients = providers.clients().service();
    deps.groups = providers.clients().groupService();
    deps.groupsSwitch = &providers.clients().enableClientGroups();
    deps.balances = providers.reports().balancesService();
    deps.monthly = providers.reports().monthlyReportService();
    deps.monthlySummary = providers.reports().monthlySummaryService();
    deps.aging = providers.reports().agingService();
    deps.statements = providers.reports().statementService();
    deps.groupReport = providers.reports().groupReportService();
    deps.projections = providers.reports().projectionReports();
    deps.paths = providers.reports().pathResolver();
    deps.audit = providers.audit().service();
    CachedFuture<StudioSettings>* settings = &providers.settings().studioSettings();
    deps.studioSettings = [settings] { return settings->get(); };
    deps.templateGate = providers.whatsApp().templateGate();
    deps.sends = providers.whatsApp().templateSends();
    // Without a router there is nowhere to keep the shared object, so each call gets a
    // registration of its own and the offer is not remembered from one screen to the next. The
    // shared client list is null in that case.
    deps.templateRegistration = run ? run->registration : std::make_shared<BaseTemplateRegistration>();
    deps.clock = providers.clock();
    deps.categorias = &providers.categories().categoriaProviders().categoriasProvider();
    deps.services = &providers.catalogue().servicesProvider();
    deps.allClients = run ? run->allClients : nullptr;
    deps.navigate = [router](const QString& location) {
        if (router)
            router->go(location);
    };
    // The result tells the page whether anything happened: false means there was no router or no
    // history, and the location is unchanged.
    deps.goBack = [router] {
        if (!router || !router->canPop())
            return false;
        router->pop();
        return true;
    };
    return deps;
}

// Gives the report pages that need nothing from the route the same signature as
// clientStatementPage, so that one table of function pointers can hold them all. Each page type in
// the table gets its own instance of this function.
template <typename Page>
QWidget* plainReportPage(ReportScreensDeps deps, const RouteMatch&)
{
    return new Page(std::move(deps));
}

QWidget* clientStatementPage(ReportScreensDeps deps, const RouteMatch& match)
{
    const auto clientId = match.queryValue(QStringLiteral("clientId"));
    // "clientId=12" opens the statement for client 12. Without the key, or when parseDecimal
    // rejects the text, the page opens with no client chosen instead of falling back to the
    // placeholder.
    return new ClientStatementPage(std::move(deps), clientId ? parseDecimal(*clientId) : std::nullopt);
}

using ReportPageBuilder = QWidget* (*)(ReportScreensDeps, const RouteMatch&);

// Every report screen by the page name its route gives.
const QHash<QString, ReportPageBuilder>& reportPageBuilders()
{
    // pageBuilders copies these keys into its own table, so a report added here is routed without
    // a second entry there. The keys must match the page names of the routes exactly.
    static const QHash<QString, ReportPageBuilder> builders = {
        {QStringLiteral("ReportsPage"), plainReportPage<ReportsPage>},
        {QStringLiteral("ReportsCatalogPage"), plainReportPage<ReportsCatalogPage>},
        {QStringLiteral("ClientStatementPage"), clientStatementPage},
        {QStringLiteral("BalancesPage"), plainReportPage<BalancesPage>},
        {QStringLiteral("TopDebtorsPage"), plainReportPage<TopDebtorsPage>},
        {QStringLiteral("CollectionsPage"), plainReportPage<CollectionsPage>},
        {QStringLiteral("AccrualsPage"), plainReportPage<AccrualsPage>},
        {QStringLiteral("AgingPage"), plainReportPage<AgingPage>},
        {QStringLiteral("AuditTrailPage"), plainReportPage<AuditTrailPage>},
        {QStringLiteral("MonthlySummaryPage"), plainReportPage<MonthlySummaryPage>},
        {QStringLiteral("ProjectionPage"), plainReportPage<ProjectionPage>},
        {QStringLiteral("GroupReportPage"), plainReportPage<GroupReportPage>},
    };
    return builders;
}

// The report screens over the composition root; without one (route-table tests) the placeholder.
QWidget* reportsPage(const RouteMatch& match, const PageContext& context)
{
    // QHash::value gives a null function pointer for a name it does not hold, and the check below
    // turns that into the placeholder instead of a call through null.
    const ReportPageBuilder build = reportPageBuilders().value(match.route->page);
    if (!context.providers || !build)
        return placeholderFor(match);
    ReportScreensDeps deps = reportScreensDeps(context);
    // A report opened from the catalogue goes back to the catalogue, not to the landing above it.
    if (match.queryValue(QStringLiteral("from")) == QStringLiteral("catalog")) {
        QPointer<Router> router = context.router;
        // Replaces the callback from reportScreensDeps, which would pop the history. Going to the
        // catalogue explicitly works even when there is nothing to pop, so this version returns
        // false only once the router is gone.
        deps.goBack = [router] {
            if (!router)
                return false;
            router->go(QStringLiteral("/reports/catalog"));
            return true;
        };
    }
    return build(std::move(deps), match);
}

// Requires providers in the context; the callers check that first. The router goes in twice: as a
// pointer for flowScreensDeps itself and, guarded, inside the navigation callback.
FlowScreensDeps flowDeps(const PageContext& context)
{
    QPointer<Router> router = context.router;
    return flowScreensDeps(*context.providers, context.router, [router](const QString& location) {
        if (router)
            router->go(location);
    });
}

// The flow editor, the run history and the run detail over the composition root; without one
// (route-table tests) the placeholder.
QWidget* flowPage(const RouteMatch& match, const PageContext& context)
{
    if (!context.providers)
        return placeholderFor(match);
    const QString& page = match.route->page;
    const auto id = match.decimalParam(QStringLiteral("id"));
    // The id is passed on as an optional: with none the editor opens for a new flow, so a missing
    // id is not an error here as it is for the run list.
    if (page == QStringLiteral("FlowEditPage"))
        return new FlowEditPage(flowDeps(context), id);
    // A run list without a flow id has nothing to list, so it skips this return and ends at the
    // placeholder.
    if (page == QStringLiteral("FlowRunsListPage") && id)
        return new FlowRunsListPage(flowDeps(context), *id);
    if (page == QStringLiteral("FlowRunDetailPage")) {
        // The run id alone selects the run; the flow id in the route is not used.
        if (const auto runId = match.decimalParam(QStringLiteral("runId")))
            return new FlowRunDetailPage(flowDeps(context), *runId);
    }
    return placeholderFor(match);
}

} // namespace

// Stacks the title, the optional detail and the general line from top to bottom. The object names
// on the parts let them be found with findChild.
PlaceholderPage::PlaceholderPage(const QString& title, const QString& detail, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("placeholderPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 28, 32, 28);
    layout->setSpacing(8);
    auto* heading = headline(title, this, TextRole::headlineSmall);
    heading->setObjectName(QStringLiteral("placeholderTitle"));
    layout->addWidget(heading);
    // An empty detail creates no label at all, so looking up "placeholderDetail" then gives null
    // rather than an empty label.
    if (!detail.isEmpty()) {
        auto* detailLabel = muted(detail, this);
        detailLabel->setObjectName(QStringLiteral("placeholderDetail"));
        layout->addWidget(detailLabel);
    }
    // With stretch 1 above the line and 2 below it, spare height is split one to two: of 300 spare
    // pixels, 100 go above the line and 200 below, which puts it a little above the middle.
    layout->addStretch(1);
    auto* line = muted(comingLine, this);
    line->setObjectName(QStringLiteral("placeholderLine"));
    line->setAlignment(Qt::AlignCenter);
    line->setWordWrap(true);
    layout->addWidget(line);
    layout->addStretch(2);
}

// The router reference must be valid during construction only; afterwards both buttons reach it
// through the guarded pointer. The page shows the requested location so that the user can select
// and copy it.
NotFoundPage::NotFoundPage(Router& router, const QString& location, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("notFoundPage"));
    const ShellColors colors = ShellColors::of(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 8, 16, 8);
    auto* back = new QToolButton(this);
    back->setObjectName(QStringLiteral("notFoundBack"));
    back->setAutoRaise(true);
    back->setIcon(glyphIcon(Glyph::arrowBack, colors.onSurface));
    back->setIconSize(QSize(24, 24));
    back->setAccessibleName(QStringLiteral("Volver"));
    QPointer<Router> guarded = &router;
    // Using this as the context object ends the connection when the page is destroyed, while the
    // QPointer covers the opposite case, in which the router goes first.
    connect(back, &QToolButton::clicked, this, [guarded] {
        if (!guarded)
            return;
        // A wrong address may be the very first location, with nothing behind it. The arrow then
        // does the same as the home button instead of doing nothing.
        if (guarded->canPop())
            guarded->pop();
        else
            guarded->go(Router::startLocation);
    });
    bar->addWidget(back);
    bar->addWidget(headline(QStringLiteral("Ruta no encontrada"), this, TextRole::titleLarge));
    bar->addStretch(1);
    layout->addLayout(bar);

    layout->addStretch(1);
    auto* icon = new GlyphLabel(Glyph::error, 64, colors.error, this);
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    auto* text = new QLabel(QStringLiteral("No pudimos encontrar la ruta:\n") + location, this);
    text->setObjectName(QStringLiteral("notFoundText"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addSpacing(16);
    layout->addWidget(text);
    layout->addSpacing(16);
    auto* home = new QPushButton(QStringLiteral("Ir al inicio"), this);
    home->setObjectName(QStringLiteral("notFoundHome"));
    setButtonVariant(home, ButtonVariant::filled);
    home->setIcon(glyphIcon(Glyph::home, Theme::current().scheme().onPrimary));
    connect(home, &QPushButton::clicked, this, [guarded] {
        if (guarded)
            guarded->go(Router::startLocation);
    });
    layout->addWidget(home, 0, Qt::AlignHCenter);
    layout->addStretch(2);
}

// Takes everything after the first dot, so "SettingsSection.flujos" becomes "flujos". Text without
// a dot would give an empty string.
QString settingsSectionName(SettingsSection section)
{
    // The text form is "SettingsSection." followed by the name.
    return settingsSectionText(section).section(QLatin1Char('.'), 1);
}

// Builds a settings section for the route, or a placeholder with the section's navigation label
// when there are no providers.
QWidget* settingsSectionPage(SettingsSection section, const PageContext& context)
{
    // The flows list is built here and not in buildSettingsSectionPage because it needs the flow
    // dependencies, which are made from the whole page context.
    if (context.providers && section == SettingsSection::flujos)
        return new FlowsListPage(flowDeps(context));
    if (context.providers) {
        QPointer<Router> router = context.router;
        // Every navigation out of a settings section carries the settings mark as its extra.
        // templateEditorPage reads it to decide where closing the editor leads; the extra comes
        // back the same way when the editor returns here.
        QWidget* page = buildSettingsSectionPage(section, *context.providers, [router](const QString& location) {
            if (router)
                router->go(location, kFromSettingsTemplates);
        });
        // Back from the template editor: the templates tab again.
        if (router && router->extra().toString() == kFromSettingsTemplates) {
            // The WhatsApp panel may be nested in the section page or be the page itself.
            // findChild looks only at descendants, so the second case needs the cast. A section
            // without such a panel ignores the mark.
            if (auto* panel = page->findChild<WhatsAppPanel*>())
                panel->selectTab(WhatsAppPanel::Tab::templates);
            else if (auto* own = qobject_cast<WhatsAppPanel*>(page))
                own->selectTab(WhatsAppPanel::Tab::templates);
        }
        return page;
    }
    return new PlaceholderPage(settingsNavItem(section).label, QString());
}

namespace {

QWidget* settingsPage(const RouteMatch& match, const PageContext& context)
{
    // A settings route that names no section opens the studio section.
    const SettingsSection section = match.route->section.value_or(SettingsSection::studio);
    QWidget* widget = settingsSectionPage(section, context);
    // The section's short name is left on the widget, so the section shown can be read from
    // outside without knowing the page's type.
    widget->setProperty("section", settingsSectionName(section));
    return widget;
}

QWidget* arcaSettingsPage(const RouteMatch& match, const PageContext& context)
{
    return context.providers ? buildArcaSettingsPage(*context.providers) : placeholderFor(match);
}

using PageBuilder = QWidget* (*)(const RouteMatch&, const PageContext&);

// What builds each page the route table names.
const QHash<QString, PageBuilder>& pageBuilders()
{
    // The lambda runs once, on the first lookup, so that the report entries can be merged in
    // before the table becomes constant.
    static const QHash<QString, PageBuilder> builders = [] {
        QHash<QString, PageBuilder> table = {
            {QStringLiteral("SettingsPage"), settingsPage},
            {QStringLiteral("ArcaSettingsPage"), arcaSettingsPage},
            {QStringLiteral("ClientsListPage"), clientsListPage},
            {QStringLiteral("ClientDetailPage"), clientDetailPage},
            {QStringLiteral("MasterFeePage"), masterFeePage},
            {QStringLiteral("DocumentsHomePage"), documentsPage},
            {QStringLiteral("ClientDocumentsSection"), documentsPage},
            {QStringLiteral("DocumentPreviewPage"), documentsPage},
            {QStringLiteral("TemplatesListPage"), templatesListPage},
            {QStringLiteral("TemplateEditorPage"), templateEditorPage},
            {QStringLiteral("FlowEditPage"), flowPage},
            {QStringLiteral("FlowRunsListPage"), flowPage},
            {QStringLiteral("FlowRunDetailPage"), flowPage},
        };
        // Each report name leads to reportsPage, which looks the name up again in
        // reportPageBuilders to find the actual screen. insert() replaces an existing entry, so a
        // name listed in both tables would end up with reportsPage.
        for (auto it = reportPageBuilders().cbegin(); it != reportPageBuilders().cend(); ++it)
            table.insert(it.key(), reportsPage);
        return table;
    }();
    return builders;
}

} // namespace

// The single entry point from a route match to a widget. match.route must not be null, as its page
// name is read at once. Builders always return a widget, a placeholder if need be, which is why
// the properties below are set without a check.
QWidget* buildRoutePage(const RouteMatch& match, const PageContext& context)
{
    const QString& page = match.route->page;
    const PageBuilder build = pageBuilders().value(page);
    // A page no builder knows has no screen yet: its title, never a blank page.
    QWidget* widget = build ? build(match, context) : placeholderFor(match);
    // The properties are added after the builder has finished, so a page cannot read them in its
    // constructor; it gets its ids and options as arguments. They describe the route on
    // placeholders as well as on real screens.
    widget->setProperty("routePage", page);
    if (page == QStringLiteral("ClientDetailPage")) {
        widget->setProperty("clientId", optionalNumber(match.decimalParam(QStringLiteral("id"))));
        if (auto tab = match.queryValue(QStringLiteral("tab")))
            widget->setProperty("tab", *tab);
    } else if (page == QStringLiteral("ClientStatementPage")) {
        auto clientId = match.queryValue(QStringLiteral("clientId"));
        // Here the client id comes from the query, not from the path as on the client page, and is
        // parsed just as in clientStatementPage, so the property matches the client the page was
        // opened with.
        widget->setProperty("clientId", optionalNumber(clientId ? parseDecimal(*clientId) : std::nullopt));
    } else if (page == QStringLiteral("ClientDocumentsSection")) {
        widget->setProperty("clientId", optionalNumber(match.decimalParam(QStringLiteral("clientId"))));
    } else if (page == QStringLiteral("TemplateEditorPage")) {
        // A new template gets no "templateId" property at all, which tells it apart from an
        // existing one; its "forceDraft" is always false.
        if (match.params.contains(QStringLiteral("id")))
            widget->setProperty("templateId", match.params.value(QStringLiteral("id")));
        // Exact comparison: "TRUE" is not a draft.
        widget->setProperty("forceDraft", match.params.contains(QStringLiteral("id"))
                                              && match.queryValue(QStringLiteral("forceDraft")) == QStringLiteral("true"));
    } else if (page == QStringLiteral("FlowEditPage") || page == QStringLiteral("FlowRunsListPage")) {
        widget->setProperty("flowId", optionalNumber(match.decimalParam(QStringLiteral("id"))));
    } else if (page == QStringLiteral("FlowRunDetailPage")) {
        widget->setProperty("runId", optionalNumber(match.decimalParam(QStringLiteral("runId"))));
    }
    return widget;
}

} // namespace tallyra
