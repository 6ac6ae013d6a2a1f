/*
 * Drives the client page, its services tab, group card, dialogs and consent badge as real widgets
 * on top of the real services and repositories, which share one on-disk database in a temporary
 * home. The fixture builds that stack with a manual clock, seeds a categoría and four services,
 * and offers helpers that create clients and assignments, open a page and wait for its loads.
 * Loads and writes are asynchronous, so a test acts on a widget, lets the event loop run until a
 * signal or condition arrives, and then checks both the widgets and what was stored. Tests about
 * the current day also switch the process time zone, because the clock stands just after midnight
 * UTC.
 */
#include "client/application/client_cascade_service.h"
#include "client/application/client_consent_service.h"
#include "client/application/client_group_service.h"
#include "client/application/client_service.h"
#include "client/infrastructure/sqlite_client_repository.h"
#include "client/presentation/cascade_confirm_dialog.h"
#include "client/presentation/client_page.h"
#include "client/presentation/group_section.h"
#include "client/presentation/services_tab.h"
#include "client/presentation/whatsapp_consent_badge.h"
#include "schema/tallyra_database.h"
#include "db/disk_open.h"
#include "client/domain/errors.h"
#include "design_system/components/elided_text_label.h"
#include "design_system/components/pill.h"
#include "design_system/feedback/snack_bar.h"
#include "documents/application/documents_use_cases.h"
#include "documents/infrastructure/default_path_resolver.h"
#include "documents/infrastructure/filesystem_documents_scanner.h"
#include "documents/presentation/documents_home_page.h"
#include "documents/presentation/documents_list.h"
#include "ledger/application/ledger_service.h"
#include "ledger/infrastructure/sqlite_ledger_repository.h"
#include "platform/clock.h"
#include "service_catalog/application/service_catalog_service.h"
#include "service_catalog/infrastructure/sqlite_service_catalog_repository.h"
#include "settings/application/feature_switch_notifier.h"
#include "shared/domain/date_functions.h"
#include "core/error.h"
#include "shared/logging/fire_and_forget.h"
#include "shared/logging/scoped_log_capture.h"
#include "support/detached_work.h"
#include "support/page_limit.h"
#include "support/run_task.h"
#include "support/temp_home.h"
#include "support/wait_until.h"
#include "support/shown_dialog.h"

#include <QComboBox>
#include <QFile>
#include <QTemporaryDir>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QListView>
#include <QMap>
#include <QPointer>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <ctime>

using namespace tallyra;
using tallyra::test::runTask;

namespace {

using tallyra::test::waitUntil;

// Runs with the process in Buenos Aires time (UTC-3), then restores the previous zone.
class ArgentinaTime {
public:
    // Both members read the environment in the initialiser list, before the body overwrites TZ.
    // The flag is needed because qgetenv gives an empty array both for an unset variable and for
    // one set to an empty value.
    ArgentinaTime() : m_previous(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", "America/Argentina/Buenos_Aires");
        // The C library keeps the zone it read last; tzset makes it read TZ again, so that
        // local-time conversions follow the new value.
        tzset();
    }
    // Restoring in the destructor covers an early return from a failed ASSERT too, so the zone
    // does not leak into the tests that run afterwards in the same process.
    ~ArgentinaTime()
    {
        // A variable that was not set before is removed again instead of being left behind as an
        // empty string.
        if (m_had)
            qputenv("TZ", m_previous);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray m_previous;
    bool m_had;
};

// Backing read for the groups switch. The coroutine holds a pointer, not a copy of the flag, so
// the flag has to outlive the task; the fixture member it points to does.
QCoro::Task<bool> readSwitch(bool* value)
{
    co_return *value;
}

// Backing write for the groups switch. The co_return is what turns the function into a coroutine,
// so the caller gets a finished task although nothing is awaited.
QCoro::Task<void> writeSwitch(bool* value, bool next)
{
    *value = next;
    co_return;
}

// Searches the whole tree below root, hidden widgets included, and gives null when nothing
// matches. The type is part of the match: "groupChip" is a QLabel on a principal's page and a
// QPushButton on a secondary's, so asking for the wrong type finds nothing.
template <typename T>
T* child(QWidget* root, const char* name)
{
    return root->findChild<T*>(QString::fromLatin1(name));
}

// The link dialog's visible candidates: the name, and the CUIT on a second line when there is one.
QStringList candidateTexts(QListView& list)
{
    // Reads the model behind the view, so the result follows the current search filter and does
    // not depend on scrolling. A client with a CUIT gives for instance "zeta SRL\n20-12345678-6",
    // one without gives just "Alfa SA".
    QStringList result;
    for (int row = 0; row < list.model()->rowCount(); ++row) {
        const QModelIndex index = list.model()->index(row, 0);
        QString text = index.data().toString();
        const QString cuit = index.data(LinkCandidatesModel::cuitTextRole).toString();
        if (!cuit.isEmpty())
            text += QLatin1Char('\n') + cuit;
        result << text;
    }
    return result;
}

// visualRect answers in viewport coordinates, hence the click goes to the viewport and not to the
// list itself. The row has to exist and be laid out in view, otherwise the rectangle's centre is
// not on the item.
void clickCandidate(QListView& list, int row)
{
    const QRect rect = list.visualRect(list.model()->index(row, 0));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, rect.center());
}

// GoogleTest builds a new instance for each test, so ids, assignments and recorded navigations
// start from scratch. Members are constructed in declaration order and many take earlier ones as
// arguments; keep that order when adding one.
class ClientPageTest : public ::testing::Test {
protected:
    // The categoría comes first because service() stores an eligibility row that refers to it. The
    // four services cover the three tipo values plus an inactive one, which the assign form must
    // not offer.
    void SetUp() override
    {
        categoria = exec("INSERT INTO categorias (nombre) VALUES ('Prueba')").lastInsertRowId;
        recurring = service("Honorarios", "recurring");
        oneTime = service("Alta AFIP", "one_time");
        both = service("Asesoría", "both");
        retired = service("Viejo", "recurring", false);
        // The switch is brought up here, before a test opens a page or calls set() on it.
        runTask(groupsSwitch.build());
    }
    void TearDown() override
    {
        // Screens start work that nobody waits for. It uses the same database, so it has to end
        // before the connection is closed.
        test::finishDetachedWork();
        database.close();
    }

    // Raw SQL that bypasses the services' own rules. Tests use it to seed rows and to force states
    // the services are not asked to produce, such as an assignment to a missing service or a
    // renamed table. Parameters bind to the question marks in order.
    db::ExecResult exec(const char* sql, db::SqlParams params = {})
    {
        return runTask(database.execute(QString::fromUtf8(sql), std::move(params)));
    }
    // The name doubles as the code, and the periodicity is monthly whatever the tipo. Names go
    // through UTF-8 because of accents as in "Asesoría"; tipo is plain ASCII.
    qint64 service(const char* name, const char* tipo, bool active = true)
    {
        const qint64 id = exec("INSERT INTO services (code, name, periodicity, tipo, active) VALUES (?, ?, 'monthly', ?, ?)",
                               {QString::fromUtf8(name), QString::fromUtf8(name), QString::fromLatin1(tipo),
                                qint64(active ? 1 : 0)})
                              .lastInsertRowId;
        // client() puts its clients in this same categoría, which makes the service eligible for
        // them.
        exec("INSERT INTO service_category_eligibility (service_id, categoria_id) VALUES (?, ?)", {id, categoria});
        return id;
    }
    // Goes through ClientService rather than SQL, so the client is created under the service's
    // rules. By default it is a recurring client without a CUIT.
    qint64 client(const char* name, ClientTipo tipo = ClientTipo::recurring, std::optional<Cuit> cuit = std::nullopt)
    {
        return runTask(clients->createClient(
            NewClientInput{.businessName = QString::fromUtf8(name), .categoriaId = categoria, .cuit = cuit, .tipo = tipo}));
    }
    // The start day is ISO text such as "2025-01-01", and the price is in cents: 5000 means 50
    // pesos. Leaving the price out stores no override, which the page shows as the standard price.
    qint64 assign(qint64 clientId, qint64 serviceId, const char* start, AssignmentMode mode = AssignmentMode::recurring,
                  std::optional<qint64> cents = std::nullopt)
    {
        return runTask(clients->assignService(AssignServiceInput{.clientId = clientId,
                                                                  .serviceId = serviceId,
                                                                  .mode = mode,
                                                                  .startDate = QString::fromLatin1(start),
                                                                  .overrideAmountCents = cents}));
    }
    // Knows two names and maps everything else to the "both" service, so use it with the three
    // service names that the assign tests choose from.
    qint64 catalogueId(const QString& name) const
    {
        return name == QStringLiteral("Honorarios") ? recurring : name == QStringLiteral("Alta AFIP") ? oneTime : both;
    }
    QList<ServiceAssignment> assignments(qint64 clientId) { return runTask(clients->listAssignments(clientId)); }

    // Documents are left unset here; the test that needs the documents tab fills them in on its
    // own copy. The switch pointer and the navigate callback refer to the fixture, so a page built
    // from these must be gone before the fixture is; pages local to a test body are.
    ClientPageDeps deps()
    {
        ClientPageDeps d;
        d.clients = clients;
        d.groups = groups;
        d.consent = consent;
        d.catalogue = catalogue;
        d.ledger = ledger;
        d.clock = clock;
        d.groupsSwitch = &groupsSwitch;
        // Navigation is recorded instead of carried out, so a test can compare the requested
        // locations.
        d.navigate = [this](const QString& location) { navigations.append(location); };
        return d;
    }
    // Opens the page and waits for its first load.
    std::unique_ptr<ClientPage> open(qint64 id, std::optional<QString> tab = std::nullopt)
    {
        // The page is sized and shown before waiting because later checks use isVisible and real
        // mouse clicks, which need a shown window. The wait also ends on a failed load, so a
        // client that does not exist can be opened too.
        auto page = std::make_unique<ClientPage>(deps(), id, std::move(tab));
        page->resize(1000, 800);
        page->show();
        waitLoaded(*page);
        return page;
    }
    // Ends on success or on the full-page error of a first load. A failed reload produces neither,
    // since the page keeps its tabs and shows a band instead; use waitReload for that case.
    void waitLoaded(ClientPage& page)
    {
        EXPECT_TRUE(waitUntil([&] { return page.data().has_value() || child<QWidget>(&page, "clientPageError"); }));
    }
    // Waits for the reload that an action starts.
    void waitReload(ClientPage& page, const std::function<void()>& action)
    {
        // The connection is made before the action runs, so a signal sent during the action itself
        // is not missed. The signal marks the end of a load, not its success: the failed-reload
        // test waits here as well.
        bool done = false;
        auto connection = QObject::connect(&page, &ClientPage::loaded, [&] { done = true; });
        action();
        EXPECT_TRUE(waitUntil([&] { return done; }));
        // The slot refers to a local variable, so it has to be cut before this function returns; a
        // later load would otherwise write to a dead stack frame.
        QObject::disconnect(connection);
    }
    // No snack bar and an empty message both come back as an empty string, which lets tests poll
    // until the text is no longer empty.
    QString snackText(QWidget* w)
    {
        SnackBar* bar = SnackBarHost::of(w)->current();
        return bar ? bar->request().message : QString();
    }
    // Keeps the order findChildren reports. One test compares the subtitles as an ordered list, so
    // it depends on that order as well as on the content.
    QList<QWidget*> tiles(QWidget* root)
    {
        QList<QWidget*> result;
        for (auto* w : root->findChildren<QWidget*>(QStringLiteral("assignmentTile")))
            result.append(w);
        return result;
    }
    // ASSERT leaves this helper, not the calling test, so after a failure here the test goes on
    // with the old selection. findText gives -1 for a service that is not offered, and the message
    // then names it.
    void choose(QWidget* page, const QString& serviceName)
    {
        auto* combo = child<QComboBox>(page, "serviceCombo");
        ASSERT_NE(combo, nullptr);
        const int index = combo->findText(serviceName);
        ASSERT_GE(index, 0) << serviceName.toStdString();
        combo->setCurrentIndex(index);
    }

    // Declared first so that the directory exists before the database opens in it and is removed
    // last, after everything that uses the database has been destroyed.
    test::TempHome home;
    TallyraDatabase database{openOnDiskDatabase(home.sharedPaths())};
    // 01:30 UTC on 16 June 2025: still the 15th in Buenos Aires.
    std::shared_ptr<ManualClock> clock =
        std::make_shared<ManualClock>(QDateTime(QDate(2025, 6, 16), QTime(1, 30), Qt::UTC));
    // The same store object is handed to the client, group, consent, cascade and ledger services,
    // and all of them work on the one database above. What one service writes can therefore be
    // read back through another.
    std::shared_ptr<SqliteClientRepository> store = std::make_shared<SqliteClientRepository>();
    std::shared_ptr<SqliteServiceCatalogRepository> catalogueStore =
        std::make_shared<SqliteServiceCatalogRepository>();
    std::shared_ptr<ClientService> clients = std::make_shared<ClientService>(store, database);
    std::shared_ptr<ClientGroupService> groups = std::make_shared<ClientGroupService>(store, database);
    std::shared_ptr<ClientConsentService> consent = std::make_shared<ClientConsentService>(store, database, clock);
    std::shared_ptr<ServiceCatalogService> catalogue = std::make_shared<ServiceCatalogService>(catalogueStore, database);
    std::shared_ptr<ClientCascadeService> cascade =
        std::make_shared<ClientCascadeService>(store, catalogueStore, database, clock);
    std::shared_ptr<LedgerService> ledger = std::make_shared<LedgerService>(
        std::make_shared<SqliteLedgerRepository>(), store, catalogueStore, clock, database);
    // Stored value behind the groups switch. The notifier below reaches it through the two
    // coroutines, so it has to be declared before the notifier and live as long as it.
    bool groupsOn = true;
    FeatureSwitchNotifier groupsSwitch{[this] { return readSwitch(&groupsOn); },
                                       [this](bool v) { return writeSwitch(&groupsOn, v); }, false};
    QStringList navigations;
    // Row ids filled in by SetUp; they stay zero until then.
    qint64 categoria = 0, recurring = 0, oneTime = 0, both = 0, retired = 0;
};

// --- Page: address, tabs, load -----------------------------------------------------------------

TEST(ClientPageTabs, TabValueSelectsTabExactly)
{
    // The match is exact and case-sensitive: "servicios" gives 1, while "Servicios" falls back to
    // 0. A missing, an empty and an unknown value also give 0, the Datos tab.
    const std::vector<std::pair<std::optional<QString>, int>> cases = {
        {std::nullopt, 0},
        {QStringLiteral("servicios"), 1},
        {QStringLiteral("cuenta-corriente"), 2},
        {QStringLiteral("credenciales"), 3},
        {QStringLiteral("documentos"), 4},
        {QStringLiteral("Servicios"), 0},
        {QString(), 0},
        {QStringLiteral("otra"), 0},
    };
    for (const auto& [tab, index] : cases)
        EXPECT_EQ(ClientPage::tabIndexFor(tab), index) << tab.value_or(QStringLiteral("<none>")).toStdString();
}

// The tab title counts ended and one-time assignments too: one open, one ended and one one-time
// give "Servicios (3)".
TEST_F(ClientPageTest, OpensOnTheAskedTabAndCountsEveryAssignment)
{
    const qint64 id = client("Estudio Norte");
    assign(id, recurring, "2025-01-01");
    const qint64 ended = assign(id, both, "2025-02-01");
    runTask(clients->endAssignment(ended, QStringLiteral("2025-03-01")));
    assign(id, oneTime, "2025-02-01", AssignmentMode::oneTime);

    auto page = open(id, QStringLiteral("servicios"));
    auto* bar = child<QTabBar>(page.get(), "clientPageTabs");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->currentIndex(), 1);
    EXPECT_EQ(bar->tabText(1), QStringLiteral("Servicios (3)"));
    EXPECT_TRUE(child<QWidget>(page.get(), "servicesTab")->isVisible());

    // A new tab value moves the tab without a reload.
    const auto before = child<QWidget>(page.get(), "servicesTab");
    // Same client, different tab: the page may only switch. Finding the same widget pointer
    // afterwards and data still present shows that the tabs were not rebuilt and no load was
    // begun.
    page->setRoute(id, QStringLiteral("cuenta-corriente"));
    EXPECT_EQ(bar->currentIndex(), 2);
    EXPECT_EQ(child<QWidget>(page.get(), "servicesTab"), before);
    EXPECT_TRUE(page->data().has_value());

    // Another client: reloads and stays on Cuenta corriente.
    const qint64 other = client("Otro");
    // A different id has to load again, while the tab named in the route is kept. The bar is
    // looked up afresh after the load instead of reusing the old pointer, as the page may have
    // built new tabs for the new client.
    page->setRoute(other, QStringLiteral("cuenta-corriente"));
    waitLoaded(*page);
    EXPECT_EQ(page->data()->client.id(), other);
    EXPECT_EQ(child<QTabBar>(page.get(), "clientPageTabs")->currentIndex(), 2);
    EXPECT_EQ(child<QTabBar>(page.get(), "clientPageTabs")->tabText(1), QStringLiteral("Servicios (0)"));

    // A removed tab value returns to Datos.
    page->setRoute(other, std::nullopt);
    EXPECT_EQ(child<QTabBar>(page.get(), "clientPageTabs")->currentIndex(), 0);

    // Leaving the page goes through the navigate callback, so the recorded list holds exactly this
    // one location.
    QTest::mouseClick(child<QToolButton>(page.get(), "clientPageBack"), Qt::LeftButton);
    EXPECT_EQ(navigations, QStringList{QStringLiteral("/clients")});
}

// A tab with a factory gets the factory's widget and the others without content get a placeholder.
// The page opens on "documentos", yet the cuenta corriente factory has run as well, so tabs are
// built without being selected.
TEST_F(ClientPageTest, LaterTabsArePlaceholdersOrTheGivenBuilder)
{
    const qint64 id = client("Estudio Norte");
    ClientPage::TabFactories tabs;
    qint64 builtFor = 0;
    tabs.cuentaCorriente = [&](const ClientTabContext& context, QWidget* parent) {
        builtFor = context.data->client.id();
        auto* w = new QLabel(QStringLiteral("cuenta"), parent);
        w->setObjectName(QStringLiteral("pluggedTab"));
        return w;
    };
    ClientPage page(deps(), id, QStringLiteral("documentos"), tabs);
    page.show();
    waitLoaded(page);
    EXPECT_EQ(builtFor, id);
    ASSERT_NE(child<QWidget>(&page, "pluggedTab"), nullptr);
    QStringList titles;
    for (auto* label : page.findChildren<QLabel*>(QStringLiteral("tabPlaceholderTitle")))
        titles << label->text();
    // Sorted so that the check covers which placeholders exist and not the order in which the
    // widgets are found.
    titles.sort();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Credenciales"), QStringLiteral("Documentos")}));
}

// The overlay is built at the first load; later loads call update on the same widget. One reload
// and one change of client therefore give one build and two updates, for id and then for other.
TEST_F(ClientPageTest, TheOverlayIsBuiltOnceAndKeptAcrossReloadsAndClients)
{
    const qint64 id = client("Estudio Norte");
    const qint64 other = client("Estudio Sur");
    ClientPage::TabFactories tabs;
    int builds = 0;
    QList<qint64> updates;
    std::function<void()> pageReload;
    tabs.overlay.build = [&](const ClientTabContext& context, QWidget* parent) -> QWidget* {
        ++builds;
        // Kept past the build call on purpose: the callback handed out at the first load must
        // still reload the page later on.
        pageReload = context.refresh;
        auto* w = new QLabel(context.data->client.businessName(), parent);
        w->setObjectName(QStringLiteral("pluggedOverlay"));
        return w;
    };
    tabs.overlay.update = [&](QWidget* overlay, const ClientTabContext& context) {
        updates << context.data->client.id();
        // The cast holds because build returned a QLabel, and the page hands the same widget back
        // to update.
        static_cast<QLabel*>(overlay)->setText(context.data->client.businessName());
    };
    ClientPage page(deps(), id, std::nullopt, tabs);
    page.resize(1000, 800);
    page.show();
    waitLoaded(page);
    // A QPointer turns null when its widget is deleted, so the check at the end notices an overlay
    // that was destroyed and not just one that was replaced.
    QPointer<QLabel> overlay = child<QLabel>(&page, "pluggedOverlay");
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->parentWidget(), &page);

    // The reload handed to the overlay (the chat's consent change) reloads the page; the overlay
    // stays and gets the reloaded client.
    waitReload(page, [&] { pageReload(); });
    page.setRoute(other, std::nullopt);
    // Waits for the second update and not for the loaded signal, because the update is what the
    // following checks look at.
    EXPECT_TRUE(waitUntil([&] { return updates.size() == 2; }));
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(updates, (QList<qint64>{id, other}));
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->text(), QStringLiteral("Estudio Sur"));
}

// Uses the file scanner on a temporary folder, so the tab lists what is on disk. The client's file
// lies under a name the client no longer has and is still found, which shows that the id and not
// the folder's name decides the owner.
TEST_F(ClientPageTest, DocumentosTabListsTheClientsDocuments)
{
    const qint64 id = client("Estudio Norte");
    const qint64 other = client("Ganadera Sur");
    QTemporaryDir documentsDir;
    auto resolver = std::make_shared<DefaultPathResolver>(QStringLiteral("tallyra"),
                                                          [&documentsDir] { return documentsDir.path(); });
    // One document of this client (in a folder under its old name) and one of another client.
    for (const auto& [clientId, name] : {std::pair{id, QStringLiteral("Nombre Viejo")}, std::pair{other, QStringLiteral("Ganadera Sur")}}) {
        // The resolver supplies the path and the test creates the file there. Opening it for
        // writing would fail if the folder did not exist, so the ASSERT below also checks that
        // part.
        const QString path = runTask(resolver->resolveFor(DocumentFormat::pdf, DocumentKind::resumenCtaCte,
                                                          QDateTime(QDate(2025, 3, 7), QTime(10, 0)),
                                                          DocumentScope::client(clientId, name)));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4\n");
    }
    ClientPageDeps withDocuments = deps();
    DocumentsScreenDeps documents;
    documents.listDocuments =
        std::make_shared<ListDocumentsByScope>(std::make_shared<FilesystemDocumentsScanner>(resolver));
    withDocuments.documents = documents;
    ClientPage page(std::move(withDocuments), id, QStringLiteral("documentos"));
    page.resize(1000, 800);
    page.show();
    waitLoaded(page);
    // With documents supplied, the section takes the place of the placeholder; the placeholders of
    // other tabs may remain.
    for (auto* label : page.findChildren<QLabel*>(QStringLiteral("tabPlaceholderTitle")))
        EXPECT_NE(label->text(), QStringLiteral("Documentos"));
    auto* section = page.findChild<ClientDocumentsSection*>();
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->clientId(), id);
    // The list fills after the page has loaded, hence the wait. One entry and not two means that
    // the other client's document was filtered out.
    EXPECT_TRUE(waitUntil([&] { return section->list()->shownDocuments().size() == 1; }));
    EXPECT_EQ(section->list()->shownDocuments().value(0).displayName,
              QStringLiteral("Resumen cuenta corriente - 2025-03-07"));

    // A statement exported from another tab meanwhile is listed when the tab is chosen again.
    auto* tabs = child<QTabBar>(&page, "clientPageTabs");
    ASSERT_NE(tabs, nullptr);
    // Remembered from the page as opened, so the test can return to the tab without relying on its
    // position.
    const int documentsTab = tabs->currentIndex();
    tabs->setCurrentIndex(0);
    const QString later = runTask(resolver->resolveFor(DocumentFormat::pdf, DocumentKind::resumenCtaCte,
                                                       QDateTime(QDate(2025, 4, 2), QTime(9, 0)),
                                                       DocumentScope::client(id, QStringLiteral("Nombre Viejo"))));
    QFile file(later);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4\n");
    // Closed before the tab is chosen again, so that the finished file is there when the folder is
    // listed.
    file.close();
    tabs->setCurrentIndex(documentsTab);
    EXPECT_TRUE(waitUntil([&] { return section->list()->shownDocuments().size() == 2; }));
}

// When the first load fails there is nothing to keep: the error stands in place of the tabs, and
// the tab bar does not exist yet. The tab asked for in the route must still be selected once a
// load succeeds.
TEST_F(ClientPageTest, FailedLoadShowsErrorAndRetryKeepsTheTab)
{
    auto page = open(999, QStringLiteral("servicios"));
    auto* error = child<QWidget>(page.get(), "clientPageError");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(child<QLabel>(error, "errorStateMessage")->text(), QStringLiteral("No se pudo cargar el cliente."));
    EXPECT_EQ(child<QTabBar>(page.get(), "clientPageTabs"), nullptr);

    const qint64 id = client("Estudio Norte");
    // Makes sure the new id differs from 999, so the next setRoute names another client and starts
    // a fresh load.
    ASSERT_EQ(id, 1);
    page->setRoute(id, QStringLiteral("servicios"));
    waitLoaded(*page);
    ASSERT_TRUE(page->data().has_value());
    EXPECT_EQ(child<QTabBar>(page.get(), "clientPageTabs")->currentIndex(), 1);
}

// A later load that fails says so above the tabs and leaves them with what was typed; its retry
// hands the next load to the same tabs.
TEST_F(ClientPageTest, AFailedReloadKeepsTheTabsAndWhatWasTyped)
{
    const qint64 id = client("Estudio Norte");
    auto page = open(id, QStringLiteral("servicios"));
    // Guards the identity of the tab: if the page deleted and rebuilt it, this pointer would turn
    // null and the typed text would be gone with it.
    const QPointer<QWidget> services = child<QWidget>(page.get(), "servicesTab");
    ASSERT_NE(services, nullptr);
    child<QLineEdit>(services, "assignReason")->setText(QStringLiteral("Acordado en la reunión"));
    auto* band = child<QWidget>(page.get(), "clientPageReloadError");
    ASSERT_NE(band, nullptr);
    EXPECT_TRUE(band->isHidden());

    // The client cannot be read for a while (a restore under way).
    exec("ALTER TABLE clients RENAME TO clients_away");
    // The signal arrives for a failed load too. Afterwards the page holds no data, but the
    // full-page error stays away because the tabs are still there to be shown below the band.
    waitReload(*page, [&] { page->refresh(); });
    EXPECT_FALSE(page->data().has_value());
    EXPECT_EQ(child<QWidget>(page.get(), "clientPageError"), nullptr);
    EXPECT_TRUE(band->isVisible());
    EXPECT_TRUE(services->isVisible());
    EXPECT_EQ(child<QLineEdit>(services, "assignReason")->text(), QStringLiteral("Acordado en la reunión"));

    exec("ALTER TABLE clients_away RENAME TO clients");
    // The table has its name back at this point, so the retry succeeds. The band goes away and the
    // same tab, with its typed reason, receives the new data.
    waitReload(*page, [&] { QTest::mouseClick(child<QPushButton>(band, "clientPageReloadRetry"), Qt::LeftButton); });
    ASSERT_TRUE(page->data().has_value());
    EXPECT_TRUE(band->isHidden());
    EXPECT_EQ(child<QWidget>(page.get(), "servicesTab"), services.data());
    EXPECT_EQ(child<QLineEdit>(services, "assignReason")->text(), QStringLiteral("Acordado en la reunión"));
}

// --- Services tab -------------------------------------------------------------------------------

TEST_F(ClientPageTest, AssignStoresPriceInCentsTodayAndTheServicesKind)
{
    // Set before the page opens because the form works out today's day while it is being built.
    // 01:30 UTC on the 16th is 22:30 on the 15th in Buenos Aires, so a date taken from UTC would
    // be one day ahead.
    ArgentinaTime zone;
    const qint64 id = client("Estudio Norte");
    auto page = open(id, QStringLiteral("servicios"));

    auto* combo = child<QComboBox>(page.get(), "serviceCombo");
    // The service and the start day are two inputs on one line.
    auto* dateEdit = child<QLineEdit>(child<QWidget>(page.get(), "assignStartDate"), "dateFieldEdit");
    ASSERT_TRUE(combo->isVisible());
    // Both positions are mapped to the page because the two widgets may have different parents,
    // and their own y values would not be comparable.
    EXPECT_EQ(combo->mapTo(page.get(), QPoint(0, 0)).y(), dateEdit->mapTo(page.get(), QPoint(0, 0)).y());
    QStringList offered;
    for (int i = 0; i < combo->count(); ++i)
        offered << combo->itemText(i);
    // The catalogue's seeds come along; the retired service does not.
    EXPECT_TRUE(offered.contains(QStringLiteral("Honorarios")));
    EXPECT_TRUE(offered.contains(QStringLiteral("Asesoría")));
    EXPECT_FALSE(offered.contains(QStringLiteral("Viejo")));
    auto* button = child<QPushButton>(page.get(), "assignButton");
    // With no service chosen there is nothing to assign, so the button stays off until the first
    // choice.
    EXPECT_FALSE(button->isEnabled());

    struct Case {
        QString service;
        QString price;
        std::optional<qint64> cents;
        AssignmentMode mode;
    };
    // "1500.5" is read with a decimal point and gives 150050 cents. Zero and empty text both mean
    // the standard price and store no override. The service of kind "both" is stored as recurring
    // for this recurring client.
    const std::vector<Case> cases = {
        {QStringLiteral("Honorarios"), QStringLiteral("1500.5"), 150050, AssignmentMode::recurring},
        {QStringLiteral("Asesoría"), QStringLiteral("0"), std::nullopt, AssignmentMode::recurring},
        {QStringLiteral("Alta AFIP"), QString(), std::nullopt, AssignmentMode::oneTime},
    };
    for (const Case& c : cases) {
        choose(page.get(), c.service);
        child<QLineEdit>(page.get(), "assignPrice")->setText(c.price);
        child<QLineEdit>(page.get(), "assignReason")->setText(QStringLiteral("  acuerdo  "));
        auto* assignButton = child<QPushButton>(page.get(), "assignButton");
        ASSERT_TRUE(assignButton->isEnabled());
        // The check inside the action runs right after the click, before the event loop turns
        // again, and so sees the button while the write is still under way.
        waitReload(*page, [&] {
            QTest::mouseClick(assignButton, Qt::LeftButton);
            // No second submission while the write runs.
            EXPECT_FALSE(assignButton->isEnabled());
        });
        // Found by service id because earlier rounds of the loop have already stored assignments
        // for this client, and the order of the list is not relied on.
        ServiceAssignment stored;
        for (const ServiceAssignment& a : assignments(id))
            if (a.serviceId() == catalogueId(c.service))
                stored = a;
        EXPECT_EQ(stored.overrideAmount() ? std::optional<qint64>(stored.overrideAmount()->cents()) : std::nullopt, c.cents)
            << c.price.toStdString();
        EXPECT_EQ(stored.mode(), c.mode);
        // The blanks typed around the reason are dropped: "  acuerdo  " is stored as "acuerdo".
        EXPECT_EQ(stored.overrideReason(), QStringLiteral("acuerdo"));
        // Today is the local day (the 15th), not the UTC one (the 16th).
        EXPECT_EQ(stored.startDate(), parseDateOnly(QStringLiteral("2025-06-15")));
    }
    auto* bar = child<QTabBar>(page.get(), "clientPageTabs");
    // The main tab counts both kinds, 2 recurring plus 1 one-time, and the sub-tabs split the same
    // three.
    EXPECT_EQ(bar->tabText(1), QStringLiteral("Servicios (3)"));
    EXPECT_EQ(bar->currentIndex(), 1);
    EXPECT_EQ(child<QTabBar>(page.get(), "assignmentsSubTabs")->tabText(0), QStringLiteral("Recurrentes (2)"));
    EXPECT_EQ(child<QTabBar>(page.get(), "assignmentsSubTabs")->tabText(1), QStringLiteral("Únicos (1)"));
    // The form starts empty again.
    EXPECT_EQ(child<QComboBox>(page.get(), "serviceCombo")->currentIndex(), -1);
    QStringList subtitles;
    for (auto* tile : tiles(child<QWidget>(page.get(), "recurringBody")))
        subtitles << child<QLabel>(tile, "tileSubtitle")->text();
    // The amount goes through formatPesos, so this check covers the layout of the line and leaves
    // the money format to its own function. A reason follows on a second line.
    EXPECT_EQ(subtitles, (QStringList{QStringLiteral("15-06-2025 · Precio personalizado: ") + formatPesos(Money(150050))
                                          + QStringLiteral("\nacuerdo"),
                                      QStringLiteral("15-06-2025 · Precio estándar\nacuerdo")}));
}

// The tab stays across the reload an assignment starts: "Vigente desde" shows today again, so
// the next assignment does not start on the day typed for the last one.
TEST_F(ClientPageTest, AfterAnAssignmentTheStartDayIsTodayAgain)
{
    ArgentinaTime zone;
    const qint64 id = client("Estudio Norte");
    auto page = open(id, QStringLiteral("servicios"));
    const QPointer<QWidget> services = child<QWidget>(page.get(), "servicesTab");
    // Looks the field up at each call instead of keeping a pointer, so the lambda works whether or
    // not the reload replaced the date field.
    const auto startEdit = [&] {
        return child<QLineEdit>(child<QWidget>(page.get(), "assignStartDate"), "dateFieldEdit");
    };
    ASSERT_EQ(startEdit()->text(), QStringLiteral("15-06-2025"));

    choose(page.get(), QStringLiteral("Honorarios"));
    // Selecting the text first makes insert replace it, as typing over the field would, instead of
    // adding to the day already shown.
    startEdit()->selectAll();
    startEdit()->insert(QStringLiteral("01-03-2025"));
    waitReload(*page, [&] { QTest::mouseClick(child<QPushButton>(page.get(), "assignButton"), Qt::LeftButton); });
    ASSERT_EQ(child<QWidget>(page.get(), "servicesTab"), services.data());
    EXPECT_EQ(startEdit()->text(), QStringLiteral("15-06-2025"));

    choose(page.get(), QStringLiteral("Asesoría"));
    waitReload(*page, [&] { QTest::mouseClick(child<QPushButton>(page.get(), "assignButton"), Qt::LeftButton); });
    // Keyed by service id, so the start days can be compared without depending on the order in
    // which the assignments are listed.
    QMap<qint64, QDate> starts;
    for (const ServiceAssignment& a : assignments(id))
        starts.insert(a.serviceId(), a.startDate().date());
    EXPECT_EQ(starts.value(catalogueId(QStringLiteral("Honorarios"))), QDate(2025, 3, 1));
    EXPECT_EQ(starts.value(catalogueId(QStringLiteral("Asesoría"))), QDate(2025, 6, 15));
}

// A one-time client may not take a recurring service, so the write is refused by the service layer
// and not by the form. The form must then keep its input and enable the button again for another
// try.
TEST_F(ClientPageTest, RefusedAssignmentShowsTheSnackBarAndKeepsTheForm)
{
    const qint64 id = client("Único SA", ClientTipo::oneTime);
    auto page = open(id, QStringLiteral("servicios"));
    choose(page.get(), QStringLiteral("Honorarios"));
    child<QLineEdit>(page.get(), "assignPrice")->setText(QStringLiteral("10"));
    QTest::mouseClick(child<QPushButton>(page.get(), "assignButton"), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return !snackText(page.get()).isEmpty(); }));
    EXPECT_EQ(snackText(page.get()), QStringLiteral("No se pudo guardar la asignación. Intentá nuevamente."));
    EXPECT_TRUE(assignments(id).isEmpty());
    EXPECT_EQ(child<QComboBox>(page.get(), "serviceCombo")->currentText(), QStringLiteral("Honorarios"));
    EXPECT_EQ(child<QLineEdit>(page.get(), "assignPrice")->text(), QStringLiteral("10"));
    EXPECT_TRUE(child<QPushButton>(page.get(), "assignButton")->isEnabled());
}

// A failed write shows the user a readable text, while the technical cause goes to the log. SQLite
// does not lower max_page_count below the current size, so a limit of 1 pins the database file at
// the size it has at that moment.
TEST_F(ClientPageTest, AFullDiskShowsThePartsTextAndLeavesTheCauseInTheLog)
{
    const qint64 id = client("Estudio Norte");
    // Another client's assignment all but fills the table's only page.
    exec("INSERT INTO service_assignment (client_id, service_id, start_date, notes) VALUES (?, ?, '2025-01-01', ?)",
         {client("Otro"), recurring, QString(3990, QLatin1Char('n'))});
    auto page = open(id, QStringLiteral("servicios"));
    // The file may not grow any more: a row that needs a new page fails as on a full disk.
    exec("PRAGMA max_page_count = 1");
    const test::DisksWithoutRoom full;
    // Starts before the click, so the warning written by the failing assignment is captured.
    ScopedLogCapture log;
    choose(page.get(), QStringLiteral("Honorarios"));
    // The long reason makes the row too big for what the filler notes left free in the page. The
    // insert then needs a new page, which the pinned size refuses.
    child<QLineEdit>(page.get(), "assignReason")->setText(QString(200, QLatin1Char('x')));
    QTest::mouseClick(child<QPushButton>(page.get(), "assignButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !snackText(page.get()).isEmpty(); }));
    // What failed, then why and what to do.
    EXPECT_TRUE(snackText(page.get()).startsWith(
        QStringLiteral("No se pudo guardar la asignación. Intentá nuevamente. No queda espacio libre en el disco de "
                       "la carpeta de datos de Tallyra (")))
        << snackText(page.get()).toStdString();
    EXPECT_TRUE(child<QPushButton>(page.get(), "assignButton")->isEnabled());
    const QList<LogRecord> records = log.recordsOf(QStringLiteral("tallyra.screen_write"));
    // Exactly one record: the failure is reported once, as a warning that names the action and
    // carries SQLite's own message.
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].level, LogLevel::warning);
    EXPECT_TRUE(records[0].message.startsWith(QStringLiteral("ServicesTab.assign failed: TransactionAbortedException")))
        << records[0].message.toStdString();
    EXPECT_TRUE(records[0].message.contains(QStringLiteral("database or disk is full")))
        << records[0].message.toStdString();
    // Lifts the limit so that the database can grow again. The empty list below shows that the
    // refused write left no row behind.
    exec("PRAGMA max_page_count = 1073741823");
    EXPECT_TRUE(assignments(id).isEmpty());
}

// A client without assignments gets one text in place of the lists, whereas a client with one-time
// services alone still gets both sub-tabs, with a text in the empty recurring one.
TEST_F(ClientPageTest, ListsTitlesEmptyTextsAndUnknownServices)
{
    const qint64 empty = client("Vacío");
    auto page = open(empty, QStringLiteral("servicios"));
    EXPECT_EQ(child<QLabel>(page.get(), "assignmentsEmpty")->text(),
              QStringLiteral("Este cliente todavía no tiene servicios asignados."));

    const qint64 id = client("Con únicos");
    assign(id, oneTime, "2025-01-01", AssignmentMode::oneTime);
    // The inactive service is assigned straight through the service layer. Its tile must still
    // show its name, although the assign form does not offer it.
    assign(id, retired, "2025-01-01", AssignmentMode::oneTime);
    // With foreign keys on, the update below could not point an assignment at service 777, which
    // does not exist. The tile for that row falls back to "Servicio desconocido".
    exec("PRAGMA foreign_keys = OFF");
    exec("UPDATE service_assignment SET service_id = 777 WHERE service_id = ?", {oneTime});
    page->setRoute(id, QStringLiteral("servicios"));
    waitLoaded(*page);
    EXPECT_EQ(child<QTabBar>(page.get(), "assignmentsSubTabs")->tabText(0), QStringLiteral("Recurrentes (0)"));
    auto* recurringBody = child<QWidget>(page.get(), "recurringBody");
    EXPECT_NE(recurringBody->findChildren<QLabel*>().constFirst()->text(), QString());
    EXPECT_EQ(recurringBody->findChildren<QLabel*>().constFirst()->text(), QStringLiteral("Sin recurrentes activos."));
    QStringList titles;
    for (auto* tile : tiles(child<QWidget>(page.get(), "oneTimeBody"))) {
        titles << child<QLabel>(tile, "tileTitle")->text();
        // One-time assignments cannot be ended, so their tiles carry the edit button without an
        // end button.
        EXPECT_EQ(child<QPushButton>(tile, "endAssignment"), nullptr);
        auto* edit = child<QToolButton>(tile, "editAssignment");
        ASSERT_NE(edit, nullptr);
        // The design system's pencil, not a text character the font may lack.
        EXPECT_TRUE(edit->text().isEmpty());
        EXPECT_FALSE(edit->icon().isNull());
    }
    titles.sort();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Servicio desconocido"), QStringLiteral("Viejo")}));
}

// Ending sets an end day on the row and reactivating clears it. The id and the custom price stay
// the same through both steps, so it is one assignment throughout and not a new copy.
TEST_F(ClientPageTest, EndingWithTodayMovesItToTheEndedSectionAndReactivateReopens)
{
    ArgentinaTime zone;
    const qint64 id = client("Estudio Norte");
    const qint64 a = assign(id, recurring, "2025-01-01", AssignmentMode::recurring, 5000);
    auto page = open(id, QStringLiteral("servicios"));

    QTest::mouseClick(child<QPushButton>(page.get(), "endAssignment"), Qt::LeftButton);
    QDialog* dialog = test::waitForDialog(page.get(), "endAssignmentDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Fecha de baja"));
    // Confirmed without touching the date, so the stored day is the one the dialog proposes: the
    // local 15th and not the UTC 16th.
    waitReload(*page, [&] { QTest::mouseClick(child<QPushButton>(dialog, "endConfirm"), Qt::LeftButton); });
    const ServiceAssignment ended = assignments(id).constFirst();
    EXPECT_EQ(ended.endDate(), parseDateOnly(QStringLiteral("2025-06-15")));
    EXPECT_EQ(ended.overrideAmount(), Money(5000));

    auto* recurringBody = child<QWidget>(page.get(), "recurringBody");
    EXPECT_EQ(child<QToolButton>(recurringBody, "endedSectionToggle")->text(), QStringLiteral("Recurrentes dados de baja (1)"));
    // isVisibleTo asks whether the section would show if the body did, so the answer depends on
    // the fold state and not on the sub-tab or the window.
    EXPECT_FALSE(child<QWidget>(recurringBody, "endedSection")->isVisibleTo(recurringBody));
    auto* reactivate = child<QPushButton>(recurringBody, "reactivateAssignment");
    ASSERT_NE(reactivate, nullptr);
    EXPECT_EQ(child<QLabel>(recurringBody, "tileSubtitle")->text(),
              QStringLiteral("01-01-2025 → 15-06-2025 · Precio personalizado: ") + formatPesos(Money(5000)));

    // Uses click() and not a simulated mouse press, because the button sits inside the folded
    // section and is not visible on screen.
    reactivate->click();
    dialog = test::waitForDialog(page.get(), "reactivateDialog");
    ASSERT_NE(dialog, nullptr);
    waitReload(*page, [&] { QTest::mouseClick(child<QPushButton>(dialog, "reactivateConfirm"), Qt::LeftButton); });
    const ServiceAssignment reopened = assignments(id).constFirst();
    EXPECT_EQ(reopened.id(), a);
    EXPECT_FALSE(reopened.endDate().has_value());
    EXPECT_EQ(reopened.overrideAmount(), Money(5000));
}

// Opening and saving without a change must not alter the amount: 150050 cents appears as "1500,50"
// and is read back as 150050. A format the reader took differently would change prices silently.
TEST_F(ClientPageTest, EditDialogRoundTripsThePriceAndClearsIt)
{
    const qint64 id = client("Estudio Norte");
    assign(id, recurring, "2025-01-01", AssignmentMode::recurring, 150050);
    auto page = open(id, QStringLiteral("servicios"));

    QTest::mouseClick(child<QToolButton>(page.get(), "editAssignment"), Qt::LeftButton);
    QDialog* dialog = test::waitForDialog(page.get(), "editAssignmentDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(child<QLineEdit>(dialog, "editPrice")->text(), QStringLiteral("1500,50"));
    waitReload(*page, [&] { QTest::mouseClick(child<QPushButton>(dialog, "editSave"), Qt::LeftButton); });
    EXPECT_EQ(assignments(id).constFirst().overrideAmount(), Money(150050));

    QTest::mouseClick(child<QToolButton>(page.get(), "editAssignment"), Qt::LeftButton);
    dialog = test::waitForDialog(page.get(), "editAssignmentDialog");
    ASSERT_NE(dialog, nullptr);
    child<QLineEdit>(dialog, "editReason")->setText(QStringLiteral("algo"));
    // Clearing the price also drops the reason, which explains the custom price: "algo" was typed
    // just before and is stored as empty.
    QTest::mouseClick(child<QPushButton>(dialog, "clearPrice"), Qt::LeftButton);
    waitReload(*page, [&] { QTest::mouseClick(child<QPushButton>(dialog, "editSave"), Qt::LeftButton); });
    const ServiceAssignment stored = assignments(id).constFirst();
    EXPECT_FALSE(stored.overrideAmount().has_value());
    EXPECT_EQ(stored.overrideReason(), QString());
}

// A save that fails after it has started. The co_return is not reached but makes this a coroutine,
// so the exception travels inside the task; without it the throw would come straight out of the
// call.
QCoro::Task<void> failingSave(bool* called)
{
    *called = true;
    throw StateError(QStringLiteral("sin cliente"));
    co_return;
}

TEST(EditAssignmentDialogTest, FailureShowsItsTextAndKeepsTheDialogOpen)
{
    // The dialog works on the assignment it is given and on a callback, so no database is needed
    // and the id need not exist anywhere.
    ServiceAssignmentFields fields;
    fields.id = 3;
    fields.startDate = parseDateOnly(QStringLiteral("2025-01-01"));
    bool called = false;
    std::optional<AssignmentEdit> received;
    EditAssignmentDialog dialog(ServiceAssignment(fields),
                                [&](AssignmentEdit edit) -> QCoro::Task<void> {
                                    // Recorded before the failing task is returned, so the test
                                    // can check what the dialog sent even though the save did not
                                    // succeed.
                                    received = edit;
                                    return failingSave(&called);
                                },
                                nullptr);
    dialog.show();
    child<QLineEdit>(&dialog, "editPrice")->setText(QStringLiteral("0"));
    QTest::mouseClick(child<QPushButton>(&dialog, "editSave"), Qt::LeftButton);
    auto* error = child<QLabel>(&dialog, "editError");
    EXPECT_TRUE(waitUntil([&] { return error->isVisible(); }));
    EXPECT_TRUE(called);
    // The user sees a general text with a way forward and not the exception's own "sin cliente".
    EXPECT_EQ(
        error->text(),
        QStringLiteral(
            "No se pudo completar la operación. Volvé a intentar; si se repite, escribinos desde Ajustes → Soporte."));
    EXPECT_TRUE(dialog.isVisible());
    // A failed save gives the button back with its normal caption, so the user can try again in
    // the same dialog.
    EXPECT_TRUE(child<QPushButton>(&dialog, "editSave")->isEnabled());
    EXPECT_EQ(child<QPushButton>(&dialog, "editSave")->text(), QStringLiteral("Guardar"));
    ASSERT_TRUE(received.has_value());
    // A typed "0" arrives as no amount, the standard price, and the untouched days arrive as ISO
    // text or as none.
    EXPECT_FALSE(received->overrideAmountCents.has_value());
    EXPECT_EQ(received->startDate, QStringLiteral("2025-01-01"));
    EXPECT_FALSE(received->endDate.has_value());
}

// The services tab's price fields read typed amounts the way the program shows them.
struct TypedPriceCase {
    // Text exactly as typed into the field, in UTF-8.
    const char* text;
    std::optional<qint64> cents; // none: the standard price
    QString error;               // the field's error; nothing is recorded
};

// Defined above the table on purpose: objects at namespace scope are initialised in the order they
// appear in a source file, and the table copies these two strings.
const QString kUnreadablePrice = QStringLiteral("Monto inválido: escribilo como 1.500,50.");
const QString kOutOfRangePrice = QStringLiteral("El monto no puede superar 999.999.999.999,99 $.");

// A dot before three digits groups thousands, so "1.500" is 1500 pesos or 150000 cents, while the
// dot in "1500.5" is a decimal point and gives 150050. Plain digits that are too large get the
// range message and not the unreadable one. 100000000000000000 pesos would be 10^19 cents, more
// than the 64-bit limit of about 9.22 * 10^18, so the range has to be checked before converting.
const std::vector<TypedPriceCase> kTypedPrices = {
    {"1.500", 150000, {}},
    {"1.500,5", 150050, {}},
    {"1500,50", 150050, {}},
    {"15000,50", 1500050, {}},
    {"1500.5", 150050, {}},
    {"", std::nullopt, {}},
    {"0", std::nullopt, {}},
    {"abc", std::nullopt, kUnreadablePrice},
    {"1e309", std::nullopt, kUnreadablePrice},
    {"1.2.3", std::nullopt, kUnreadablePrice},
    {"100000000000000000", std::nullopt, kOutOfRangePrice},
    {"0110599520000001234567", std::nullopt, kOutOfRangePrice},
};

// Checks the reader alone. The same table is run again through the assign form and the edit
// dialog, so a new row here has to hold in all three places.
TEST(CustomPriceTest, ReadsTheArgentineFormAndRefusesWhatReadsNeitherWay)
{
    for (const TypedPriceCase& c : kTypedPrices) {
        SCOPED_TRACE(c.text);
        const CustomPriceInput read = readCustomPrice(QString::fromUtf8(c.text));
        EXPECT_EQ(read.cents, c.cents);
        EXPECT_EQ(read.error, c.error);
    }
}

TEST_F(ClientPageTest, AssignPriceFieldRecordsTypedAmountsOrMarksTheField)
{
    int n = 0;
    for (const TypedPriceCase& c : kTypedPrices) {
        SCOPED_TRACE(c.text);
        // A client of its own per case: the same service twice from the same day is refused.
        const qint64 id = client(QStringLiteral("Cliente %1").arg(++n).toUtf8().constData());
        auto page = open(id, QStringLiteral("servicios"));
        choose(page.get(), QStringLiteral("Honorarios"));
        auto* price = child<QLineEdit>(page.get(), "assignPrice");
        price->setText(QString::fromUtf8(c.text));
        auto* assignButton = child<QPushButton>(page.get(), "assignButton");
        // A refused price is found before a write starts, so there is no reload to wait for and
        // the checks follow the click directly.
        if (!c.error.isEmpty()) {
            QTest::mouseClick(assignButton, Qt::LeftButton);
            auto* error = child<QLabel>(page.get(), "assignPriceError");
            EXPECT_TRUE(error->isVisibleTo(page.get()));
            EXPECT_EQ(error->text(), c.error);
            EXPECT_TRUE(price->property("brivantError").toBool());
            EXPECT_EQ(price->text(), QString::fromUtf8(c.text)) << "the form keeps what was typed";
            // focusWidget of the window is used instead of hasFocus because it stays correct when
            // the test window is not the active one.
            EXPECT_EQ(page->window()->focusWidget(), price) << "the cursor goes back to the refused price";
            EXPECT_TRUE(assignments(id).isEmpty());
            continue;
        }
        // The accepted amounts, with the empty field and "0" among them, do write, so here the
        // reload has to be awaited before reading the store.
        waitReload(*page, [&] { QTest::mouseClick(assignButton, Qt::LeftButton); });
        const QList<ServiceAssignment> stored = assignments(id);
        ASSERT_EQ(stored.size(), 1);
        EXPECT_EQ(stored[0].overrideAmount() ? std::optional<qint64>(stored[0].overrideAmount()->cents()) : std::nullopt,
                  c.cents);
    }
}

// A save that succeeds without storing anything; the dialog then closes as it would after a real
// one.
QCoro::Task<void> savedNothing()
{
    co_return;
}

// Runs the price table through the edit dialog, with a new dialog per row because an accepted one
// closes. The callback records what it receives, which tells a refused input from a sent one.
TEST(EditAssignmentDialogTest, ThePriceFieldReadsTypedAmountsOrShowsTheReadersMessage)
{
    for (const TypedPriceCase& c : kTypedPrices) {
        SCOPED_TRACE(c.text);
        ServiceAssignmentFields fields;
        fields.id = 3;
        fields.startDate = parseDateOnly(QStringLiteral("2025-01-01"));
        std::optional<AssignmentEdit> received;
        EditAssignmentDialog dialog(ServiceAssignment(fields),
                                    [&](AssignmentEdit edit) -> QCoro::Task<void> {
                                        received = edit;
                                        return savedNothing();
                                    },
                                    nullptr);
        dialog.show();
        child<QLineEdit>(&dialog, "editPrice")->setText(QString::fromUtf8(c.text));
        QTest::mouseClick(child<QPushButton>(&dialog, "editSave"), Qt::LeftButton);
        if (!c.error.isEmpty()) {
            // The callback was not reached: the dialog checks the price itself and stays open with
            // the reader's message.
            EXPECT_FALSE(received.has_value());
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_EQ(child<QLabel>(&dialog, "editError")->text(), c.error);
            EXPECT_TRUE(child<QLabel>(&dialog, "editError")->isVisible());
            continue;
        }
        // The dialog closes when the save task has finished, which may take a turn of the event
        // loop.
        ASSERT_TRUE(waitUntil([&] { return !dialog.isVisible(); }));
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        ASSERT_TRUE(received.has_value());
        EXPECT_EQ(received->overrideAmountCents, c.cents);
    }
}

// --- Account groups -----------------------------------------------------------------------------

TEST_F(ClientPageTest, LinkDialogOffersOnlyPossiblePrincipalsAndLinks)
{
    const qint64 id = client("Cuenta Hija");
    const qint64 zeta = client("zeta SRL", ClientTipo::recurring, Cuit::parse(QStringLiteral("20-12345678-6")));
    const qint64 alfa = client("Alfa SA");
    // Groups have one level. This client already belongs to Alfa, so it cannot be a principal, and
    // the account being linked cannot be its own. Of the four clients that leaves two candidates.
    const qint64 secondary = client("Beta Secundaria");
    runTask(groups->linkAsChild(secondary, alfa));
    auto page = open(id);

    QPushButton* linkButton = nullptr;
    // The group card is filled after the page's own load, so its button may not exist yet. The
    // assignment inside the condition keeps the pointer as soon as it is found.
    ASSERT_TRUE(waitUntil([&] { return (linkButton = child<QPushButton>(page.get(), "linkAsSecondary")); }));
    QTest::mouseClick(linkButton, Qt::LeftButton);
    QDialog* dialog = test::waitForDialog(page.get(), "linkParentDialog");
    ASSERT_NE(dialog, nullptr);
    auto* list = child<QListView>(dialog, "linkCandidates");
    ASSERT_NE(list, nullptr);
    auto names = [&] { return candidateTexts(*list); };
    EXPECT_TRUE(waitUntil([&] { return names().size() == 2; }));
    // Alfa comes first although zeta was created earlier, so the list does not follow the order of
    // creation.
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Alfa SA"), QStringLiteral("zeta SRL\n20-12345678-6")}));
    EXPECT_FALSE(child<QPushButton>(dialog, "linkConfirm")->isEnabled());

    // Case, accents and blanks around do not matter; a CUIT matches with or without its dashes.
    auto* search = child<QLineEdit>(dialog, "linkSearch");
    // "zéta" finds "zeta SRL" and "20123456786" finds 20-12345678-6. A part of the CUIT is enough,
    // and "a" occurs in both names.
    const std::pair<const char*, int> searches[] = {
        {"  ZETA ", 1}, {"zéta", 1}, {"20123456786", 1}, {"12345678-6", 1}, {"a", 2}, {"nada ", 0}};
    for (const auto& [typed, count] : searches) {
        search->setText(QString::fromUtf8(typed));
        EXPECT_EQ(names().size(), count) << typed;
    }
    EXPECT_FALSE(list->isVisibleTo(dialog));
    // The text quotes what was typed as it was typed, including the blank at the end that the
    // search itself ignores.
    EXPECT_EQ(child<QLabel>(dialog, "linkEmpty")->text(), QStringLiteral("Sin resultados para \"nada \"."));
    search->setText(QStringLiteral("12345678-6"));
    ASSERT_EQ(names().size(), 1);

    clickCandidate(*list, 0);
    ASSERT_TRUE(child<QPushButton>(dialog, "linkConfirm")->isEnabled());
    // The choice stays while a search hides it.
    search->setText(QStringLiteral("alfa"));
    // The confirm button depends on the chosen client and not on the visible rows. The link made
    // next goes to zeta although the list is showing Alfa at that moment.
    EXPECT_TRUE(child<QPushButton>(dialog, "linkConfirm")->isEnabled());
    waitReload(*page, [&] { QTest::mouseClick(child<QPushButton>(dialog, "linkConfirm"), Qt::LeftButton); });
    EXPECT_EQ(runTask(groups->getParentOf(id))->id(), zeta);
    QPushButton* chip = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (chip = child<QPushButton>(page.get(), "groupChip")); }));
    EXPECT_EQ(chip->text(), QStringLiteral("Cuenta secundaria de zeta SRL"));
    QTest::mouseClick(chip, Qt::LeftButton);
    EXPECT_EQ(navigations.last(), QStringLiteral("/clients/%1").arg(zeta));

    // "Desvincular del grupo" after its confirmation makes the account independent again.
    QTest::mouseClick(child<QPushButton>(page.get(), "unlinkFromGroup"), Qt::LeftButton);
    QDialog* confirm = test::waitForDialog(page.get(), "unlinkDialog");
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(child<QLabel>(confirm, "unlinkText")->text(),
              QStringLiteral("Esta cuenta dejará de ser secundaria. Los datos quedan intactos."));
    waitReload(*page, [&] { QTest::mouseClick(child<QPushButton>(confirm, "unlinkConfirm"), Qt::LeftButton); });
    EXPECT_FALSE(runTask(groups->getParentOf(id)).has_value());
    // The card offers linking again once it has been refreshed, which may come after the page's
    // loaded signal.
    EXPECT_TRUE(waitUntil([&] { return child<QPushButton>(page.get(), "linkAsSecondary") != nullptr; }));
}

// The list of candidates can be out of date by the time the user confirms. The group service
// checks again when linking, and its refusal must appear in the dialog while nothing is stored.
TEST_F(ClientPageTest, RefusedLinkShowsTheRefusalAndKeepsTheDialog)
{
    const qint64 id = client("Cuenta Hija");
    const qint64 principal = client("Principal");
    const qint64 other = client("Otra");
    auto page = open(id);
    QPushButton* linkButton = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (linkButton = child<QPushButton>(page.get(), "linkAsSecondary")); }));
    QTest::mouseClick(linkButton, Qt::LeftButton);
    QDialog* dialog = test::waitForDialog(page.get(), "linkParentDialog");
    ASSERT_NE(dialog, nullptr);
    auto* list = child<QListView>(dialog, "linkCandidates");
    ASSERT_NE(list, nullptr);
    // The row is looked up by client id, because both other clients are candidates and the test
    // must not depend on their order. The value stays -1 until the model has been filled.
    int pick = -1;
    ASSERT_TRUE(waitUntil([&] {
        for (int row = 0; row < list->model()->rowCount(); ++row)
            if (list->model()->index(row, 0).data(LinkCandidatesModel::clientIdRole).toLongLong() == principal)
                pick = row;
        return pick >= 0;
    }));
    clickCandidate(*list, pick);
    ASSERT_TRUE(child<QPushButton>(dialog, "linkConfirm")->isEnabled());
    // Meanwhile the chosen principal became a secondary account.
    runTask(groups->linkAsChild(principal, other));
    QTest::mouseClick(child<QPushButton>(dialog, "linkConfirm"), Qt::LeftButton);
    auto* error = child<QLabel>(dialog, "linkError");
    EXPECT_TRUE(waitUntil([&] { return error->isVisible(); }));
    // This refusal shows its own message, unlike an unexpected error. Comparing with the
    // exception's text keeps the wording in one place.
    EXPECT_EQ(error->text(), ClientGroupParentIsAlreadyChildException().message());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(child<QPushButton>(dialog, "linkConfirm")->isEnabled());
    EXPECT_FALSE(runTask(groups->getParentOf(id)).has_value());
}

TEST_F(ClientPageTest, PrincipalListsItsSecondariesAndUnlinksOne)
{
    const qint64 id = client("Principal");
    const qint64 child1 = client("Hija Uno", ClientTipo::recurring, Cuit::parse(QStringLiteral("20-12345678-6")));
    runTask(groups->linkAsChild(child1, id));
    auto page = open(id);
    // A principal's chip is a plain label, since there is no single account it could open; on a
    // secondary's page the chip is a button that leads to the principal.
    QLabel* chip = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (chip = child<QLabel>(page.get(), "groupChip")); }));
    EXPECT_EQ(chip->text(), QStringLiteral("Cuenta principal · 1 secundaria"));
    EXPECT_EQ(child<QLabel>(page.get(), "groupHeading")->text(), QStringLiteral("Cuenta secundaria vinculada:"));
    // The page above covers the singular form; calling the label function with 3 covers the plural
    // without creating more clients.
    EXPECT_EQ(GroupSection::principalLabel(3), QStringLiteral("Cuenta principal · 3 secundarias"));

    QTest::mouseClick(child<QToolButton>(page.get(), "unlinkChild"), Qt::LeftButton);
    QDialog* confirm = test::waitForDialog(page.get(), "unlinkDialog");
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(child<QLabel>(confirm, "unlinkText")->text(),
              QStringLiteral("¿Quitar a \"Hija Uno\" del grupo? La cuenta queda independiente, sin perder datos."));
    waitReload(*page, [&] { QTest::mouseClick(child<QPushButton>(confirm, "unlinkConfirm"), Qt::LeftButton); });
    EXPECT_TRUE(runTask(groups->getChildrenOf(id)).isEmpty());
    EXPECT_TRUE(waitUntil([&] { return child<QPushButton>(page.get(), "linkAsSecondary") != nullptr; }));
}

TEST_F(ClientPageTest, GroupsSwitchedOffShowNoCardAndKeepLinks)
{
    const qint64 id = client("Hija");
    const qint64 parent = client("Principal");
    runTask(groups->linkAsChild(id, parent));
    // Switched off after the link was made, so the test can show that hiding the card leaves the
    // stored link alone.
    runTask(groupsSwitch.set(false));
    auto page = open(id);
    // Lets queued events run, so that a card added shortly after the load would be found by the
    // check below.
    QCoreApplication::processEvents();
    EXPECT_EQ(child<QWidget>(page.get(), "groupCard"), nullptr);
    EXPECT_EQ(runTask(groups->getParentOf(id))->id(), parent);
}

TEST_F(ClientPageTest, LinkDialogWithoutOtherClientsSaysSo)
{
    const qint64 id = client("Sola");
    // Built directly and not through the page, with the one existing client as the account to
    // link; that leaves no candidate.
    LinkParentDialog dialog(runTask(clients->getClient(id)), deps());
    dialog.show();
    QLabel* empty = nullptr;
    EXPECT_TRUE(waitUntil([&] { return (empty = child<QLabel>(&dialog, "linkEmpty")) && empty->isVisible(); }));
    EXPECT_EQ(empty->text(), QStringLiteral("No hay cuentas disponibles para vincular."));
}

// --- Kind and categoría changes -----------------------------------------------------------------

QCoro::Task<void> applyInto(QWidget* context, std::shared_ptr<ClientCascadeService> cascade, QList<Service> services,
                            ClientCascadeChange change, std::optional<bool>* result)
{
    // The result is written after the question has been settled. A test can therefore wait on
    // has_value() to learn that the task has ended and then read the answer from the inner bool.
    auto task = askClientCascadeChange(context, std::move(cascade), std::move(services), change);
    *result = co_await std::move(task);
}

TEST_F(ClientPageTest, KindChangeAsksBeforeEndingServicesAndWritesNothingItself)
{
    // A second recurring service, so that the dialog has two lines to list and not one.
    const qint64 second = service("Liquidación", "recurring");
    const qint64 id = client("Estudio Norte");
    assign(id, recurring, "2025-01-01");
    assign(id, second, "2025-01-01");
    const QList<Service> services = runTask(catalogue->listServices());
    QWidget host;
    host.show();

    // Both answers run against the same client. That works because neither of them writes, which
    // the checks at the end of the round confirm.
    for (const bool confirm : {false, true}) {
        std::optional<bool> result;
        // Started without waiting, because the task stays suspended until the dialog is answered
        // and this same test has to click the button. The result variable is awaited below, so it
        // outlives the task's write to it.
        fireAndForget(applyInto(&host, cascade, services, ClientCascadeChange{.clientId = id, .tipo = ClientTipo::oneTime},
                                &result));
        QDialog* dialog = test::waitForDialog(&host, "cascadeConfirmDialog");
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Cambio con impacto en servicios"));
        QStringList headings, lines;
        for (auto* label : dialog->findChildren<QLabel*>(QStringLiteral("cascadeHeading")))
            headings << label->text();
        for (auto* label : dialog->findChildren<QLabel*>(QStringLiteral("cascadeLine")))
            lines << label->text();
        // The kind alone changes, so there is one heading; the categoría has no part in this
        // question.
        EXPECT_EQ(headings, QStringList{QStringLiteral("Cambio de tipo de cliente")});
        EXPECT_EQ(lines, (QStringList{QStringLiteral("• Honorarios"), QStringLiteral("• Liquidación")}));
        QTest::mouseClick(child<QPushButton>(dialog, confirm ? "cascadeConfirm" : "cascadeCancel"), Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
        // Comparing the optional with a bool fails for an empty optional as well, so this covers
        // both the presence and the value of the answer.
        EXPECT_EQ(result, confirm);
        // The answer only: the caller writes the change in its own transaction.
        const Client stored = runTask(clients->getClient(id));
        EXPECT_EQ(stored.tipo(), ClientTipo::recurring);
        for (const ServiceAssignment& a : assignments(id))
            EXPECT_FALSE(a.endDate().has_value());
    }
}

// The client has no assignments, so changing both kind and categoría ends nothing. The answer is
// then yes straight away, with no dialog, and the client keeps its old values because the function
// only answers.
TEST_F(ClientPageTest, ChangeWithoutAffectedServicesIsAgreedWithoutAsking)
{
    const qint64 other = exec("INSERT INTO categorias (nombre) VALUES ('Otra')").lastInsertRowId;
    const qint64 id = client("Estudio Norte", ClientTipo::oneTime);
    QWidget host;
    std::optional<bool> result;
    fireAndForget(applyInto(&host, cascade, {}, ClientCascadeChange{.clientId = id, .tipo = ClientTipo::recurring, .categoriaId = other},
                            &result));
    EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result, true);
    EXPECT_EQ(host.findChild<QDialog*>(), nullptr);
    const Client stored = runTask(clients->getClient(id));
    EXPECT_EQ(stored.tipo(), ClientTipo::oneTime);
    EXPECT_EQ(stored.categoriaId(), categoria);
}

// --- Consent badge ------------------------------------------------------------------------------

TEST(ConsentBadgeTest, StatesAndDates)
{
    // Set before the badges are built, as their text depends on the local zone.
    ArgentinaTime zone;
    struct Case {
        WhatsAppConsentState state;
        std::optional<QDateTime> date;
        QString text;
    };
    // Midnight UTC counts as a stored day and is shown unchanged, while another time is an instant
    // and is converted: 01:30 UTC on 6 March is 22:30 on 5 March. Both dated rows therefore read
    // 05/03/2025 for different reasons.
    const std::vector<Case> cases = {
        {WhatsAppConsentState::notAsked, std::nullopt, QString()},
        {WhatsAppConsentState::optedIn, std::nullopt, QStringLiteral("fecha desconocida")},
        // A stored day is that day, not the previous one in UTC-3.
        {WhatsAppConsentState::revoked, QDateTime(QDate(2025, 3, 5), QTime(0, 0), Qt::UTC), QStringLiteral("desde 05/03/2025")},
        // An instant is shown in local time: 01:30 UTC on the 6th is still the 5th here.
        {WhatsAppConsentState::optedIn, QDateTime(QDate(2025, 3, 6), QTime(1, 30), Qt::UTC), QStringLiteral("desde 05/03/2025")},
    };
    for (const Case& c : cases) {
        WhatsAppConsentBadge badge(c.state, c.date);
        auto* label = child<QLabel>(&badge, "consentBadgeDate");
        // A badge that was not asked for consent may have no date label at all; that is treated as
        // empty text.
        EXPECT_EQ(label ? label->text() : QString(), c.text);
        EXPECT_EQ(badge.findChild<Pill*>(QStringLiteral("consentBadgePill"))->label(), labelOf(c.state));
    }
}

TEST_F(ClientPageTest, DatosTabShowsTheConsentAfterAGrant)
{
    const qint64 id = client("Estudio Norte");
    // The grant goes through the consent service, which takes its time from the fixture's clock.
    // Since the clock is not moved, the expected text can be computed from it below.
    runTask(consent->grantConsent(runTask(clients->getClient(id))));
    auto page = open(id);
    auto* badge = child<QWidget>(page.get(), "consentBadge");
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(child<QLabel>(badge, "consentBadgeDate")->text(),
              WhatsAppConsentBadge::dateText(WhatsAppConsentState::optedIn, clock->nowUtc()));
    EXPECT_EQ(badge->findChild<Pill*>()->label(), labelOf(WhatsAppConsentState::optedIn));
}

} // namespace

// A 140-character name is cut on the page with the whole name in the tooltip; the page never
// grows wider than the window.
TEST_F(ClientPageTest, ALongNameIsCutWithItsTooltipAndThePageKeepsTheWindowsWidth)
{
    const QString longName =
        QStringLiteral("Cooperativa de Trabajo Agropecuaria e Industrial Álvarez de la Provincia de Buenos Aires "
                       "Limitada Sucursal Norte y Anexos Número Uno Bis");
    // Keeps the test meaningful if the sample name is edited: a shorter one might fit and no
    // longer be cut.
    ASSERT_GE(longName.size(), 130);
    const qint64 id = client(longName.toUtf8().constData());
    // Built by hand instead of with open(), which would use a width of 1000 and leave more room
    // for the name.
    auto page = std::make_unique<ClientPage>(deps(), id, std::nullopt);
    page->resize(700, 600);
    page->show();
    waitLoaded(*page);
    // Lets pending layout work finish, so that widths, positions and scroll bars are final when
    // they are read.
    QCoreApplication::processEvents();
    auto* name = child<ElidedTextLabel>(page.get(), "clientName");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->fullText(), longName);
    EXPECT_TRUE(name->isElided());
    EXPECT_EQ(name->toolTip(), longName);
    // The right edge of the label in page coordinates; it has to lie within the page's width.
    EXPECT_LE(name->mapTo(page.get(), QPoint(name->width(), 0)).x(), page->width());
    for (auto* scroll : page->findChildren<QScrollArea*>())
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
}

// Old or imported data can hold a name of a million characters: the page opens, shows a cut
// line and keeps its width, and nothing on it measures or lays out the whole text.
TEST_F(ClientPageTest, AMillionCharacterNameFromOldDataOpensCutAndBounded)
{
    // Created with a short name and then changed by SQL, so the huge value does not pass through
    // the client service.
    const qint64 id = client("Corto");
    const QString huge = QString(1'000'000, QLatin1Char('A'));
    exec("UPDATE clients SET business_name = ? WHERE id = ?", {huge, id});
    auto page = std::make_unique<ClientPage>(deps(), id, std::nullopt);
    page->resize(900, 600);
    page->show();
    waitLoaded(*page);
    QCoreApplication::processEvents();
    auto* name = child<ElidedTextLabel>(page.get(), "clientName");
    ASSERT_NE(name, nullptr);
    // The label keeps the whole name as data. What is shown and what the tooltip holds are cut,
    // and the size hint stays bounded, so the text cannot push the page wider.
    EXPECT_EQ(name->fullText().size(), huge.size());
    EXPECT_LT(name->text().size(), 1002);
    EXPECT_LT(name->toolTip().size(), 1002);
    EXPECT_LE(page->sizeHint().width(), 4000);
    // Applies to the labels of all tabs, so a tab that put the full name into a plain QLabel would
    // be caught here and named in the message.
    for (auto* label : page->findChildren<QLabel*>())
        EXPECT_LT(label->text().size(), 5000) << label->objectName().toStdString();
    for (auto* scroll : page->findChildren<QScrollArea*>())
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
}

TEST_F(ClientPageTest, TheGroupCardShowsTheRoleIconsAndReadableSecondaryRows)
{
    const qint64 id = client("Principal");
    const qint64 child1 = client("Hija Uno", ClientTipo::recurring, Cuit::parse(QStringLiteral("20-12345678-6")));
    runTask(groups->linkAsChild(child1, id));
    auto page = open(id);
    QLabel* chip = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (chip = child<QLabel>(page.get(), "groupChip")); }));
    EXPECT_NE(chip->findChild<QLabel*>(QStringLiteral("groupChipIcon")), nullptr);
    auto* row = child<QPushButton>(page.get(), "openChild");
    ASSERT_NE(row, nullptr);
    // The row's geometry is read below, so its layout has to have run first.
    QCoreApplication::processEvents();
    auto* name = row->findChild<QLabel*>(QStringLiteral("childName"));
    auto* cuit = row->findChild<QLabel*>(QStringLiteral("childCuit"));
    ASSERT_TRUE(name && cuit);
    EXPECT_EQ(cuit->text(), QStringLiteral("20-12345678-6"));
    // Both lines fit inside the row, none cut at its lower edge.
    EXPECT_LE(cuit->geometry().bottom(), row->rect().bottom());
    // The height must hold both lines one above the other; the check before it covers where the
    // second one ends.
    EXPECT_GE(row->height(), name->sizeHint().height() + cuit->sizeHint().height());

    // The secondary's own page. Its chip is a button and carries its icon directly, whereas the
    // principal's chip holds a separate icon label.
    auto secondary = open(child1);
    QPushButton* back = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (back = child<QPushButton>(secondary.get(), "groupChip")); }));
    EXPECT_FALSE(back->icon().isNull());
}

TEST(EditAssignmentDialogTest, EveryFieldHasItsLabelAndTheDialogIsWideEnough)
{
    ServiceAssignmentFields fields;
    fields.id = 3;
    fields.startDate = parseDateOnly(QStringLiteral("2025-01-01"));
    // The lambda captures nothing, so its coroutine refers to no outside state; it is not called,
    // as this test does not save.
    EditAssignmentDialog dialog(ServiceAssignment(fields), [](AssignmentEdit) -> QCoro::Task<void> { co_return; },
                                nullptr);
    dialog.show();
    QCoreApplication::processEvents();
    EXPECT_GE(dialog.width(), 400);
    const std::pair<const char*, const char*> labels[] = {
        {"editPriceLabel", "Precio personalizado (pesos, vacío = estándar)"},
        {"editReasonLabel", "Motivo"},
    };
    for (const auto& [name, text] : labels) {
        auto* label = child<QLabel>(&dialog, name);
        ASSERT_NE(label, nullptr) << name;
        EXPECT_EQ(label->text(), QString::fromUtf8(text));
        EXPECT_TRUE(label->isVisible());
        // The whole label fits on its line.
        EXPECT_GE(label->width(), label->sizeHint().width()) << name;
    }
    // The buddy link ties a label to its field, which keyboard shortcuts and assistive tools rely
    // on; the visible text alone would not provide it.
    EXPECT_EQ(child<QLabel>(&dialog, "editPriceLabel")->buddy(), child<QLineEdit>(&dialog, "editPrice"));
    EXPECT_EQ(child<QLabel>(&dialog, "editReasonLabel")->buddy(), child<QLineEdit>(&dialog, "editReason"));
    auto* reason = child<QLineEdit>(&dialog, "editReason");
    reason->insert(QString(5000, QLatin1Char('x')));
    // Text that is too long is refused as a whole: 5000 characters leave the field empty instead
    // of filling it with a cut beginning.
    EXPECT_TRUE(reason->text().isEmpty());
}
