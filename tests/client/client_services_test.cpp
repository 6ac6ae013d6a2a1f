/*
 * Runs the client services against a real on-disk database: creating and editing clients,
 * assigning services, WhatsApp consent, the cascade that ends assignments when a client's tipo or
 * categoría changes, and the filtered list. The fixture seeds two categorías and four services
 * whose eligibility differs between them, and shares one repository and one hand-moved clock among
 * the services. Tests act through a service and then read back through the typed getters or as raw
 * SQL text where the stored form matters. Data that the services would refuse or cannot produce is
 * written straight by SQL. Refusals are compared by exception text and followed by a check that
 * nothing was written.
 */
#include "client/application/client_cascade_service.h"
#include "client/application/client_consent_service.h"
#include "client/application/client_service.h"
#include "client/application/clients_list_service.h"
#include "client/domain/errors.h"
#include "client/infrastructure/sqlite_client_repository.h"
#include "schema/tallyra_database.h"
#include "db/disk_open.h"
#include "platform/clock.h"
#include "service_catalog/domain/service_catalog_exceptions.h"
#include "service_catalog/infrastructure/sqlite_service_catalog_repository.h"
#include "shared/domain/date_functions.h"
#include "shared/scoped_time_zone.h"
#include "support/run_task.h"
#include "support/studio_time.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <functional>

#include <limits>

using namespace tallyra;
using tallyra::test::runTask;

namespace {

// Both numbers carry a correct check digit. For this one the weighted sum of the first ten digits
// is 148, 148 mod 11 is 5, and 11 minus 5 gives the final 6.
const Cuit kCuitA = Cuit::parse(QStringLiteral("20-12345678-6"));
const Cuit kCuitB = Cuit::parse(QStringLiteral("27-33333333-9"));
// 09:30 of 15 June 2025 on the studio's clock: the 15th wherever the suite runs.
const QDateTime kNow = test::atStudioTime(QDate(2025, 6, 15), QTime(9, 30));

QDateTime day(const char* text)
{
    return parseDateOnly(QString::fromLatin1(text));
}

// The text form of what `action` throws, or "" when it throws nothing.
QString thrownText(const std::function<void()>& action)
{
    // Catches the base type by reference, so the text is that of the exception really thrown.
    // Exceptions outside the Error family pass through and fail the test.
    try {
        action();
    } catch (const Error& error) {
        return error.toString();
    }
    return {};
}

class ClientServicesTest : public ::testing::Test {
protected:
    // The order matters: subcategorías need the ids of their categorías, and the eligibility rows
    // need the ids of both services and categorías. Each id is taken from its insert instead of
    // being assumed.
    void SetUp() override
    {
        categoriaA = exec("INSERT INTO categorias (nombre) VALUES ('Prueba A')").lastInsertRowId;
        categoriaB = exec("INSERT INTO categorias (nombre) VALUES ('Prueba B')").lastInsertRowId;
        subA = exec("INSERT INTO subcategorias (categoria_id, nombre) VALUES (?, 'A1')", {categoriaA}).lastInsertRowId;
        subB = exec("INSERT INTO subcategorias (categoria_id, nombre) VALUES (?, 'B1')", {categoriaB}).lastInsertRowId;
        // One service for each tipo, plus a second recurring one so that a client can hold two
        // different recurring services.
        recurring = service("t-rec", "recurring");
        recurring2 = service("t-rec2", "recurring");
        oneTime = service("t-one", "one_time");
        both = service("t-both", "both");
        for (const qint64 s : {recurring, recurring2, oneTime, both})
            eligible(s, categoriaA);
        // Categoría B takes only the one-time service and the "both" one.
        eligible(oneTime, categoriaB);
        eligible(both, categoriaB);
    }

    db::ExecResult exec(const char* sql, db::SqlParams params = {})
    {
        return runTask(database.execute(QString::fromUtf8(sql), std::move(params)));
    }
    // Reads a single value as text. NULL becomes a marker of its own, so a column without a value
    // cannot be mistaken for one that holds an empty text.
    QString text(const char* sql, db::SqlParams params = {})
    {
        const db::SqlValue value = runTask(database.select(QString::fromUtf8(sql), std::move(params))).scalar();
        return db::isNull(value) ? QStringLiteral("<NULL>") : db::sqlValueText(value);
    }
    // Uses the code as the name too, since the tests tell services apart by id.
    qint64 service(const char* code, const char* tipo)
    {
        return exec("INSERT INTO services (code, name, periodicity, tipo) VALUES (?, ?, 'monthly', ?)",
                    {QString::fromLatin1(code), QString::fromLatin1(code), QString::fromLatin1(tipo)})
            .lastInsertRowId;
    }
    void eligible(qint64 serviceId, qint64 categoriaId)
    {
        exec("INSERT INTO service_category_eligibility (service_id, categoria_id) VALUES (?, ?)",
             {serviceId, categoriaId});
    }

    // The smallest input the service accepts here, in categoría A. Tests change the one field they
    // are about, so a refusal can have only that cause.
    NewClientInput newClient(const char* name) const
    {
        return NewClientInput{.businessName = QString::fromUtf8(name), .categoriaId = categoriaA};
    }
    qint64 create(const char* name) { return runTask(clientService.createClient(newClient(name))); }
    Client get(qint64 id) { return runTask(clientService.getClient(id)); }
    // The client's own fields as the edit dialog would send them back unchanged.
    static ClientUpdateInput editOf(const Client& c)
    {
        // Consent, principal and owner have no place in this input, so an edit cannot send them
        // back and the service itself must preserve them. Designated initialisers must follow the
        // order in which the struct declares its fields, so a new field has to be inserted at its
        // proper place.
        return ClientUpdateInput{.address = c.address(),
                                 .businessName = c.businessName(),
                                 .categoriaId = c.categoriaId(),
                                 .cuit = c.cuit(),
                                 .email = c.email(),
                                 .id = c.id(),
                                 .notes = c.notes(),
                                 .phone = c.phone(),
                                 .status = c.status(),
                                 .subcategoriaId = c.subcategoriaId(),
                                 .tipo = c.tipo()};
    }
    // Passes the start date as text, because parsing it is the service's job and malformed dates
    // are among the cases tested.
    qint64 assign(qint64 clientId, qint64 serviceId, const char* start)
    {
        return runTask(clientService.assignService(AssignServiceInput{
            .clientId = clientId, .serviceId = serviceId, .startDate = QString::fromLatin1(start)}));
    }
    ServiceAssignment assignment(qint64 id) { return runTask(store->getAssignment(database, id)); }
    // Opted in, linked to a principal and owned, so an edit that loses any of it shows.
    qint64 linkedOptedInClient(const char* name)
    {
        const qint64 parent = create("Principal");
        const qint64 id = create(name);
        // The link and the owner are written first and the client is read again for the consent
        // call, so the copy handed over already contains both.
        runTask(store->setParentId(database, id, parent));
        exec("UPDATE clients SET owner_user_id = 'u-1' WHERE id = ?", {id});
        runTask(consentService.grantConsent(get(id)));
        return id;
    }

    // The services are constructed from the database, the repositories and the clock, so these
    // must be declared before them. Destruction runs the other way, and the home directory goes
    // last.
    test::TempHome home;
    TallyraDatabase database{openOnDiskDatabase(home.sharedPaths())};
    std::shared_ptr<SqliteClientRepository> store = std::make_shared<SqliteClientRepository>();
    std::shared_ptr<SqliteServiceCatalogRepository> catalogue =
        std::make_shared<SqliteServiceCatalogRepository>();
    // Shared with the consent and cascade services, so advancing it here changes the time they
    // see.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(kNow);
    ClientService clientService{store, database};
    ClientConsentService consentService{store, database, clock};
    ClientCascadeService cascadeService{store, catalogue, database, clock};
    ClientsListService listService{store, database};
    qint64 categoriaA = 0, categoriaB = 0, subA = 0, subB = 0;
    qint64 recurring = 0, recurring2 = 0, oneTime = 0, both = 0;
};

TEST_F(ClientServicesTest, CreateBuildsANewActiveClientWithoutConsent)
{
    NewClientInput input = newClient("Pérez Hnos");
    input.cuit = kCuitA;
    input.subcategoriaId = subA;
    input.tipo = ClientTipo::oneTime;
    input.phone = PhoneNumber::parse(QStringLiteral("11 2345-6789"));
    input.email = Email::parse(QStringLiteral("ventas@perez.com.ar"));
    input.address = QStringLiteral("Av. Siempreviva 742");
    input.notes = QStringLiteral("paga en efectivo");
    const qint64 id = runTask(clientService.createClient(input));

    // Consent, principal and owner are not named, so comparing the whole client also shows that a
    // new one starts without them.
    const Client expected(ClientFields{.id = id,
                                       .businessName = QStringLiteral("Pérez Hnos"),
                                       .cuit = kCuitA,
                                       .categoriaId = categoriaA,
                                       .subcategoriaId = subA,
                                       .tipo = ClientTipo::oneTime,
                                       .phone = input.phone,
                                       .email = input.email,
                                       .address = input.address,
                                       .status = ClientStatus::active,
                                       .notes = input.notes});
    EXPECT_EQ(get(id), expected);
    // Exactly one client: the fixture itself creates none, which the counts in other tests rely
    // on.
    EXPECT_EQ(runTask(clientService.listClients()), QList<Client>{expected});
}

TEST_F(ClientServicesTest, CreateAndUpdateRefusalsKeepTheirTexts)
{
    const qint64 holder = runTask(clientService.createClient(
        NewClientInput{.businessName = QStringLiteral("Titular"), .categoriaId = categoriaA, .cuit = kCuitA}));
    const qint64 other = create("Otro");

    NewClientInput blank = newClient("   ");
    NewClientInput takenCuit = newClient("Copia");
    takenCuit.cuit = kCuitA;
    NewClientInput foreignSub = newClient("Mezcla");
    // subB belongs to categoría B while the input names categoría A.
    foreignSub.subcategoriaId = subB;
    ClientUpdateInput blankEdit = editOf(get(other));
    blankEdit.businessName = QStringLiteral("\t");
    ClientUpdateInput cuitEdit = editOf(get(other));
    cuitEdit.cuit = kCuitA;
    ClientUpdateInput missing = editOf(get(other));
    // Everything but the id is valid, so only the lookup of the client can refuse this edit.
    missing.id = 9999;

    struct Case {
        std::function<void()> action;
        QString text;
    };
    const Case cases[] = {
        {[&] { runTask(clientService.createClient(blank)); },
         QStringLiteral("InvalidBusinessNameException(business name is required)")},
        {[&] { runTask(clientService.createClient(takenCuit)); },
         QStringLiteral("CuitAlreadyExistsException(cuit=20-12345678-6)")},
        {[&] { runTask(clientService.createClient(foreignSub)); },
         QStringLiteral("SubcategoriaCategoriaMismatchException: subcategoria %1 belongs to categoria %2, expected %3")
             .arg(subB)
             .arg(categoriaB)
             .arg(categoriaA)},
        {[&] { runTask(clientService.updateClient(blankEdit)); },
         QStringLiteral("InvalidBusinessNameException(business name is required)")},
        {[&] { runTask(clientService.updateClient(cuitEdit)); },
         QStringLiteral("CuitAlreadyExistsException(cuit=20-12345678-6)")},
        {[&] { runTask(clientService.updateClient(missing)); }, QStringLiteral("ClientNotFoundException(id=9999)")},
    };
    // All six actions run against the same two stored clients. None may leave anything behind, or
    // a later row would meet a different state.
    for (const Case& c : cases)
        EXPECT_EQ(thrownText(c.action), c.text);

    // Repeats the CUIT edit, which the loop has already shown to throw, for what its text leaves
    // out: the id and name of the client that holds the number.
    try {
        runTask(clientService.updateClient(cuitEdit));
    } catch (const CuitAlreadyExistsException& error) {
        EXPECT_EQ(error.existingClientId(), holder);
        EXPECT_EQ(error.existingBusinessName(), QStringLiteral("Titular"));
    }
    EXPECT_EQ(runTask(clientService.listClients()).size(), 2);
    EXPECT_EQ(get(other).businessName(), QStringLiteral("Otro"));
}

TEST_F(ClientServicesTest, EditAndStatusChangeKeepConsentLinkAndOwner)
{
    const qint64 id = linkedOptedInClient("Gómez SRL");
    const Client before = get(id);
    // Ends the test here if consent was not granted, since the later comparison would then prove
    // nothing about keeping it.
    ASSERT_EQ(before.whatsappConsentState(), WhatsAppConsentState::optedIn);

    ClientUpdateInput edit = editOf(before);
    edit.phone = PhoneNumber::parse(QStringLiteral("351 555-1234"));
    runTask(clientService.updateClient(edit));
    // Built from a new read, so the phone changed just before goes back along with the new status.
    ClientUpdateInput suspend = editOf(get(id));
    suspend.status = ClientStatus::suspended;
    runTask(clientService.updateClient(suspend));

    // Starts from the client as it was before both edits and applies only the two intended
    // changes; whatever else an edit touched would make the comparison fail.
    ClientFields expected = before.fields();
    expected.phone = edit.phone;
    expected.status = ClientStatus::suspended;
    EXPECT_EQ(get(id), Client(expected));
    EXPECT_EQ(get(id).parentId(), before.parentId());
    EXPECT_EQ(get(id).ownerUserId(), QStringLiteral("u-1"));
}

TEST_F(ClientServicesTest, EditKeepsUnreadableStoredValuesUnlessTheUserChangesThem)
{
    const qint64 id = create("Viejo");
    // Written by SQL because the service's inputs take parsed values, which cannot carry such
    // texts.
    exec("UPDATE clients SET cuit = '20-1', phone = '12', email = 'sin-arroba' WHERE id = ?", {id});

    // The edit is made of parsed values, so these three texts are not in it. The update has to
    // tell a value the user left alone from one the user removed, and keep the stored columns.
    ClientUpdateInput rename = editOf(get(id));
    rename.businessName = QStringLiteral("Viejo SA");
    runTask(clientService.updateClient(rename));
    // In SQL a join with || gives NULL as soon as one part is NULL, so losing any of the three
    // texts would show as the NULL marker.
    EXPECT_EQ(text("SELECT cuit || '|' || phone || '|' || email FROM clients WHERE id = ?", {id}),
              QStringLiteral("20-1|12|sin-arroba"));

    ClientUpdateInput fix = editOf(get(id));
    fix.cuit = kCuitB;
    fix.email = Email::parse(QStringLiteral("Nuevo@Viejo.com"));
    runTask(clientService.updateClient(fix));
    // Changed values are stored in normal form, the CUIT as digits only and the email in lower
    // case, while the untouched phone keeps its unreadable 12.
    EXPECT_EQ(text("SELECT cuit || '|' || phone || '|' || email FROM clients WHERE id = ?", {id}),
              QStringLiteral("27333333339|12|nuevo@viejo.com"));
}

TEST_F(ClientServicesTest, AssignChangeAndEndServices)
{
    const qint64 client = create("Cliente");
    // The assignment has a mode of its own: a recurring service is accepted here with the mode
    // oneTime.
    const qint64 id = runTask(clientService.assignService(AssignServiceInput{.clientId = client,
                                                                             .serviceId = recurring,
                                                                             .mode = AssignmentMode::oneTime,
                                                                             .startDate = QStringLiteral("2025-02-01"),
                                                                             .overrideAmountCents = 150000,
                                                                             .overrideReason = QStringLiteral("acuerdo")}));
    // The amount goes in as cents and comes back as Money: 150000 stands for 1,500.00.
    EXPECT_EQ(assignment(id), ServiceAssignment({.id = id,
                                                 .clientId = client,
                                                 .serviceId = recurring,
                                                 .startDate = day("2025-02-01"),
                                                 .overrideAmount = Money(150000),
                                                 .overrideReason = QStringLiteral("acuerdo"),
                                                 .mode = AssignmentMode::oneTime}));

    // The input leaves out the override amount and reason. For an assignment update, leaving them
    // out means there is none, so the earlier amount is removed below.
    runTask(clientService.updateAssignment(AssignmentUpdateInput{.assignmentId = id,
                                                                 .clientId = client,
                                                                 .serviceId = recurring,
                                                                 .startDate = QStringLiteral("2025-03-01"),
                                                                 .endDate = QStringLiteral("2025-12-01")}));
    const ServiceAssignment changed = assignment(id);
    EXPECT_EQ(changed.startDate(), day("2025-03-01"));
    EXPECT_EQ(changed.endDate(), day("2025-12-01"));
    EXPECT_EQ(changed.overrideAmount(), std::nullopt);
    EXPECT_EQ(changed.mode(), AssignmentMode::oneTime); // never changed by an update

    // Replaces the end date 2025-12-01 set by the update with an earlier one, so ending also works
    // on an assignment that already has an end.
    runTask(clientService.endAssignment(id, QStringLiteral("2025-07-01")));
    // Read as raw text to fix the stored form of the date, which has no time part.
    EXPECT_EQ(text("SELECT end_date FROM service_assignment WHERE id = ?", {id}), QStringLiteral("2025-07-01"));
    EXPECT_EQ(runTask(clientService.listAssignments(client)), QList<ServiceAssignment>{assignment(id)});
}

TEST_F(ClientServicesTest, AssignmentRefusals)
{
    const qint64 client = create("Cliente");
    // Placed in categoría B, where the recurring service is not eligible either. The refusal below
    // still names the tipo mismatch, so that check comes before eligibility.
    const qint64 oneTimeClient = runTask(clientService.createClient(NewClientInput{
        .businessName = QStringLiteral("Único"), .categoriaId = categoriaB, .tipo = ClientTipo::oneTime}));
    // A recurring client may hold a one-time service. This is the only assignment that should
    // exist when the test ends.
    const qint64 existing = assign(client, oneTime, "2025-01-01");

    struct Case {
        std::function<void()> action;
        QString text;
    };
    const Case cases[] = {
        {[&] {
             // Zero is refused: an override must be above it, and having no override is expressed
             // by leaving the amount out.
             runTask(clientService.assignService(AssignServiceInput{
                 .clientId = client, .serviceId = both, .startDate = QStringLiteral("2025-01-01"),
                 .overrideAmountCents = 0}));
         },
         QStringLiteral("InvalidOverrideAmountException(override must be positive)")},
        {[&] {
             runTask(clientService.assignService(AssignServiceInput{
                 .clientId = client, .serviceId = both, .startDate = QStringLiteral("2025-01-01"),
                 .overrideAmountCents = 100'000'000'000'000}));
         },
         QStringLiteral("AmountOutOfRangeException: El monto no puede superar 999.999.999.999,99 $.")},
        {[&] {
             // The largest qint64 goes through the update path, so the limit holds there as well
             // and the refusal comes with no overflow on the way.
             runTask(clientService.updateAssignment(AssignmentUpdateInput{
                 .assignmentId = existing, .clientId = client, .serviceId = oneTime,
                 .startDate = QStringLiteral("2025-01-01"), .overrideAmountCents = std::numeric_limits<qint64>::max()}));
         },
         QStringLiteral("AmountOutOfRangeException: El monto no puede superar 999.999.999.999,99 $.")},
        {[&] { assign(oneTimeClient, recurring, "2025-01-01"); },
         QStringLiteral("ClientServiceTipoMismatchException(client=%1 tipo=one_time / service=%2 tipo=recurring)")
             .arg(oneTimeClient)
             .arg(recurring)},
        {[&] { assign(client, recurring, "2025/01/01"); }, QStringLiteral("FormatException")},
        {[&] { runTask(clientService.endAssignment(existing, QStringLiteral("1-julio"))); },
         QStringLiteral("FormatException")},
        {[&] { runTask(clientService.endAssignment(9999, QStringLiteral("2025-07-01"))); },
         QStringLiteral("AssignmentNotFoundException(id=9999)")},
    };
    // Compares only the start of the text, because for malformed dates the rows give just the
    // exception's name.
    for (const Case& c : cases)
        EXPECT_TRUE(thrownText(c.action).startsWith(c.text)) << c.text.toStdString();

    // Categoría B does not take the recurring service.
    exec("UPDATE clients SET categoria_id = ? WHERE id = ?", {categoriaB, client});
    // Client and service are both recurring, so the tipo check passes and eligibility alone
    // refuses. The client was moved by SQL, which starts no cascade, so its one-time assignment
    // stays open.
    EXPECT_EQ(thrownText([&] { assign(client, recurring, "2025-01-01"); }),
              QStringLiteral("ServiceNotEligibleForCategoriaException(service=%1, categoria=%2)")
                  .arg(recurring)
                  .arg(categoriaB));
    // Only the assignment made at the start is left: none of the refusals added a row, and the
    // next line shows that the malformed end date did not close it.
    EXPECT_EQ(text("SELECT COUNT(*) FROM service_assignment"), QStringLiteral("1"));
    EXPECT_EQ(text("SELECT end_date FROM service_assignment WHERE id = ?", {existing}), QStringLiteral("<NULL>"));
}

TEST_F(ClientServicesTest, ConsentGrantRevokeAndResetStampTheClock)
{
    const qint64 parent = create("Principal");
    const qint64 id = create("Gómez");
    runTask(store->setParentId(database, id, parent));
    exec("UPDATE clients SET owner_user_id = 'u-7' WHERE id = ?", {id});
    // This copy is kept on purpose while the stored client moves on, to be handed to grantConsent
    // later.
    const Client stale = get(id);
    // A newer edit the caller's copy does not know about.
    ClientUpdateInput rename = editOf(stale);
    rename.businessName = QStringLiteral("Gómez e Hijos");
    runTask(clientService.updateClient(rename));

    // The stale copy still has the old name. Granting must write the consent to the stored client
    // and not save the whole copy, which would undo the rename.
    runTask(consentService.grantConsent(stale));
    // Takes the stored state as the base for the later steps, so the checks that follow confirm it
    // field by field first.
    ClientFields expected = get(id).fields();
    EXPECT_EQ(expected.businessName, QStringLiteral("Gómez e Hijos"));
    EXPECT_EQ(expected.whatsappConsentState, WhatsAppConsentState::optedIn);
    EXPECT_EQ(expected.whatsappConsentDate, kNow);
    EXPECT_EQ(expected.whatsappConsentMethod, WhatsAppConsentMethod::manual);
    EXPECT_EQ(expected.parentId, parent);
    EXPECT_EQ(expected.ownerUserId, QStringLiteral("u-7"));
    // The raw columns hold the codes opted_in and manual, and the date as whole seconds since the
    // epoch.
    EXPECT_EQ(text("SELECT whatsapp_consent_state || '|' || whatsapp_consent_date || '|' || whatsapp_consent_method "
                   "FROM clients WHERE id = ?",
                   {id}),
              QStringLiteral("opted_in|%1|manual").arg(kNow.toSecsSinceEpoch()));

    // Moves the time on by an hour, so the date of the revocation cannot be confused with that of
    // the grant.
    clock->advanceSeconds(3600);
    runTask(consentService.revokeConsent(get(id)));
    // Only state and date change in the expectation: revoking stamps a new date but leaves the
    // method at manual.
    expected.whatsappConsentState = WhatsAppConsentState::revoked;
    expected.whatsappConsentDate = kNow.addSecs(3600);
    EXPECT_EQ(get(id), Client(expected));

    runTask(consentService.resetConsent(get(id)));
    // A reset goes back to the state of a client who was never asked, with neither date nor
    // method.
    expected.whatsappConsentState = WhatsAppConsentState::notAsked;
    expected.whatsappConsentDate = std::nullopt;
    expected.whatsappConsentMethod = std::nullopt;
    EXPECT_EQ(get(id), Client(expected));

    // This client exists only in memory. The service must look the id up and fail, not report
    // success for a write that touched no row.
    Client gone(ClientFields{.id = 9999, .businessName = QStringLiteral("X"), .categoriaId = categoriaA});
    EXPECT_EQ(thrownText([&] { runTask(consentService.grantConsent(gone)); }),
              QStringLiteral("ClientNotFoundException(id=9999)"));
}

// Texts stored before today's bounds (old or imported data) never block a change of anything else;
// a text the user does change is held to its bound.
TEST_F(ClientServicesTest, OverLongStoredTextsStayEditable)
{
    const qint64 client = create("Cliente");
    const qint64 rec = assign(client, recurring, "2025-01-01");
    // The limits are 200 characters for the name and 2000 for the notes, as the refusals below
    // state, so both texts are too long to come in through the service.
    const QString longName = QString(250, QLatin1Char('N'));
    const QString longNotes = QString(2500, QLatin1Char('n'));
    exec("UPDATE clients SET business_name = ?, address = ?, notes = ? WHERE id = ?",
         {longName, QString(300, QLatin1Char('a')), longNotes, client});
    exec("UPDATE service_assignment SET override_amount_cents = 5000, override_reason = ? WHERE id = ?",
         {QString(260, QLatin1Char('r')), rec});

    runTask(consentService.grantConsent(get(client)));
    EXPECT_EQ(get(client).whatsappConsentState(), WhatsAppConsentState::optedIn);
    // The recurring service is not eligible in categoría B, so this rewrites the assignment row
    // with its 260-character reason as well as the client row.
    runTask(cascadeService.confirmarCambioCategoriaCliente(client, categoriaB, subB));
    EXPECT_EQ(get(client).categoriaId(), categoriaB);
    EXPECT_EQ(assignment(rec).endDate(), day("2025-06-15"));
    // The recurring assignment was closed by the step before, so here only the client row has to
    // change.
    runTask(cascadeService.confirmarCambioTipoCliente(client, ClientTipo::oneTime));
    EXPECT_EQ(get(client).tipo(), ClientTipo::oneTime);
    ClientUpdateInput statusOnly = editOf(get(client));
    statusOnly.status = ClientStatus::suspended;
    runTask(clientService.updateClient(statusOnly));
    ServiceAssignmentFields keptReason = assignment(rec).fields();
    keptReason.startDate = day("2024-12-01");
    // Saves the assignment with a new start date and the same long reason, so the rule about
    // unchanged texts holds for this table too.
    runTask(store->updateAssignment(database, ServiceAssignment(keptReason)));
    EXPECT_EQ(assignment(rec).startDate(), day("2024-12-01"));

    const Client stored = get(client);
    EXPECT_EQ(stored.businessName(), longName);
    EXPECT_EQ(stored.notes(), longNotes);
    EXPECT_EQ(stored.status(), ClientStatus::suspended);

    // Changed texts past their bounds are still refused, and nothing of the write is kept.
    ClientUpdateInput longerName = editOf(stored);
    // The stored 250 characters plus one more give 251. That the old name was over the limit as
    // well is no excuse once the text changes.
    longerName.businessName = longName + QLatin1Char('X');
    // A valid change travels with the refused one. If the update were saved in part, the status
    // would differ in the last comparison.
    longerName.status = ClientStatus::active;
    EXPECT_EQ(thrownText([&] { runTask(clientService.updateClient(longerName)); }),
              QStringLiteral("ClientTextTooLongException(column=business_name, length=251, max=200)"));
    ClientUpdateInput newNotes = editOf(stored);
    // One character over the limit but shorter than the stored 2500: a changed text is measured
    // against the limit, not against its predecessor.
    newNotes.notes = QString(2001, QLatin1Char('m'));
    EXPECT_EQ(thrownText([&] { runTask(clientService.updateClient(newNotes)); }),
              QStringLiteral("ClientTextTooLongException(column=notes, length=2001, max=2000)"));
    EXPECT_EQ(get(client), stored);
}

// The end date is the later of the current day and the assignment's start, so the range never runs
// backwards. With the clock at 2025-06-15, a start of 2025-01-01 ends on 2025-06-15 and a start of
// 2025-09-01 ends on that very day.
TEST_F(ClientServicesTest, EndDateRuleNeverGoesBeforeTheStart)
{
    const ServiceAssignment started({.startDate = day("2025-01-01")});
    const ServiceAssignment today({.startDate = day("2025-06-15")});
    const ServiceAssignment later({.startDate = day("2025-09-01")});
    EXPECT_EQ(cascadeEndDate(started, kNow), day("2025-06-15"));
    EXPECT_EQ(cascadeEndDate(today, kNow), day("2025-06-15"));
    EXPECT_EQ(cascadeEndDate(later, kNow), day("2025-09-01"));
    // The studio's day counts, not the UTC one.
    {
        // Buenos Aires is three hours behind UTC, so 01:30 UTC on the 16th is still 22:30 on the
        // 15th.
        const test::ScopedTimeZone zone("America/Argentina/Buenos_Aires");
        EXPECT_EQ(cascadeEndDate(started, QDateTime(QDate(2025, 6, 16), QTime(1, 30), Qt::UTC)), day("2025-06-15"));
    }
    {
        // Tokyo is nine hours ahead, so 15:30 UTC on the 15th is already 00:30 on the 16th.
        const test::ScopedTimeZone zone("Asia/Tokyo");
        EXPECT_EQ(cascadeEndDate(started, QDateTime(QDate(2025, 6, 15), QTime(15, 30), Qt::UTC)), day("2025-06-16"));
    }
    {
        // The same instant as in the Buenos Aires case gives the 16th here, so the zone alone
        // makes the difference.
        const test::ScopedTimeZone zone("UTC");
        EXPECT_EQ(cascadeEndDate(started, QDateTime(QDate(2025, 6, 16), QTime(1, 30), Qt::UTC)), day("2025-06-16"));
    }
}

TEST_F(ClientServicesTest, KindChangeToOneTimeClosesOpenRecurringAssignments)
{
    const qint64 client = linkedOptedInClient("Cliente");
    // Created before the other assignments although it starts last, so that id order and start
    // order disagree in the preview.
    const qint64 future = assign(client, recurring2, "2025-09-01");
    const qint64 rec = assign(client, recurring, "2025-01-01");
    const qint64 one = assign(client, oneTime, "2025-01-01");
    const qint64 dual = assign(client, both, "2025-01-01");
    // Ended in 2024, before the change of tipo. The cascade must neither list it nor move its end
    // date.
    const qint64 ended = assign(client, recurring, "2024-01-01");
    runTask(clientService.endAssignment(ended, QStringLiteral("2024-06-01")));
    const Client before = get(client);

    // The client is already recurring, so a change to recurring affects nothing and the preview is
    // empty.
    EXPECT_FALSE(runTask(cascadeService.previewCambioTipoCliente(client, ClientTipo::recurring)).isNotEmpty());
    const CascadePreview preview = runTask(cascadeService.previewCambioTipoCliente(client, ClientTipo::oneTime));
    EXPECT_EQ(preview.motivo(), QStringLiteral("cambio de tipo de cliente"));
    // Only the two open recurring assignments are listed, the January one before the September one
    // although its id is higher. The one-time and the both service suit a one-time client and stay
    // out.
    EXPECT_EQ(preview.assignments(), (QList<ServiceAssignment>{assignment(rec), assignment(future)}));

    runTask(cascadeService.confirmarCambioTipoCliente(client, ClientTipo::oneTime));
    // Compares the whole client, so consent, principal and owner must come through the change of
    // tipo untouched.
    EXPECT_EQ(get(client), before.copyWith(std::nullopt, std::nullopt, ClientTipo::oneTime));
    const auto endOf = [&](qint64 id) {
        return text("SELECT end_date FROM service_assignment WHERE id = ?", {id});
    };
    EXPECT_EQ(endOf(rec), QStringLiteral("2025-06-15"));
    EXPECT_EQ(endOf(future), QStringLiteral("2025-09-01")); // not before its start
    EXPECT_EQ(endOf(one), QStringLiteral("<NULL>"));
    EXPECT_EQ(endOf(dual), QStringLiteral("<NULL>"));
    EXPECT_EQ(endOf(ended), QStringLiteral("2024-06-01"));

    // Back to recurring closes nothing and changes only the kind.
    runTask(cascadeService.confirmarCambioTipoCliente(client, ClientTipo::recurring));
    // Equal to the client as it was at the start: changing the tipo there and back leaves no other
    // trace.
    EXPECT_EQ(get(client), before);
    EXPECT_EQ(endOf(one), QStringLiteral("<NULL>"));
}

TEST_F(ClientServicesTest, CategoriaChangeClosesWhatIsIneligibleAtConfirmation)
{
    const qint64 client = runTask(clientService.createClient(NewClientInput{
        .businessName = QStringLiteral("Cliente"), .categoriaId = categoriaA, .subcategoriaId = subA}));
    // Three assignments to services of different tipo; their ids rise in this order, which the
    // joined end dates below depend on.
    const qint64 rec = assign(client, recurring, "2025-01-01");
    const qint64 one = assign(client, oneTime, "2025-02-01");
    const qint64 dual = assign(client, both, "2025-03-01");

    const CascadePreview preview = runTask(cascadeService.previewCambioCategoriaCliente(client, categoriaB));
    EXPECT_EQ(preview.motivo(), QStringLiteral("cambio de categoría de cliente"));
    // Categoría B takes the one-time and the both service, so only the recurring one would be
    // closed at this point.
    EXPECT_EQ(preview.assignments(), QList<ServiceAssignment>{assignment(rec)});

    // What is closed is what is ineligible when confirming, not what was shown.
    exec("DELETE FROM service_category_eligibility WHERE service_id = ? AND categoria_id = ?", {both, categoriaB});
    // The both service has just lost its eligibility in categoría B, so confirming closes two
    // assignments where the preview showed one. The confirmation works the list out again.
    runTask(cascadeService.confirmarCambioCategoriaCliente(client, categoriaB, std::nullopt));

    const Client after = get(client);
    EXPECT_EQ(after.categoriaId(), categoriaB);
    EXPECT_EQ(after.subcategoriaId(), std::nullopt);
    // Joins the end dates in id order: recurring, one-time, both. group_concat skips NULL, so
    // coalesce puts a dash there to keep the place of the open assignment.
    EXPECT_EQ(text("SELECT group_concat(coalesce(end_date, '-'), ',') FROM "
                   "(SELECT end_date FROM service_assignment WHERE client_id = ? ORDER BY id)",
                   {client}),
              QStringLiteral("2025-06-15,-,2025-06-15"));
    EXPECT_EQ(assignment(one).endDate(), std::nullopt);
    EXPECT_EQ(assignment(dual).endDate(), day("2025-06-15"));

    // With a subcategoría given, it is stored.
    runTask(cascadeService.confirmarCambioCategoriaCliente(client, categoriaA, subA));
    EXPECT_EQ(get(client).subcategoriaId(), subA);
}

TEST_F(ClientServicesTest, ConfirmationIsAllOrNothing)
{
    const qint64 client = create("Cliente");
    const qint64 rec = assign(client, recurring, "2025-01-01");
    // The trigger makes any write to end_date fail, so the cascade breaks when it tries to close
    // the recurring assignment.
    exec("CREATE TRIGGER refuse_end BEFORE UPDATE OF end_date ON service_assignment "
         "BEGIN SELECT RAISE(ABORT, 'end refused'); END");

    // Expects just std::exception, because the failure arises in the database and not from a rule
    // of the client domain.
    EXPECT_THROW(runTask(cascadeService.confirmarCambioCategoriaCliente(client, categoriaB, std::nullopt)),
                 std::exception);
    // The client keeps its categoría although that write is valid by itself, so the client row and
    // the closed assignments must share one transaction.
    EXPECT_EQ(get(client).categoriaId(), categoriaA);
    EXPECT_THROW(runTask(cascadeService.confirmarCambioTipoCliente(client, ClientTipo::oneTime)), std::exception);
    EXPECT_EQ(get(client).tipo(), ClientTipo::recurring);
    EXPECT_EQ(assignment(rec).endDate(), std::nullopt);
}

// A coroutine of its own, so the repositories and the clock are copied into its frame and live as
// long as the task. The executor comes by reference, so the caller's transaction must outlast the
// task.
QCoro::Task<CascadePreview> previewOn(db::Executor& tx, std::shared_ptr<SqliteClientRepository> store,
                                      std::shared_ptr<SqliteServiceCatalogRepository> catalogue,
                                      std::shared_ptr<ManualClock> clock, qint64 clientId, qint64 categoriaId)
{
    // Builds the cascade service on the transaction instead of the database, as a caller does who
    // has already opened one. It is a local of the coroutine and so stays alive across the
    // co_await.
    ClientCascadeService nested(store, catalogue, tx, clock);
    CascadePreview preview = co_await nested.previewCambioCategoriaCliente(clientId, categoriaId);
    co_return preview;
}

TEST_F(ClientServicesTest, CascadeReadsTheCatalogueThroughACallersTransaction)
{
    const qint64 client = create("Cliente");
    assign(client, recurring, "2025-01-01");
    // Any categoría will serve, since the service is about to become ineligible in each of them.
    // std::get throws if the query gives no integer.
    const qint64 otherCategoria = std::get<qint64>(
        runTask(database.select(QStringLiteral("SELECT MAX(id) FROM categorias"))).scalar());
    // An empty list removes the recurring service's eligibility everywhere, so a change to the
    // chosen categoría has an assignment to close.
    runTask(catalogue->setEligibility(database, recurring, {}));
    // The lambda only starts previewOn and is no coroutine itself, so the task does not depend on
    // its captures once they have been passed on.
    auto body = [this, client, otherCategoria](db::Executor& tx) {
        return previewOn(tx, store, catalogue, clock, client, otherCategoria);
    };
    const CascadePreview inside = runTask(db::inTransaction(database, std::move(body)));
    const CascadePreview outside = runTask(cascadeService.previewCambioCategoriaCliente(client, otherCategoria));
    // Without this check two empty previews would also be equal, and the comparison below would
    // show nothing.
    EXPECT_TRUE(inside.isNotEmpty());
    // Compares reason and number of assignments, which is what the text form contains.
    EXPECT_EQ(inside.toString(), outside.toString());
}

TEST_F(ClientServicesTest, CascadeFailsOnAServiceThatNoLongerExists)
{
    const qint64 client = create("Cliente");
    const qint64 rec = assign(client, recurring, "2025-01-01");
    // Set by SQL to an id that no service has, with the assignment still open.
    exec("UPDATE service_assignment SET service_id = 9999 WHERE id = ?", {rec});
    // The preview needs the tipo of the service to decide. When it cannot be found the whole
    // preview fails, instead of leaving the assignment out and showing the user too short a list.
    EXPECT_EQ(thrownText([&] { runTask(cascadeService.previewCambioTipoCliente(client, ClientTipo::oneTime)); }),
              QStringLiteral("ServiceNotFoundException(id=9999)"));
}

TEST_F(ClientServicesTest, ListFilteredByServiceMode)
{
    // The names are created out of alphabetical order and with mixed case, so the sorted results
    // below cannot come from the order of creation.
    const qint64 zeta = create("zeta");
    create("Alfa");
    const qint64 beta = create("beta");
    assign(zeta, recurring, "2025-01-01");
    const qint64 endsLater = assign(beta, recurring, "2025-01-01");
    // The end lies in the future, yet the filter counts this assignment as inactive below: having
    // an end date decides, not whether it has passed.
    runTask(clientService.endAssignment(endsLater, QStringLiteral("2030-01-01")));

    // Joins the names in the order returned, so each check covers both the choice of clients and
    // their order.
    const auto names = [&](const ClientsListFilter& filter) {
        QStringList result;
        for (const Client& c : runTask(listService.listFiltered(filter)))
            result << c.businessName();
        return result.join(QLatin1Char(','));
    };
    using Changes = ClientsListFilter::Changes;
    EXPECT_EQ(names(ClientsListFilter::defaults()), QStringLiteral("Alfa,beta,zeta"));
    // Only zeta has an open assignment to the service; the one of beta carries an end date.
    EXPECT_EQ(names(ClientsListFilter::defaults().copyWith(
                  Changes{.serviceMode = ServiceFilterMode::activos, .serviceIdHas = recurring})),
              QStringLiteral("zeta"));
    EXPECT_EQ(names(ClientsListFilter::defaults().copyWith(
                  Changes{.serviceMode = ServiceFilterMode::inactivos, .serviceIdHas = recurring})),
              QStringLiteral("beta"));
    // With no mode given, clients with open and with ended assignments both match.
    EXPECT_EQ(names(ClientsListFilter::defaults().copyWith(Changes{.serviceIdHas = recurring})),
              QStringLiteral("beta,zeta"));
    // No client holds the one-time service, so the filter gives an empty list and not the
    // unfiltered one.
    EXPECT_EQ(names(ClientsListFilter::defaults().copyWith(Changes{.serviceIdHas = oneTime})), QString());
}

} // namespace
