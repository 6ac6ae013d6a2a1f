/*
 * Drives the client page's data card and its edit dialog through real widgets, and checks the
 * outcome on screen and in the database. The fixture builds the audited services over a fresh
 * on-disk database, and a test opens a page with it, clicks or types, then waits for the page to
 * load again before reading rows back. Counting change events before and after an action shows
 * whether anything was written. Work is asynchronous, so results are polled with waitUntil, and
 * signals must be connected before the action that fires them. The fixture's members depend on one
 * another in declaration order.
 */
#include "audit/application/audit_service.h"
#include "audit/audit_module.h"
#include "audit/decorators/audited_writes.h"
#include "audit/presentation/audit_diff_dialog.h"
#include "audit/presentation/audit_field_changes.h"
#include "audit/presentation/audit_timeline.h"
#include "categories/application/categoria_providers.h"
#include "categories/application/categoria_service.h"
#include "categories/infrastructure/sqlite_categoria_repository.h"
#include "categories/infrastructure/sqlite_subcategoria_repository.h"
#include "client/application/client_cascade_service.h"
#include "client/application/client_consent_service.h"
#include "client/application/client_edit_service.h"
#include "client/application/client_group_service.h"
#include "client/application/client_service.h"
#include "client/client_module.h"
#include "client/domain/client_repository.h"
#include "client/domain/errors.h"
#include "client/presentation/client_page.h"
#include "client/presentation/datos_tab.h"
#include "client/presentation/edit_client_dialog.h"
#include "client/presentation/status_actions.h"
#include "db/disk_open.h"
#include "db/sqlite/executor.h"
#include "design_system/components/elided_text_label.h"
#include "design_system/components/pill.h"
#include "design_system/feedback/snack_bar.h"
#include "ledger/application/ledger_service.h"
#include "ledger/infrastructure/sqlite_ledger_repository.h"
#include "platform/clock.h"
#include "schema/tallyra_database.h"
#include "service_catalog/application/service_catalog_service.h"
#include "service_catalog/service_catalog_module.h"
#include "settings/application/feature_switch_notifier.h"
#include "shared/logging/fire_and_forget.h"
#include "shared/presentation/phone_country_field.h"
#include "shared/scoped_time_zone.h"
#include "support/detached_work.h"
#include "support/run_task.h"
#include "support/temp_home.h"
#include "support/wait_until.h"
#include "support/shown_dialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <QCoro/QCoroSignal>

#include <gtest/gtest.h>

using namespace tallyra;
using tallyra::test::runTask;
using tallyra::test::waitUntil;

namespace {

// Finds a descendant at any depth by object name and type, or null when there is none. The widget
// tree keeps ownership, so a pointer from here is looked up again after an action that may rebuild
// or close its owner.
template <typename T>
T* named(QObject* root, const char* name)
{
    return root->findChild<T*>(QString::fromLatin1(name));
}

// The widget when it is shown; null when hidden or absent.
template <typename T>
T* shownNamed(QObject* root, const char* name)
{
    // isHidden() reports the widget's own hidden state, not that of its ancestors: a button inside
    // a collapsed section still counts as shown here, while isVisible() would say no.
    T* widget = named<T>(root, name);
    return widget && !widget->isHidden() ? widget : nullptr;
}

// Returns the text of a shown label. Absent, hidden and blank labels all give an empty string, so
// an expectation of "no error text" holds in any of the three cases, and a failed positive check
// may mean the label is hidden.
QString labelText(QObject* root, const char* name)
{
    auto* label = named<QLabel>(root, name);
    return label && !label->isHidden() ? label->text() : QString();
}

// Moves the drop-down to `text` with the arrow keys, as a user does.
void pickWithKeys(QComboBox* combo, const QString& text)
{
    // The arrow keys act on the drop-down through its key handling, so the change arrives as user
    // input and not as a programmatic setCurrentIndex.
    combo->setFocus();
    // findText gives -1 when the text is not in the list. The loop then presses Up until its step
    // limit, so callers check currentText() afterwards.
    const int target = combo->findText(text);
    // The direction is worked out again before each key, and the number of keys is capped by the
    // number of entries, so a drop-down that ignores keys cannot hang the test. From index 0 to a
    // target at 2 it presses Down twice and stops.
    for (int step = 0; step < combo->count() && combo->currentIndex() != target; ++step)
        QTest::keyClick(combo, combo->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
}

// Keeps the database worker in a transaction until `release` is renamed: reads queued
// meanwhile wait, as they do behind a long write.
QCoro::Task<void> holdUntilReleased(QObject* release, bool* holding)
{
    *holding = true;
    // The flag is set before this suspension, so a caller that sees it true knows the transaction
    // has begun. The signal fires on a change of name, so the release must give the object a name
    // different from its current one.
    co_await qCoro(release, &QObject::objectNameChanged);
}

// Keeps the subcategorías switch in a plain bool that belongs to the fixture, so a test can change
// the setting without a settings store behind it. Both coroutines finish without suspending.
class SwitchPreference final : public EnableSubcategoriasPreference {
public:
    explicit SwitchPreference(bool* on)
        : m_on(on)
    {
    }
    QCoro::Task<bool> getEnableSubcategorias() override { co_return *m_on; }
    QCoro::Task<void> setEnableSubcategorias(bool value) override
    {
        *m_on = value;
        co_return;
    }

private:
    // Borrowed. The bool must outlive this object, which holds because the fixture declares it
    // before the providers that own the preference.
    bool* m_on;
};

// Together with noFlows, answers the dependency question of the subcategorías with empty lists, so
// no client or flow is reported as depending on one.
QCoro::Task<QList<SubcategoriaDependentClient>> noClients()
{
    co_return QList<SubcategoriaDependentClient>{};
}

QCoro::Task<QList<SubcategoriaDependentFlow>> noFlows()
{
    co_return QList<SubcategoriaDependentFlow>{};
}

// A free coroutine, not a coroutine lambda, because parameters are copied into the coroutine frame
// while a lambda's captures stay in the lambda object. The lambdas given to the switch simply call
// this and return its task.
QCoro::Task<bool> readFlag(bool* value)
{
    co_return *value;
}

QCoro::Task<void> writeFlag(bool* value, bool next)
{
    *value = next;
    co_return;
}

// The client page over the audited stores, as the application wires it.
class DatosTabTest : public ::testing::Test {
protected:
    // The categoría must be inserted before the services, since service() stores an eligibility
    // row that points at it. The groups switch is built to completion before a test can open a
    // page that reads it.
    void SetUp() override
    {
        categoria = exec("INSERT INTO categorias (nombre) VALUES ('Monotributo A')").lastInsertRowId;
        otherCategoria = exec("INSERT INTO categorias (nombre) VALUES ('Responsable inscripto')").lastInsertRowId;
        recurring = service("Honorarios mensuales", "recurring");
        second = service("Liquidación de sueldos", "recurring");
        runTask(groupsSwitch.build());
    }
    void TearDown() override
    {
        // Work the pages started and did not wait for may still use the database, so it is
        // finished before the close. The reverse order would leave it running against a closed
        // database.
        test::finishDetachedWork();
        database.close();
    }

    db::ExecResult exec(const char* sql, db::SqlParams params = {})
    {
        // Blocks until the statement has run. The temporary QString lives to the end of this full
        // expression, so it is still there while the task executes.
        return runTask(database.execute(QString::fromUtf8(sql), std::move(params)));
    }
    qint64 count(const char* sql, db::SqlParams params = {})
    {
        // The query must yield a single integer, as COUNT(*) does even over an empty table.
        // std::get throws if the value has another type.
        return std::get<qint64>(runTask(database.select(QString::fromUtf8(sql), std::move(params))).scalar());
    }
    // Tests read this before and after an action: an equal count shows that no audited write
    // happened, and a count one higher shows that a save was recorded as a single event.
    qint64 events() { return count("SELECT COUNT(*) FROM change_events"); }
    qint64 service(const char* name, const char* tipo)
    {
        // The name also serves as the code, so two services in one test need different names.
        const qint64 id =
            exec("INSERT INTO services (code, name, periodicity, tipo, active) VALUES (?, ?, 'monthly', ?, 1)",
                 {QString::fromUtf8(name), QString::fromUtf8(name), QString::fromLatin1(tipo)})
                .lastInsertRowId;
        // Makes the service eligible for the categoría that client() gives its clients, so that
        // the two can be assigned to each other.
        exec("INSERT INTO service_category_eligibility (service_id, categoria_id) VALUES (?, ?)", {id, categoria});
        return id;
    }
    // Creates the client through the audited service and not by SQL, so it starts with a creation
    // event. The history test counts on that event being there.
    qint64 client(const QString& name, std::optional<Cuit> cuit = std::nullopt)
    {
        return runTask(clients.service()->createClient(
            NewClientInput{.businessName = name, .categoriaId = categoria, .cuit = cuit}));
    }
    void assign(qint64 clientId, qint64 serviceId)
    {
        // The start date lies before every time the tests set on the clock, so an assignment ended
        // "today" ends after it began.
        runTask(clients.service()->assignService(AssignServiceInput{
            .clientId = clientId, .serviceId = serviceId, .startDate = QStringLiteral("2025-01-01")}));
    }
    // Reads the row afresh on each call, so a value kept from an earlier call serves as a snapshot
    // to compare with.
    Client stored(qint64 id) { return runTask(clients.reader()->getClient(database, id)); }
    // A client whose `column` holds `value` as an older version stored it, past today's bounds.
    qint64 oldClientWith(const char* column, const QString& value)
    {
        // The client is first created with valid values, then one column is overwritten by SQL,
        // which goes around the service and its length checks.
        const qint64 id = client(QStringLiteral("Cliente histórico"));
        // A column name cannot be a bound parameter, so it is put into the statement text, while
        // the value is bound. The UTF-8 buffer behind constData() lives until exec returns, as
        // both are in the same expression.
        exec(QStringLiteral("UPDATE clients SET %1 = ? WHERE id = ?").arg(QLatin1String(column)).toUtf8().constData(),
             {value, id});
        return id;
    }

    ClientPageDeps deps()
    {
        // Some of these are borrowed addresses of fixture members and the navigate callback
        // captures the fixture, so a page must not outlive it. Pages are locals of the test body
        // and are destroyed before the fixture.
        ClientPageDeps d;
        d.clients = clients.service();
        d.groups = clients.groupService();
        d.consent = clients.consentService();
        d.edits = clients.editService();
        d.cascade = clients.cascadeService();
        d.categorias = &categorias;
        d.auditTrail = audit.trail();
        d.catalogue = catalogue.service();
        d.ledger = ledger;
        d.clock = clock;
        d.groupsSwitch = &groupsSwitch;
        d.navigate = [this](const QString& location) { navigations.append(location); };
        return d;
    }
    std::unique_ptr<ClientPage> open(qint64 id)
    {
        auto page = std::make_unique<ClientPage>(deps(), id, std::nullopt);
        page->resize(1100, 900);
        page->show();
        // An EXPECT and not an ASSERT, because a fatal assertion can only be used in a function
        // returning void. After a timeout the page is still returned and the test is marked as
        // failed. Having data does not mean that the categoría names have arrived too.
        EXPECT_TRUE(waitUntil([&] { return page->data().has_value(); }));
        return page;
    }
    // Runs `action` and waits for the page's reload it starts.
    bool reloadAfter(ClientPage& page, const std::function<void()>& action)
    {
        bool done = false;
        // Connected before the action runs, so a reload that finishes quickly is not missed.
        auto connection = QObject::connect(&page, &ClientPage::loaded, [&] { done = true; });
        action();
        const bool ok = waitUntil([&] { return done; });
        // The lambda refers to a local variable. Left connected, the page's next load would write
        // to it after this function has returned.
        QObject::disconnect(connection);
        return ok;
    }
    EditClientDialog* openEdit(ClientPage& page)
    {
        QTest::mouseClick(named<QToolButton>(&page, "editClientButton"), Qt::LeftButton);
        // The object name stands for the type, so no runtime check is made. A null from the wait
        // stays null through the cast, and callers assert on it.
        return static_cast<EditClientDialog*>(test::waitForDialog(&page, "editClientDialog"));
    }
    void typeInto(QLineEdit* field, const QString& text)
    {
        // Replaces the content by key presses, so the field's handling of user edits runs as it
        // would for a person typing. An empty text leaves the field cleared, which is how tests
        // remove a stored value.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        if (!text.isEmpty())
            QTest::keyClicks(field, text);
    }
    QString snack(QWidget* widget)
    {
        // No bar at the moment gives an empty string, so this can be polled until the expected
        // message appears.
        SnackBar* bar = SnackBarHost::of(widget)->current();
        return bar ? bar->request().message : QString();
    }

    // Declared first and therefore destroyed last: the database file lives under this directory
    // and must be gone from use before the directory is.
    test::TempHome home;
    TallyraDatabase database{openOnDiskDatabase(home.sharedPaths())};
    // Shared by the audit, client and ledger services and the page. Moving it with set() changes
    // the time for all of them at once, and fixed time allows exact comparison of stored dates.
    std::shared_ptr<ManualClock> clock =
        std::make_shared<ManualClock>(QDateTime(QDate(2025, 6, 16), QTime(15, 0), Qt::UTC));
    // Must come before the catalogue and client modules, whose writes are wrapped with decorators
    // made from it.
    AuditModule audit{AuditModule::Deps{.database = database, .clock = clock}};
    ServiceCatalogModule catalogue{
        ServiceCatalogModule::Deps{.database = database, .decorateWrites = auditedServiceCatalogWrites(audit)}};
    // Takes the catalogue both as a dependency and for its audited writes, so it is declared after
    // it. No groups switch is given to the module; the page receives the fixture's own through
    // deps().
    ClientModule clients{ClientModule::Deps{.database = database,
                                            .clock = clock,
                                            .catalogue = catalogue,
                                            .decorateWrites = auditedClientWrites(audit, catalogue),
                                            .groupsSwitch = nullptr}};
    // Backs the subcategorías preference and is declared ahead of the providers, which keep its
    // address.
    bool subcategoriasOn = true;
    CategoriaProviders categorias{
        std::make_shared<CategoriaService>(std::make_shared<SqliteCategoriaRepository>(clock),
                                           std::make_shared<SqliteSubcategoriaRepository>(clock), database),
        std::make_shared<SwitchPreference>(&subcategoriasOn), SubcategoriaDependencySources{noClients, noFlows}};
    std::shared_ptr<LedgerService> ledger = std::make_shared<LedgerService>(
        std::make_shared<SqliteLedgerRepository>(), clients.reader(), catalogue.reader(), clock, database);
    // Read and written by the switch below through its address, so it has to be declared first.
    bool groupsOn = true;
    FeatureSwitchNotifier groupsSwitch{[this] { return readFlag(&groupsOn); },
                                       [this](bool v) { return writeFlag(&groupsOn, v); }, false};
    QStringList navigations;
    qint64 categoria = 0, otherCategoria = 0, recurring = 0, second = 0;
};

// --- The card -----------------------------------------------------------------------------------

TEST_F(DatosTabTest, CardShowsWhoTheClientIsAndHowToReachThem)
{
    // The CUIT's last digit is a modulo 11 check. Weights 5 4 3 2 7 6 5 4 3 2 over 2012345678 sum
    // to 148, the remainder by 11 is 5, and 11 - 5 gives 6. The same number ending in 0 serves as
    // the invalid one in other tests.
    const qint64 id =
        client(QStringLiteral("Estudio Contable Rodríguez, Fernández y Asociados Sociedad de Responsabilidad Limitada"),
               Cuit::parse(QStringLiteral("20123456786")));
    // client() sets just the name, categoría and CUIT, so the contact fields are written directly
    // before the page opens. Phone and notes stay empty to show the placeholder.
    exec("UPDATE clients SET address = 'Av. Corrientes 1234', email = 'info@rodriguez.com.ar' WHERE id = ?", {id});
    auto page = open(id);
    auto* tab = named<DatosTab>(page.get(), "datosTab");
    ASSERT_NE(tab, nullptr);
    // Polled because open() waits for the client's data, while the name of the categoría comes
    // from a separate provider and may arrive later.
    EXPECT_TRUE(waitUntil([&] { return tab->subtitle() == QStringLiteral("20-12345678-6 · Monotributo A"); }))
        << tab->subtitle().toStdString();
    EXPECT_EQ(named<Pill>(tab, "statusChip")->label(), QStringLiteral("Activo"));
    EXPECT_EQ(named<Pill>(tab, "statusChip")->variant(), PillVariant::success);
    EXPECT_EQ(named<Pill>(tab, "tipoChip")->label(), QStringLiteral("Recurrente"));
    EXPECT_TRUE(named<Pill>(tab, "tipoChip")->outlined());
    EXPECT_EQ(labelText(tab, "emailValue"), QStringLiteral("info@rodriguez.com.ar"));
    EXPECT_EQ(labelText(tab, "addressValue"), QStringLiteral("Av. Corrientes 1234"));
    // Empty values show "-".
    EXPECT_EQ(labelText(tab, "phoneValue"), QStringLiteral("-"));
    EXPECT_EQ(labelText(tab, "notesValue"), QStringLiteral("-"));
    // An active client can be suspended or given de baja. Reactivating is offered in the other
    // states, so its button must be hidden here.
    EXPECT_NE(shownNamed<QPushButton>(tab, "suspendButton"), nullptr);
    EXPECT_NE(shownNamed<QPushButton>(tab, "bajaButton"), nullptr);
    EXPECT_EQ(shownNamed<QPushButton>(tab, "reactivateButton"), nullptr);
}

// Covers the subtitle's parts: a missing CUIT reads "sin CUIT", a categoría without a row is shown
// by its id, and the subcategoría is added when the switch is on.
TEST_F(DatosTabTest, SubtitleFallsBackToTheIdsAndLeavesOutSwitchedOffSubcategorias)
{
    const qint64 sub =
        exec("INSERT INTO subcategorias (categoria_id, nombre) VALUES (?, 'Servicios')", {categoria}).lastInsertRowId;
    const qint64 withSub = client(QStringLiteral("Con subcategoría"));
    exec("UPDATE clients SET subcategoria_id = ? WHERE id = ?", {sub, withSub});
    const qint64 orphan = client(QStringLiteral("Sin categoría conocida"));
    exec("PRAGMA foreign_keys = OFF");
    exec("UPDATE clients SET categoria_id = 999 WHERE id = ?", {orphan});

    struct Case {
        qint64 id;
        bool subcategorias;
        QString subtitle;
    };
    for (const Case& c : {Case{withSub, true, QStringLiteral("sin CUIT · Monotributo A · Servicios")},
                          Case{orphan, true, QStringLiteral("sin CUIT · #999")}}) {
        auto page = open(c.id);
        auto* tab = named<DatosTab>(page.get(), "datosTab");
        EXPECT_TRUE(waitUntil([&] { return tab->subtitle() == c.subtitle; })) << tab->subtitle().toStdString();
    }
    // Switched off, the stored subcategoría is not shown.
    runTask(categorias.enableSubcategoriasProvider().set(false));
    // A new page is opened after the switch has changed, so it is built with the new setting from
    // the start.
    auto page = open(withSub);
    auto* tab = named<DatosTab>(page.get(), "datosTab");
    EXPECT_TRUE(waitUntil([&] { return tab->subtitle() == QStringLiteral("sin CUIT · Monotributo A"); }))
        << tab->subtitle().toStdString();
    // The switch affects what is displayed; the client's row still holds the subcategoría.
    EXPECT_EQ(stored(withSub).subcategoriaId(), sub);
}

// --- Status actions -----------------------------------------------------------------------------

TEST_F(DatosTabTest, SuspendAndReactivateWriteAtOnceAndKeepTheConsent)
{
    const qint64 id = client(QStringLiteral("Estudio Norte"));
    // Consent is granted first so that there is something to lose: a client never asked would look
    // the same before and after a reset.
    runTask(clients.consentService()->grantConsent(stored(id)));
    const Client granted = stored(id);
    auto page = open(id);
    // A QPointer becomes null if the tab is destroyed. A plain pointer could compare equal to a
    // new tab that happened to be allocated at the same address.
    const QPointer<DatosTab> tab = named<DatosTab>(page.get(), "datosTab");

    ASSERT_TRUE(reloadAfter(
        *page, [&] { QTest::mouseClick(named<QPushButton>(page.get(), "suspendButton"), Qt::LeftButton); }));
    // The reload changed the card in place.
    EXPECT_EQ(named<DatosTab>(page.get(), "datosTab"), tab.data());
    EXPECT_EQ(stored(id).status(), ClientStatus::suspended);
    EXPECT_EQ(named<Pill>(page.get(), "statusChip")->label(), QStringLiteral("Suspendido"));
    EXPECT_EQ(named<Pill>(page.get(), "statusChip")->variant(), PillVariant::warning);
    // A suspended client is offered neither suspension nor baja on the card, just the way back to
    // active.
    EXPECT_EQ(shownNamed<QPushButton>(page.get(), "suspendButton"), nullptr);
    EXPECT_EQ(shownNamed<QPushButton>(page.get(), "bajaButton"), nullptr);

    ASSERT_TRUE(reloadAfter(
        *page, [&] { QTest::mouseClick(named<QPushButton>(page.get(), "reactivateButton"), Qt::LeftButton); }));
    const Client reactivated = stored(id);
    EXPECT_EQ(reactivated.status(), ClientStatus::active);
    // State, date and method are compared with the snapshot one by one, since a change of status
    // that granted consent anew could keep the state and still move the date.
    EXPECT_EQ(reactivated.whatsappConsentState(), granted.whatsappConsentState());
    EXPECT_EQ(reactivated.whatsappConsentDate(), granted.whatsappConsentDate());
    EXPECT_EQ(reactivated.whatsappConsentMethod(), granted.whatsappConsentMethod());
}

TEST_F(DatosTabTest, BajaAsksAndUnlinksTheSecondaryAccountsWithIt)
{
    // Two secondary accounts make the question use its plural wording, and show that confirming
    // unlinks more than the first one found.
    const qint64 principal = client(QStringLiteral("Principal SA"));
    const qint64 first = client(QStringLiteral("Hija Uno"));
    const qint64 other = client(QStringLiteral("Hija Dos"));
    runTask(clients.groupService()->linkAsChild(first, principal));
    runTask(clients.groupService()->linkAsChild(other, principal));
    auto page = open(principal);

    // Declined: nothing written, the links included.
    const qint64 before = events();
    QTest::mouseClick(named<QPushButton>(page.get(), "bajaButton"), Qt::LeftButton);
    QDialog* dialog = test::waitForDialog(page.get(), "bajaDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Dar de baja"));
    EXPECT_EQ(labelText(dialog, "bajaText"),
              QStringLiteral("¿Confirmar baja del cliente Principal SA?\n\nEsta cuenta tiene 2 cuentas secundarias "
                             "vinculadas. Si confirmás, las cuentas secundarias quedarán sin vinculación (los datos no "
                             "se pierden)."));
    QTest::mouseClick(named<QPushButton>(dialog, "bajaCancel"), Qt::LeftButton);
    // Lets whatever the cancel set in motion run before the checks. Without it, a wrongly started
    // write might not have happened yet and would go unnoticed.
    QCoreApplication::processEvents();
    EXPECT_EQ(events(), before);
    EXPECT_EQ(runTask(clients.groupService()->getChildrenOf(principal)).size(), 2);
    EXPECT_EQ(stored(principal).status(), ClientStatus::active);

    QTest::mouseClick(named<QPushButton>(page.get(), "bajaButton"), Qt::LeftButton);
    dialog = test::waitForDialog(page.get(), "bajaDialog");
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(
        reloadAfter(*page, [&] { QTest::mouseClick(named<QPushButton>(dialog, "bajaConfirm"), Qt::LeftButton); }));
    // Confirming clears the links and sets the status in the same action, so after one reload the
    // principal has no children left.
    EXPECT_TRUE(runTask(clients.groupService()->getChildrenOf(principal)).isEmpty());
    EXPECT_EQ(stored(principal).status(), ClientStatus::baja);
    EXPECT_EQ(named<Pill>(page.get(), "statusChip")->label(), QStringLiteral("Dado de baja"));

    // Reactivating asks nothing.
    ASSERT_TRUE(reloadAfter(
        *page, [&] { QTest::mouseClick(named<QPushButton>(page.get(), "reactivateButton"), Qt::LeftButton); }));
    EXPECT_EQ(stored(principal).status(), ClientStatus::active);
}

TEST_F(DatosTabTest, BajaWithGroupsOffNamesNoSecondariesAndKeepsTheLinks)
{
    const qint64 principal = client(QStringLiteral("Principal SA"));
    const qint64 child = client(QStringLiteral("Hija"));
    // The link is made while groups are on, and the switch goes off before the page opens. The
    // client therefore has a secondary account that the page must not mention.
    runTask(clients.groupService()->linkAsChild(child, principal));
    runTask(groupsSwitch.set(false));
    auto page = open(principal);
    QTest::mouseClick(named<QPushButton>(page.get(), "bajaButton"), Qt::LeftButton);
    QDialog* dialog = test::waitForDialog(page.get(), "bajaDialog");
    ASSERT_NE(dialog, nullptr);
    // Compared whole, not with contains(), so an added sentence about secondary accounts would
    // fail the test.
    EXPECT_EQ(labelText(dialog, "bajaText"), QStringLiteral("¿Confirmar baja del cliente Principal SA?"));
    ASSERT_TRUE(
        reloadAfter(*page, [&] { QTest::mouseClick(named<QPushButton>(dialog, "bajaConfirm"), Qt::LeftButton); }));
    EXPECT_EQ(stored(principal).status(), ClientStatus::baja);
    // Unlike a baja with groups on, this one leaves the child's parent in place, so the link is
    // still there if groups are switched on again.
    EXPECT_EQ(stored(child).parentId(), principal);
}

TEST_F(DatosTabTest, FailedStatusChangeShowsAnErrorSnackBar)
{
    const qint64 id = client(QStringLiteral("Borrado"));
    auto page = open(id);
    // The row goes behind the page's back: the write finds no client.
    exec("DELETE FROM clients WHERE id = ?", {id});
    // The page still holds the client it loaded earlier, so the button can be pressed. The failure
    // comes from the write and reaches the user as a message, which is why it is polled.
    QTest::mouseClick(named<QPushButton>(page.get(), "suspendButton"), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] {
        return snack(page.get()) == QStringLiteral("No se pudo cambiar el estado del cliente.");
    })) << snack(page.get()).toStdString();
}

// --- History ------------------------------------------------------------------------------------

TEST_F(DatosTabTest, AnEditShowsAsOneEventWhoseDiffHasBothSides)
{
    const qint64 id = client(QStringLiteral("Estudio Norte"));
    auto page = open(id);
    auto* toggle = named<QToolButton>(page.get(), "historyToggle");
    ASSERT_NE(toggle, nullptr);
    // The history starts collapsed; the timeline is looked up after the toggle has been clicked.
    EXPECT_TRUE(named<QWidget>(page.get(), "historyBody")->isHidden());

    EditClientDialog* dialog = openEdit(*page);
    ASSERT_NE(dialog, nullptr);
    named<QPlainTextEdit>(dialog, "notesField")->setPlainText(QStringLiteral("Llamar los lunes"));
    // Counted after the dialog is open and just before the save, so the difference belongs to the
    // save alone.
    const qint64 before = events();
    ASSERT_TRUE(
        reloadAfter(*page, [&] { QTest::mouseClick(named<QPushButton>(dialog, "saveButton"), Qt::LeftButton); }));
    EXPECT_EQ(events(), before + 1);
    EXPECT_EQ(stored(id).notes(), QStringLiteral("Llamar los lunes"));
    EXPECT_EQ(labelText(page.get(), "notesValue"), QStringLiteral("Llamar los lunes"));

    // Looked up again because the page has reloaded since the first lookup.
    toggle = named<QToolButton>(page.get(), "historyToggle");
    QTest::mouseClick(toggle, Qt::LeftButton);
    auto* timeline = named<AuditTimeline>(page.get(), "auditTimeline");
    ASSERT_NE(timeline, nullptr);
    // The creation and the edit; only the edit has both payloads.
    EXPECT_TRUE(
        waitUntil([&] { return timeline->findChildren<QWidget*>(QStringLiteral("auditTimelineCard")).size() == 2; }));
    const auto diffs = timeline->findChildren<QToolButton*>(QStringLiteral("auditTimelineDiff"));
    // A diff button needs a before and an after payload. The creation event has no earlier state,
    // so of the two cards one offers a diff.
    ASSERT_EQ(diffs.size(), 1);
    QTest::mouseClick(diffs.first(), Qt::LeftButton);
    QDialog* diff = test::waitForDialog(timeline, "auditDiffDialog");
    ASSERT_NE(diff, nullptr);
    // Both panes use the same object name for their payload label, so each search starts from its
    // own pane. A search from the dialog would find the same label twice.
    const QString beforeText = labelText(named<QWidget>(diff, "auditDiffBefore"), "auditDiffPayload");
    const QString afterText = labelText(named<QWidget>(diff, "auditDiffAfter"), "auditDiffPayload");
    EXPECT_FALSE(beforeText.contains(QStringLiteral("Llamar los lunes")));
    EXPECT_TRUE(afterText.contains(QStringLiteral("Llamar los lunes"))) << afterText.toStdString();
}

// --- The edit dialog ----------------------------------------------------------------------------

TEST_F(DatosTabTest, EditDialogRefusesBadFieldsAndWritesNothing)
{
    const qint64 id = client(QStringLiteral("Estudio Norte"));
    auto page = open(id);
    // One row per refusal: the field to type in, the text, and the label and message expected
    // beside it. Both CUIT rows use the same field but fail for different reasons, a wrong check
    // digit and nine digits in place of eleven.
    struct Case {
        const char* field;
        QString text;
        const char* errorLabel;
        QString error;
    };
    const std::vector<Case> cases = {
        {"cuitField", QStringLiteral("20-12345678-0"), "cuitError", QStringLiteral("Dígito verificador inválido")},
        {"cuitField", QStringLiteral("20-1234567"), "cuitError", QStringLiteral("CUIT debe tener 11 dígitos")},
        {"emailField", QStringLiteral("sin-arroba.com"), "emailError", QStringLiteral("Formato de email inválido")},
        {"businessNameField", QString(), "businessNameError", QStringLiteral("Obligatorio")},
    };
    // Taken once before the loop, so the final comparison covers the four refused saves together.
    const qint64 before = events();
    for (const Case& c : cases) {
        // A fresh dialog for each case keeps the invalid text of one from affecting the next.
        EditClientDialog* dialog = openEdit(*page);
        ASSERT_NE(dialog, nullptr);
        // A kind change in the same save must not be written either.
        named<QComboBox>(dialog, "tipoCombo")->setCurrentIndex(1);
        typeInto(named<QLineEdit>(dialog, c.field), c.text);
        QTest::mouseClick(named<QPushButton>(dialog, "saveButton"), Qt::LeftButton);
        QCoreApplication::processEvents();
        EXPECT_EQ(labelText(dialog, c.errorLabel), c.error) << c.field;
        EXPECT_FALSE(dialog->isSaving());
        EXPECT_TRUE(dialog->isVisible());
        // A refused save leaves the dialog open. It is closed and its events are processed before
        // the next round looks for a dialog of the same name.
        dialog->reject();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(events(), before);
    EXPECT_EQ(stored(id).tipo(), ClientTipo::recurring);
}

TEST_F(DatosTabTest, EditDialogCatchesTheCuitOfAnotherClient)
{
    // This client takes the CUIT first, so the second one's attempt to use it must raise the
    // question.
    client(QStringLiteral("Ya Cargado SRL"), Cuit::parse(QStringLiteral("20123456786")));
    const qint64 id = client(QStringLiteral("Estudio Norte"));
    auto page = open(id);
    EditClientDialog* dialog = openEdit(*page);
    ASSERT_NE(dialog, nullptr);
    typeInto(named<QLineEdit>(dialog, "cuitField"), QStringLiteral("20123456786"));
    // The digits are typed without dashes and the field adds them while typing: 20123456786
    // becomes 20-12345678-6.
    EXPECT_EQ(named<QLineEdit>(dialog, "cuitField")->text(), QStringLiteral("20-12345678-6"));
    const qint64 before = events();
    QTest::mouseClick(named<QPushButton>(dialog, "saveButton"), Qt::LeftButton);
    // Searched from the edit dialog, since the question is raised over it while its save is
    // waiting for an answer.
    QDialog* duplicate = test::waitForDialog(dialog, "duplicateCuitDialog");
    ASSERT_NE(duplicate, nullptr);
    EXPECT_EQ(labelText(duplicate, "duplicateCuitText"),
              QStringLiteral("Ya Cargado SRL (Activo) ya tiene este CUIT cargado."));
    QTest::mouseClick(named<QPushButton>(duplicate, "duplicateCuitCancel"), Qt::LeftButton);
    // Cancelling ends the pending save and returns to editing. It is the user's choice and not a
    // failure, so the dialog stays open with no error text.
    EXPECT_TRUE(waitUntil([&] { return !dialog->isSaving(); }));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(labelText(dialog, "dialogError"), QString());
    EXPECT_EQ(events(), before);
    EXPECT_FALSE(stored(id).cuit().has_value());
}

TEST_F(DatosTabTest, KindChangeListsTheServicesItEndsAndCancelWritesNothing)
{
    const qint64 id = client(QStringLiteral("Estudio Norte"));
    // Both services are of the recurring kind, so changing the client to "Único" must end both
    // assignments.
    assign(id, recurring);
    assign(id, second);
    auto page = open(id);
    EditClientDialog* dialog = openEdit(*page);
    ASSERT_NE(dialog, nullptr);
    auto* tipo = named<QComboBox>(dialog, "tipoCombo");
    tipo->setCurrentIndex(tipo->findText(QStringLiteral("Único")));
    named<QPlainTextEdit>(dialog, "notesField")->setPlainText(QStringLiteral("Pasa a único"));

    const qint64 before = events();
    QTest::mouseClick(named<QPushButton>(dialog, "saveButton"), Qt::LeftButton);
    QDialog* cascade = test::waitForDialog(dialog, "cascadeConfirmDialog");
    ASSERT_NE(cascade, nullptr);
    QStringList lines;
    for (auto* label : cascade->findChildren<QLabel*>(QStringLiteral("cascadeLine")))
        lines << label->text();
    // The comparison includes order: the labels are collected as children of the dialog, in the
    // order in which they were added.
    EXPECT_EQ(lines,
              (QStringList{QStringLiteral("• Honorarios mensuales"), QStringLiteral("• Liquidación de sueldos")}));
    QTest::mouseClick(named<QPushButton>(cascade, "cascadeCancel"), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return !dialog->isSaving(); }));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(events(), before);
    EXPECT_EQ(stored(id).tipo(), ClientTipo::recurring);
    // An assignment with no end date is still running. Two here means that the cancelled save
    // ended neither.
    EXPECT_EQ(count("SELECT COUNT(*) FROM service_assignment WHERE client_id = ? AND end_date IS NULL", {id}), 2);

    // The same dialog is saved a second time without retyping, which shows that cancelling kept
    // the chosen kind and the notes.
    QTest::mouseClick(named<QPushButton>(dialog, "saveButton"), Qt::LeftButton);
    cascade = test::waitForDialog(dialog, "cascadeConfirmDialog");
    ASSERT_NE(cascade, nullptr);
    ASSERT_TRUE(
        reloadAfter(*page, [&] { QTest::mouseClick(named<QPushButton>(cascade, "cascadeConfirm"), Qt::LeftButton); }));
    EXPECT_EQ(stored(id).tipo(), ClientTipo::oneTime);
    EXPECT_EQ(stored(id).notes(), QStringLiteral("Pasa a único"));
    // The kind, the notes and the end dates all come from the one confirmed save, so no running
    // assignment may remain.
    EXPECT_EQ(count("SELECT COUNT(*) FROM service_assignment WHERE client_id = ? AND end_date IS NULL", {id}), 0);
}

// Services a change of kind ends late in the evening or just after midnight in Buenos Aires end on
// the studio's day, not on the UTC date of the clock.
TEST_F(DatosTabTest, ServicesEndedAroundMidnightEndOnTheStudiosDay)
{
    // Sets the local zone for the whole test and puts the former one back when it goes out of
    // scope, so later tests are not affected.
    const test::ScopedTimeZone zone("America/Argentina/Buenos_Aires");
    // Buenos Aires is three hours behind UTC. 01:30 UTC on 1 July is 22:30 on 30 June there, so
    // the end is 30 June; 03:30 UTC is 00:30 on 1 July, so the end is 1 July. The first case is
    // the one where the UTC date would be wrong.
    const struct {
        const char* name;
        QDateTime now;
        QDate ended;
    } cases[] = {
        {"22:30 of 30 June", QDateTime(QDate(2025, 7, 1), QTime(1, 30), Qt::UTC), QDate(2025, 6, 30)},
        {"00:30 of 1 July", QDateTime(QDate(2025, 7, 1), QTime(3, 30), Qt::UTC), QDate(2025, 7, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The clock is moved before the client is created and the page opened, so everything in
        // this round happens at the same instant.
        clock->set(c.now);
        const qint64 id = client(QString::fromLatin1(c.name));
        assign(id, recurring);
        auto page = open(id);
        EditClientDialog* dialog = openEdit(*page);
        ASSERT_NE(dialog, nullptr);
        auto* tipo = named<QComboBox>(dialog, "tipoCombo");
        tipo->setCurrentIndex(tipo->findText(QStringLiteral("Único")));
        QTest::mouseClick(named<QPushButton>(dialog, "saveButton"), Qt::LeftButton);
        QDialog* cascade = test::waitForDialog(dialog, "cascadeConfirmDialog");
        ASSERT_NE(cascade, nullptr);
        ASSERT_TRUE(reloadAfter(
            *page, [&] { QTest::mouseClick(named<QPushButton>(cascade, "cascadeConfirm"), Qt::LeftButton); }));
        const QList<ServiceAssignment> assignments = runTask(clients.service()->listAssignments(id));
        ASSERT_EQ(assignments.size(), 1);
        ASSERT_TRUE(assignments.first().endDate().has_value());
        // An end date is a calendar day stored as midnight UTC. The expected value is therefore
        // the studio's day at 00:00 UTC, not the instant of local midnight.
        EXPECT_EQ(*assignments.first().endDate(), QDateTime(c.ended, QTime(0, 0), Qt::UTC));
    }
}

TEST_F(DatosTabTest, ChoosingBajaInTheDialogUnlinksAfterTheSameQuestion)
{
    const qint64 principal = client(QStringLiteral("Principal SA"));
    const qint64 child = client(QStringLiteral("Hija"));
    runTask(clients.groupService()->linkAsChild(child, principal));
    auto page = open(principal);
    // The declined round runs first because it must leave the link intact for the confirmed round
    // to remove.
    for (const bool confirm : {false, true}) {
        EditClientDialog* dialog = openEdit(*page);
        ASSERT_NE(dialog, nullptr);
        auto* status = named<QComboBox>(dialog, "statusCombo");
        status->setCurrentIndex(status->findText(QStringLiteral("Dado de baja")));
        const qint64 before = events();
        QTest::mouseClick(named<QPushButton>(dialog, "saveButton"), Qt::LeftButton);
        QDialog* baja = test::waitForDialog(dialog, "bajaDialog");
        ASSERT_NE(baja, nullptr);
        // With a single secondary account the wording is singular, against the plural checked in
        // the test of the card's button.
        EXPECT_TRUE(labelText(baja, "bajaText").contains(QStringLiteral("1 cuenta secundaria vinculada.")));
        if (!confirm) {
            QTest::mouseClick(named<QPushButton>(baja, "bajaCancel"), Qt::LeftButton);
            EXPECT_TRUE(waitUntil([&] { return !dialog->isSaving(); }));
            EXPECT_EQ(events(), before);
            EXPECT_EQ(stored(child).parentId(), principal);
            // After the declined question the edit dialog is still open, so it is closed before
            // the next round opens its own.
            dialog->reject();
            QCoreApplication::processEvents();
            continue;
        }
        ASSERT_TRUE(
            reloadAfter(*page, [&] { QTest::mouseClick(named<QPushButton>(baja, "bajaConfirm"), Qt::LeftButton); }));
        EXPECT_EQ(stored(principal).status(), ClientStatus::baja);
        EXPECT_FALSE(stored(child).parentId().has_value());
    }
}

TEST_F(DatosTabTest, ConsentChangesOnlyWhenTheSelectorMoved)
{
    const qint64 id = client(QStringLiteral("Estudio Norte"));
    auto page = open(id);
    EditClientDialog* dialog = openEdit(*page);
    ASSERT_NE(dialog, nullptr);
    // An unrelated field is changed and the consent selector is left alone. The save must not turn
    // the displayed "not asked" into an answer.
    named<QLineEdit>(dialog, "addressField")->setText(QStringLiteral("Calle 1"));
    ASSERT_TRUE(
        reloadAfter(*page, [&] { QTest::mouseClick(named<QPushButton>(dialog, "saveButton"), Qt::LeftButton); }));
    EXPECT_EQ(stored(id).whatsappConsentState(), WhatsAppConsentState::notAsked);

    dialog = openEdit(*page);
    ASSERT_NE(dialog, nullptr);
    auto* consent = named<QComboBox>(dialog, "consentCombo");
    consent->setCurrentIndex(consent->findText(QStringLiteral("Con consentimiento")));
    ASSERT_TRUE(
        reloadAfter(*page, [&] { QTest::mouseClick(named<QPushButton>(dialog, "saveButton"), Qt::LeftButton); }));
    const Client granted = stored(id);
    EXPECT_EQ(granted.whatsappConsentState(), WhatsAppConsentState::optedIn);
    // The date can be compared exactly because the manual clock has not been moved since the save.
    EXPECT_EQ(granted.whatsappConsentDate(), clock->nowUtc());
    EXPECT_EQ(granted.whatsappConsentMethod(), WhatsAppConsentMethod::manual);
    // The address from the first save is still there after the second, so a save that changes
    // consent does not bring back older values.
    EXPECT_EQ(granted.address(), QStringLiteral("Calle 1"));
}

// Rows written by older versions or imports: texts longer than today's bounds, a trailing space,
// Windows line ends. The dialog shows them as its fields can; a field the user leaves alone is
// saved exactly as stored, so a change of anything else (consent, categoría) goes through.
TEST_F(DatosTabTest, AnOldRowsUntouchedTextsAreSavedAsStoredWithTheChangeMade)
{
    struct Case {
        const char* name;
        const char* column;
        QString value;
    };
    // 388 letters plus the 12 characters of "@example.com" make 400.
    const QString longEmail = QString(388, QLatin1Char('a')) + QStringLiteral("@example.com");
    // The notes line has 44 characters with its line end, so 60 of them make 2640, past the bound
    // of 2000; the address piece has 22, so 12 make 264, past 200. A plain text editor holds line
    // ends as a single line feed, so the CR LF row differs from what the editor returns even when
    // untouched.
    const std::vector<Case> cases = {
        {"a 1,000,000-character name", "business_name", QString(1000000, QLatin1Char('N'))},
        {"notes ending in a space", "notes", QStringLiteral("Cliente de la vieja planilla ")},
        {"notes past the bound with CR LF line ends", "notes",
         QStringLiteral("Renglón copiado de una planilla de Windows\r\n").repeated(60)},
        {"an address past the bound with spaces", "address", QStringLiteral("Av. Siempre Viva 742, ").repeated(12)},
        {"a 400-character e-mail", "email", longEmail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 id = oldClientWith(c.column, c.value);
        // The snapshot is taken after the old value is in place, so it holds the text as stored
        // and not the valid one the client was created with.
        const Client before = stored(id);
        auto page = open(id);
        EditClientDialog* dialog = openEdit(*page);
        ASSERT_NE(dialog, nullptr);
        auto* categoriaCombo = named<QComboBox>(dialog, "categoriaCombo");
        // Once the list is read the drop-down shows the client's categoría.
        ASSERT_TRUE(waitUntil([&] {
            // Both conditions are needed: the list must hold the other entry, and the stored one
            // must be selected. Keys pressed earlier could be undone when the list is filled.
            return categoriaCombo->findText(QStringLiteral("Responsable inscripto")) >= 0
                && categoriaCombo->currentData().toLongLong() == categoria;
        })) << categoriaCombo->currentText().toStdString();
        // The user picks the other categoría with the keyboard, and grants the consent.
        pickWithKeys(categoriaCombo, QStringLiteral("Responsable inscripto"));
        ASSERT_EQ(categoriaCombo->currentText(), QStringLiteral("Responsable inscripto"));
        auto* consent = named<QComboBox>(dialog, "consentCombo");
        consent->setCurrentIndex(consent->findText(QStringLiteral("Con consentimiento")));
        // The dialog may be deleted when it closes, and a QPointer then reads as null, which the
        // wait accepts as closed. Within this block the name hides the fixture's open() method.
        const QPointer<EditClientDialog> open = dialog;
        QTest::mouseClick(named<QPushButton>(dialog, "saveButton"), Qt::LeftButton);
        // The dialog closes once the save is written.
        ASSERT_TRUE(waitUntil([&] { return open.isNull() || !open->isVisible(); }))
            << labelText(dialog, "dialogError").toStdString();
        const Client after = stored(id);
        EXPECT_EQ(after.categoriaId(), otherCategoria);
        EXPECT_EQ(after.whatsappConsentState(), WhatsAppConsentState::optedIn);
        EXPECT_EQ(after.businessName(), before.businessName());
        EXPECT_EQ(after.notes(), before.notes());
        EXPECT_EQ(after.address(), before.address());
        EXPECT_EQ(after.email(), before.email());
        // The raw column text is compared as well, because email() could give the same empty
        // answer before and after for a text that does not read as an address.
        EXPECT_EQ(after.storedEmailText(), before.storedEmailText());
    }
}

// An old row's phone and CUIT as an older version stored them ("+54 9" before the area code, the
// CUIT with dashes): an edit of the address alone, saved with Enter, leaves both columns byte for
// byte as they were, and the edit's event names the address as the only change.
TEST_F(DatosTabTest, AnAddressEditLeavesTheStoredPhoneAndCuitAsTheyWereAndItsDiffNamesTheAddressOnly)
{
    const qint64 id = client(QStringLiteral("Cliente histórico"));
    exec("UPDATE clients SET phone = '+5491145551234', cuit = '20-12345678-6', address = 'Calle Vieja 1' "
         "WHERE id = ?",
         {id});
    // These two checks fix the premise: the stored forms must be readable. Otherwise the test
    // would exercise the handling of unreadable values and not the temptation to rewrite a valid
    // number in today's format.
    ASSERT_TRUE(stored(id).phone().has_value()) << "the old phone still reads as a number";
    ASSERT_TRUE(stored(id).cuit().has_value()) << "the old CUIT still reads as a CUIT";
    auto page = open(id);
    EditClientDialog* dialog = openEdit(*page);
    ASSERT_NE(dialog, nullptr);
    auto* address = named<QLineEdit>(dialog, "addressField");
    typeInto(address, QStringLiteral("Av. Nueva 2"));
    const qint64 before = events();
    // Enter in the address field starts the save, with no click on the button.
    ASSERT_TRUE(reloadAfter(*page, [&] { QTest::keyClick(address, Qt::Key_Return); }));
    EXPECT_EQ(events(), before + 1);

    // The columns are read by SQL and not through Client, whose parsed phone and CUIT would hide a
    // difference in how they are written.
    const db::QueryResult row =
        runTask(database.select(QStringLiteral("SELECT phone, cuit, address FROM clients WHERE id = ?"), {id}));
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(std::get<QString>(row.rows[0][0]), QStringLiteral("+5491145551234"));
    EXPECT_EQ(std::get<QString>(row.rows[0][1]), QStringLiteral("20-12345678-6"));
    EXPECT_EQ(std::get<QString>(row.rows[0][2]), QStringLiteral("Av. Nueva 2"));

    std::optional<ChangeEvent> edit;
    // The list also holds the creation event, so the updated event with the highest id is chosen.
    // This does not depend on the order of the list.
    for (const ChangeEvent& event : runTask(audit.service()->listForEntity(ChangeEventEntityType::client, id)))
        if (event.eventType() == ChangeEventType::updated && (!edit || event.id() > edit->id()))
            edit = event;
    ASSERT_TRUE(edit.has_value());
    QStringList changed;
    // The rows include fields that did not change, so they are filtered by their flag before the
    // keys are compared.
    for (const AuditFieldRow& field : auditFieldRows(ChangeEventEntityType::client, edit->before(), edit->after()))
        if (field.changed)
            changed << field.key;
    EXPECT_EQ(changed, QStringList{QStringLiteral("address")});
}

// A categoría picked while the subcategorías of the stored one are still being read is the one
// saved, and the subcategorías then shown are the picked one's.
TEST_F(DatosTabTest, ACategoriaPickedWhileTheSubcategoriasLoadIsSaved)
{
    // "Comercio" belongs to the other categoría and the stored one has no subcategorías, so
    // finding it later proves whose list is shown.
    exec("INSERT INTO subcategorias (categoria_id, nombre) VALUES (?, 'Comercio')", {otherCategoria});
    const qint64 id = client(QStringLiteral("Estudio Norte"));
    auto page = open(id);
    // The categorías are already read; the subcategorías wait behind a busy worker.
    runTask(categorias.categoriasProvider().get());
    // Declared before the task that waits on its signal, so it is still alive when that task ends.
    QObject release;
    bool holding = false;
    // The task is kept because it stands for the open transaction; it is awaited after the
    // release. The lambda is not a coroutine itself and just returns the one that waits.
    QCoro::Task<void> hold =
        db::inTransaction(database, [&](db::Executor&) { return holdUntilReleased(&release, &holding); });
    // The dialog must not open until the transaction is really running, or its read of the
    // subcategorías could get in first and there would be no wait to test.
    ASSERT_TRUE(waitUntil([&] { return holding; }));

    EditClientDialog* dialog = openEdit(*page);
    ASSERT_NE(dialog, nullptr);
    auto* categoriaCombo = named<QComboBox>(dialog, "categoriaCombo");
    ASSERT_TRUE(waitUntil([&] { return categoriaCombo->currentData().toLongLong() == categoria; }));
    pickWithKeys(categoriaCombo, QStringLiteral("Responsable inscripto"));
    ASSERT_EQ(categoriaCombo->currentText(), QStringLiteral("Responsable inscripto"));
    // The rename ends the transaction, so the queued read of the stored categoría's subcategorías
    // completes after the user has already picked another. That late answer must not replace the
    // choice.
    release.setObjectName(QStringLiteral("released"));
    runTask(std::move(hold));

    auto* subcategoria = named<QComboBox>(dialog, "subcategoriaCombo");
    // isVisible() also requires the ancestors to be shown, so this waits for the box to be on
    // screen with the picked categoría's list.
    ASSERT_TRUE(waitUntil([&] { return named<QWidget>(dialog, "subcategoriaBox")->isVisible(); }));
    EXPECT_GE(subcategoria->findText(QStringLiteral("Comercio")), 0);
    const QPointer<EditClientDialog> open = dialog;
    QTest::mouseClick(named<QPushButton>(dialog, "saveButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return open.isNull() || !open->isVisible(); }))
        << labelText(dialog, "dialogError").toStdString();
    EXPECT_EQ(stored(id).categoriaId(), otherCategoria);
}

// A field the user changed is held to its bound: the refusal names the field, marks it, and
// nothing is written.
TEST_F(DatosTabTest, AChangedTextPastItsBoundIsNamedAndMarked)
{
    struct Case {
        const char* column;
        QString value;
        const char* field;
        const char* errorLabel;
        QString refusal;
    };
    // All three remain too long after losing one character: 999,999 and 249 against 200. The notes
    // have 500 lines of five letters and a line end, which the editor counts as one character, so
    // 3000 becomes 2999 against 2000.
    const std::vector<Case> cases = {
        {"business_name", QString(1000000, QLatin1Char('N')), "businessNameField", "businessNameError",
         QStringLiteral("La razón social no puede tener más de 200 caracteres. Acortalo y volvé a guardar.")},
        {"address", QString(250, QLatin1Char('x')), "addressField", "addressError",
         QStringLiteral("El domicilio no puede tener más de 200 caracteres. Acortalo y volvé a guardar.")},
        {"notes", QStringLiteral("Línea\r\n").repeated(500), "notesField", "notesError",
         QStringLiteral("Las notas no pueden tener más de 2000 caracteres. Acortalas y volvé a guardar.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        const qint64 id = oldClientWith(c.column, c.value);
        const Client before = stored(id);
        auto page = open(id);
        EditClientDialog* dialog = openEdit(*page);
        ASSERT_NE(dialog, nullptr);
        auto* consent = named<QComboBox>(dialog, "consentCombo");
        // A valid change in the same save. It must be refused along with the text, which the
        // consent check at the end confirms.
        consent->setCurrentIndex(consent->findText(QStringLiteral("Con consentimiento")));
        // The user shortens the text by one character: still past the bound.
        auto* field = named<QWidget>(dialog, c.field);
        field->setFocus();
        // In a multi-line editor End goes to the end of the current line, so Ctrl is added to
        // reach the end of the text. A single-line field needs no modifier.
        QTest::keyClick(field, Qt::Key_End,
                        qobject_cast<QPlainTextEdit*>(field) ? Qt::ControlModifier : Qt::NoModifier);
        // Removing one character is what makes the field count as changed. Left untouched, the
        // same long text would be saved as stored.
        QTest::keyClick(field, Qt::Key_Backspace);
        const qint64 eventsBefore = events();
        QTest::mouseClick(named<QPushButton>(dialog, "saveButton"), Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return !labelText(dialog, c.errorLabel).isEmpty(); }));
        // The same message appears beside the field and at dialog level, so the user can read it
        // wherever the form is scrolled to.
        EXPECT_EQ(labelText(dialog, c.errorLabel), c.refusal);
        EXPECT_EQ(labelText(dialog, "dialogError"), c.refusal);
        EXPECT_TRUE(field->property("brivantError").toBool());
        EXPECT_FALSE(dialog->isSaving());
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(events(), eventsBefore);
        EXPECT_EQ(stored(id).whatsappConsentState(), WhatsAppConsentState::notAsked);
        EXPECT_EQ(stored(id).notes(), before.notes());
        dialog->reject();
        QCoreApplication::processEvents();
    }
}

// An e-mail or address with nowhere to break is cut like the name: the status buttons and the
// edit pencil stay inside the window.
TEST_F(DatosTabTest, LongUnbrokenContactTextsKeepTheCardsButtonsInTheWindow)
{
    const qint64 id = client(QStringLiteral("Cliente histórico"));
    // 400 characters with no space, so word wrapping cannot help and the label has to be cut.
    const QString email = QString(388, QLatin1Char('a')) + QStringLiteral("@example.com");
    const QString address = QString(200, QLatin1Char('x'));
    exec("UPDATE clients SET email = ?, address = ? WHERE id = ?", {email, address, id});
    auto page = open(id);
    // Narrower than the 1100 pixels open() uses. Events are processed afterwards so that the
    // layout has settled before positions are measured.
    page->resize(900, 700);
    QCoreApplication::processEvents();
    for (const char* name : {"suspendButton", "bajaButton", "editClientButton"}) {
        auto* button = named<QWidget>(page.get(), name);
        ASSERT_NE(button, nullptr) << name;
        EXPECT_TRUE(button->isVisible()) << name;
        // The button's position is relative to its parent, so its corner is mapped into the page's
        // coordinates before the two rectangles are compared. The whole button must fit, not just
        // its corner.
        const QRect onPage(button->mapTo(page.get(), QPoint(0, 0)), button->size());
        EXPECT_TRUE(page->rect().contains(onPage)) << name << " at " << onPage.x() << "+" << onPage.width();
    }
    for (const auto& [name, full] : {std::pair{"emailValue", email}, std::pair{"addressValue", address}}) {
        auto* label = named<ElidedTextLabel>(page.get(), name);
        ASSERT_NE(label, nullptr) << name;
        // The text is cut on screen, yet fullText() must still return all of it. The last check
        // maps the label's right edge into the page to show that it ends inside.
        EXPECT_TRUE(label->isElided()) << name;
        EXPECT_EQ(label->fullText(), full);
        EXPECT_LE(label->mapTo(page.get(), QPoint(label->width(), 0)).x(), page->width()) << name;
    }
}

TEST_F(DatosTabTest, UnreadableStoredValuesAreShownKeptUntouchedAndClearedOnRequest)
{
    const qint64 id = client(QStringLiteral("Datos viejos"));
    // Three values that fail in different ways: a CUIT ending in 0 where the check digit is 6, a
    // phone of three digits and an e-mail without an at sign. They are written by SQL because they
    // have to reach the row unchecked.
    exec("UPDATE clients SET cuit = '20123456780', phone = '123', email = 'viejo-sin-arroba' WHERE id = ?", {id});
    auto page = open(id);
    EXPECT_FALSE(labelText(page.get(), "cuitUnreadable").isEmpty());
    EXPECT_EQ(labelText(page.get(), "phoneValue"), QStringLiteral("123"));
    EXPECT_FALSE(labelText(page.get(), "phoneUnreadable").isEmpty());
    EXPECT_EQ(labelText(page.get(), "emailValue"), QStringLiteral("viejo-sin-arroba"));
    EXPECT_FALSE(labelText(page.get(), "emailUnreadable").isEmpty());

    // Shown with their errors; left as they are, they stay stored.
    EditClientDialog* dialog = openEdit(*page);
    ASSERT_NE(dialog, nullptr);
    // Shown as stored, without the dashes that typing would add, because loading the dialog is not
    // an edit.
    EXPECT_EQ(named<QLineEdit>(dialog, "cuitField")->text(), QStringLiteral("20123456780"));
    EXPECT_EQ(labelText(dialog, "cuitError"), QStringLiteral("Dígito verificador inválido"));
    EXPECT_EQ(named<QLineEdit>(dialog, "emailField")->text(), QStringLiteral("viejo-sin-arroba"));
    EXPECT_EQ(labelText(dialog, "emailError"), QStringLiteral("Formato de email inválido"));
    EXPECT_EQ(named<PhoneCountryField>(dialog, "phoneField")->numberText(), QStringLiteral("123"));
    EXPECT_EQ(named<PhoneCountryField>(dialog, "phoneField")->errorText(), PhoneCountryField::invalidNumberMessage());
    // Just the notes change. The save goes through although three fields show errors, whereas the
    // same kind of value typed by the user is refused.
    named<QPlainTextEdit>(dialog, "notesField")->setPlainText(QStringLiteral("Revisar datos"));
    ASSERT_TRUE(
        reloadAfter(*page, [&] { QTest::mouseClick(named<QPushButton>(dialog, "saveButton"), Qt::LeftButton); }));
    Client kept = stored(id);
    EXPECT_EQ(kept.storedCuitText(), QStringLiteral("20123456780"));
    EXPECT_EQ(kept.storedPhoneText(), QStringLiteral("123"));
    EXPECT_EQ(kept.storedEmailText(), QStringLiteral("viejo-sin-arroba"));

    // Cleared, they are removed.
    dialog = openEdit(*page);
    ASSERT_NE(dialog, nullptr);
    // Clearing is an edit, and an empty value is accepted for these three fields, unlike the
    // business name.
    typeInto(named<QLineEdit>(dialog, "cuitField"), QString());
    typeInto(named<QLineEdit>(dialog, "emailField"), QString());
    // The number is typed into an inner line edit of the phone field, so that widget is found
    // first and searched in turn.
    typeInto(named<QLineEdit>(named<PhoneCountryField>(dialog, "phoneField"), "phoneNumberEdit"), QString());
    ASSERT_TRUE(
        reloadAfter(*page, [&] { QTest::mouseClick(named<QPushButton>(dialog, "saveButton"), Qt::LeftButton); }));
    // The cleared columns must be NULL. Empty strings would not match, and would remain as stored
    // text.
    EXPECT_EQ(
        count("SELECT COUNT(*) FROM clients WHERE id = ? AND cuit IS NULL AND phone IS NULL AND email IS NULL", {id}),
        1);
    // The card shows them cleared: no error under any, "-" for each.
    for (const char* error : {"cuitUnreadable", "phoneUnreadable", "emailUnreadable"})
        EXPECT_TRUE(labelText(page.get(), error).isEmpty()) << error;
    EXPECT_EQ(labelText(page.get(), "phoneValue"), QStringLiteral("-"));
    EXPECT_EQ(labelText(page.get(), "emailValue"), QStringLiteral("-"));
}

// --- One transaction ----------------------------------------------------------------------------

TEST_F(DatosTabTest, CascadeAndUpdateSucceedOrFailTogether)
{
    // Calls the edit service directly, since the dialog would not offer a subcategoría of another
    // categoría. The running assignment gives the change of kind something to end.
    const qint64 id = client(QStringLiteral("Estudio Norte"));
    assign(id, recurring);
    const qint64 foreignSub =
        exec("INSERT INTO subcategorias (categoria_id, nombre) VALUES (?, 'Ajena')", {otherCategoria}).lastInsertRowId;
    const qint64 before = events();

    // A blank name is refused before anything is written.
    ClientEdit blank;
    // Starts from the stored values, so the edit differs from the row in the fields set below and
    // nowhere else.
    blank.update = updateInputOf(stored(id));
    blank.update.businessName = QStringLiteral("   ");
    blank.update.tipo = ClientTipo::oneTime;
    blank.tipoChanged = true;
    // The type is checked here because a blank name has its own exception. Three spaces count as
    // blank.
    EXPECT_THROW(runTask(clients.editService()->save(blank)), InvalidBusinessNameException);

    // The update refuses a subcategoría of another categoría after the kind's cascade ran:
    // the kind, the ended assignment and their events are undone with it.
    ClientEdit foreign;
    foreign.update = updateInputOf(stored(id));
    foreign.update.tipo = ClientTipo::oneTime;
    foreign.update.subcategoriaId = foreignSub;
    foreign.tipoChanged = true;
    // Any exception will do: what matters is that the save fails after part of its work is done,
    // and that the state below is unchanged.
    EXPECT_ANY_THROW(runTask(clients.editService()->save(foreign)));

    EXPECT_EQ(stored(id).tipo(), ClientTipo::recurring);
    EXPECT_EQ(count("SELECT COUNT(*) FROM service_assignment WHERE client_id = ? AND end_date IS NULL", {id}), 1);
    // The count was taken before both attempts, so equality shows that neither left an event
    // behind, including those of the cascade that had already run.
    EXPECT_EQ(events(), before);
}

} // namespace
