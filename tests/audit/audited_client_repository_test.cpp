/*
 * Checks that writes made through AuditedClientRepository reach the SQLite store and leave a
 * matching event in the audit trail, with both sharing one transaction. The fixture wraps a plain
 * SqliteClientRepository over a new on-disk database; tests write through repo, read rows back
 * through inner and read events through db. Events pile up during a test, so tests often take the
 * event count first and judge only what comes after it. Further repositories over the same inner
 * swap in a failing name lookup, which must not stop a write, or a failing audit service, which
 * must undo it.
 */
#include "audited_test_support.h"

#include "audit/decorators/audited_client_repository.h"
#include "client/domain/errors.h"
#include "client/infrastructure/sqlite_client_repository.h"
#include "service_catalog/infrastructure/sqlite_service_catalog_repository.h"
#include "shared/domain/date_functions.h"

#include <QSignalSpy>

using namespace tallyra;
using tallyra::test::canonical;
using tallyra::test::payloadValue;
using tallyra::test::runTask;
using tallyra::test::thrownText;

namespace {

QDateTime day(const char* text)
{
    return parseDateOnly(QString::fromLatin1(text));
}

// Drops the new id so that create calls fit the same Task<void> signature as the other writes in
// the failure table. The task is taken by value, so this coroutine's frame keeps it alive until it
// has finished.
QCoro::Task<void> discard(QCoro::Task<qint64> task)
{
    co_await std::move(task);
}

QCoro::Task<std::optional<QString>> failingLookup(db::Executor&, qint64)
{
    throw StateError(QStringLiteral("lookup failed"));
    // Never reached, but co_return is what makes this function a coroutine: the error then travels
    // in the task and surfaces where it is awaited, not at the call itself.
    co_return std::nullopt;
}

// GoogleTest builds a new fixture object for each test, so every test has its own database and its
// ids and event counts owe nothing to other tests.
class AuditedClientRepositoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // count returns the first column of the first row as an integer, so it serves to fetch an
        // id too. The row is looked up by name because the new database already holds it and its
        // id is not fixed here.
        categoriaId = db.count(QStringLiteral("SELECT id FROM categorias WHERE nombre = 'Monotributista'"));
        // Written through the plain catalogue, not through an audited repository, so the event
        // trail is still empty when a test body starts.
        serviceId = runTask(catalogue->createService(
            db.database,
            Service(0, QStringLiteral("hon-test"), QStringLiteral("Honorarios"), Periodicity::monthly, true,
                    ServiceTipo::recurring, true)));
    }

    // A valid client with no id. The CUIT must be unique among clients, so a test that stores a
    // second client from these fields has to reset cuit first.
    ClientFields norte() const
    {
        return ClientFields{.businessName = QStringLiteral("Estudio Norte"),
                            .cuit = Cuit::parse(QStringLiteral("20-12345678-6")),
                            .categoriaId = categoriaId,
                            .phone = PhoneNumber::parse(QStringLiteral("1112345678")),
                            .email = Email::parse(QStringLiteral("norte@example.com")),
                            .notes = QStringLiteral("Cliente histórico")};
    }

    qint64 createNorte() { return runTask(repo.createClient(db.database, Client(norte()))); }

    // Reads through the undecorated repository, so what a test sees is the stored row and does not
    // depend on the class under test.
    Client stored(qint64 id) { return runTask(inner->getClient(db.database, id)); }

    // An open assignment: no end date, and an override of 150000 cents with its reason. It needs
    // serviceId, which SetUp fills in.
    ServiceAssignment honorarios(qint64 clientId) const
    {
        return ServiceAssignment(ServiceAssignmentFields{.clientId = clientId,
                                                         .serviceId = serviceId,
                                                         .startDate = day("2025-01-01"),
                                                         .overrideAmount = Money(150000),
                                                         .overrideReason = QStringLiteral("Acuerdo")});
    }

    // Declaration order matters: repo's initialiser uses db, inner and catalogue, so they must
    // stand above it. Destruction runs the other way, so repo is gone before the database is
    // closed.
    test::AuditedDatabase db;
    qint64 categoriaId = 0;
    qint64 serviceId = 0;
    std::shared_ptr<SqliteClientRepository> inner = std::make_shared<SqliteClientRepository>();
    std::shared_ptr<SqliteServiceCatalogRepository> catalogue = std::make_shared<SqliteServiceCatalogRepository>();
    AuditedClientRepository repo{inner, db.audit, serviceNameLookupOn(catalogue), clientNameLookupOn(inner)};
};

TEST_F(AuditedClientRepositoryTest, CreateClientRecordsCreatedWithTheStoredSnapshot)
{
    const qint64 id = createNorte();

    const std::vector<ChangeEvent> events = db.events();
    // An ASSERT, because events[0] below would read outside the vector if nothing had been
    // recorded.
    ASSERT_EQ(events.size(), 1u);
    const ChangeEvent& event = events[0];
    EXPECT_EQ(event.entityType(), ChangeEventEntityType::client);
    EXPECT_EQ(event.entityId(), id);
    EXPECT_EQ(event.eventType(), ChangeEventType::created);
    EXPECT_EQ(event.actor(), QStringLiteral("system"));
    // A creation has no earlier state, so before is absent altogether rather than an empty
    // payload.
    EXPECT_FALSE(event.before().has_value());
    // The canonical text has its keys sorted, and unset fields appear as null instead of being
    // left out. Values are in stored form: the CUIT 20-12345678-6 loses its dashes, and the phone
    // 1112345678 becomes 541112345678. The chained arg calls fill %1 with the category id and then
    // %2 with the client id.
    EXPECT_EQ(canonical(event.after()),
              QStringLiteral(R"({"address":null,"businessName":"Estudio Norte","categoriaId":%1,"consentDate":null,)"
                             R"("consentMethod":null,"cuit":"20123456786","email":"norte@example.com","id":%2,)"
                             R"("notes":"Cliente histórico","ownerUserId":null,"parentId":null,"phone":"541112345678",)"
                             R"("status":"active","subcategoriaId":null,"tipo":"recurring",)"
                             R"("whatsappConsentState":"not_asked"})")
                  .arg(categoriaId)
                  .arg(id));
    EXPECT_EQ(event.humanDescription(), QStringLiteral("Cliente dado de alta: Estudio Norte"));
}

// One round of the update test: a client is created in startState, change edits its stored fields,
// and the remaining members say which single event must follow. When expected is empty, the last
// three members are not looked at.
struct UpdateCase {
    const char* name;
    WhatsAppConsentState startState;
    std::function<void(ClientFields&)> change;
    std::optional<ChangeEventType> expected; // none: nothing recorded
    const char* description;
    const char* key; // a snapshot key whose after value is checked
    // Compact JSON text, so a string value carries its own quotes while null does not.
    const char* afterValue;
};

TEST_F(AuditedClientRepositoryTest, UpdateClientRecordsOneEventChosenByTheConsentState)
{
    // Noon UTC, which the grant case expects back in the snapshot as 2025-03-10T12:00:00.000Z.
    const QDateTime grantedAt(QDate(2025, 3, 10), QTime(12, 0), Qt::UTC);
    const std::vector<UpdateCase> cases = {
        {"identical", WhatsAppConsentState::notAsked, [](ClientFields&) {}, std::nullopt, "", "", ""},
        {"phone only", WhatsAppConsentState::notAsked,
         [](ClientFields& f) { f.phone = PhoneNumber::parse(QStringLiteral("1187654321")); }, ChangeEventType::updated,
         "Cliente actualizado: Estudio Norte", "phone", R"("541187654321")"},
        {"suspended", WhatsAppConsentState::notAsked, [](ClientFields& f) { f.status = ClientStatus::suspended; },
         ChangeEventType::updated, "Cliente \"Estudio Norte\" - estado cambió de active a suspended", "status",
         R"("suspended")"},
        {"grant", WhatsAppConsentState::notAsked,
         [grantedAt](ClientFields& f) {
             f.whatsappConsentState = WhatsAppConsentState::optedIn;
             f.whatsappConsentDate = grantedAt;
             f.whatsappConsentMethod = WhatsAppConsentMethod::manual;
         },
         ChangeEventType::consentGranted, "Consentimiento WhatsApp otorgado para: Estudio Norte", "consentDate",
         R"("2025-03-10T12:00:00.000Z")"},
        {"baja with revocation", WhatsAppConsentState::optedIn,
         [grantedAt](ClientFields& f) {
             // Status and consent change in the same update. Only the consent event is expected,
             // yet its after snapshot must still show the new status, so the status change is not
             // lost from the trail.
             f.status = ClientStatus::baja;
             f.whatsappConsentState = WhatsAppConsentState::revoked;
             f.whatsappConsentDate = grantedAt.addDays(1);
             f.whatsappConsentMethod = WhatsAppConsentMethod::manual;
         },
         ChangeEventType::consentRevoked, "Consentimiento WhatsApp revocado para: Estudio Norte", "status",
         R"("baja")"},
        {"reset", WhatsAppConsentState::optedIn,
         [](ClientFields& f) {
             // The start state for this case has a date and a method; the update clears both along
             // with the state, and the after snapshot must show consentMethod as null.
             f.whatsappConsentState = WhatsAppConsentState::notAsked;
             f.whatsappConsentDate.reset();
             f.whatsappConsentMethod.reset();
         },
         ChangeEventType::consentReset, "Consentimiento WhatsApp restablecido para: Estudio Norte", "consentMethod",
         "null"},
    };
    for (const UpdateCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The clients of earlier rounds stay in the table, so keeping the CUIT would make the
        // second createClient throw CuitAlreadyExistsException.
        ClientFields start = norte();
        start.cuit.reset(); // one client per case
        start.whatsappConsentState = c.startState;
        // Clients that start opted in also get a date and a method, which gives the reset case
        // something to clear.
        if (c.startState == WhatsAppConsentState::optedIn) {
            start.whatsappConsentDate = grantedAt;
            start.whatsappConsentMethod = WhatsAppConsentMethod::manual;
        }
        const qint64 id = runTask(repo.createClient(db.database, Client(start)));
        // Taken after the creation, so it includes that client's created event. In the second
        // round, for example, it is 2: one creation from each round, as the identical update added
        // nothing.
        const qint64 before = db.eventCount();

        // Starting from the stored fields brings along the id and the stored form of each value.
        // The identical case then really differs in nothing, and any other case differs just by
        // its own edit.
        ClientFields changed = stored(id).fields();
        c.change(changed);
        runTask(repo.updateClient(db.database, Client(changed)));

        const std::vector<ChangeEvent> events = db.events();
        // An update that changes nothing must leave the trail as it was, and there is no new event
        // for the checks below to look at.
        if (!c.expected) {
            EXPECT_EQ(db.eventCount(), before);
            continue;
        }
        ASSERT_EQ(qint64(events.size()), before + 1);
        const ChangeEvent& event = events.back();
        EXPECT_EQ(event.entityId(), id);
        EXPECT_EQ(event.eventType(), *c.expected);
        EXPECT_EQ(event.humanDescription(), QString::fromUtf8(c.description));
        EXPECT_EQ(payloadValue(event.after(), c.key), QString::fromUtf8(c.afterValue));
        // The event at index before - 1 is this client's creation, so the update's before snapshot
        // must equal the state recorded then. With before at 2, that is events[1], and the update
        // is events[2].
        EXPECT_EQ(canonical(event.before()), canonical(events[std::size_t(before) - 1].after()));
    }
}

TEST_F(AuditedClientRepositoryTest, ParentLinksRecordOnlyRealChanges)
{
    // Two clients are needed: the principal and the child to be linked to it. Their two creations
    // make created equal 2, so the link is events[2] and the unlink events[3].
    const qint64 principal = createNorte();
    ClientFields childFields = norte();
    childFields.businessName = QStringLiteral("Sucursal Sur");
    childFields.cuit.reset();
    const qint64 child = runTask(repo.createClient(db.database, Client(childFields)));
    const qint64 created = db.eventCount();

    runTask(repo.setParentId(db.database, child, principal));
    // The spy starts after the first link, so it sees just the three calls that follow. Started
    // one line earlier, it would also catch the link's write and the final count would be 2.
    QSignalSpy announced(&db.database, &db::DatabaseConnection::tablesChanged);
    runTask(repo.setParentId(db.database, child, principal)); // already linked: no write, no event
    runTask(repo.setParentId(db.database, child, std::nullopt));
    runTask(repo.setParentId(db.database, child, std::nullopt)); // already unlinked

    const std::vector<ChangeEvent> events = db.events();
    ASSERT_EQ(qint64(events.size()), created + 2);
    const ChangeEvent& linked = events[std::size_t(created)];
    EXPECT_EQ(linked.eventType(), ChangeEventType::groupLinked);
    EXPECT_EQ(linked.entityId(), child);
    // The before side of the link holds null and the before side of the unlink holds the
    // principal's id, so each event tells the old link without reading its neighbours.
    EXPECT_EQ(payloadValue(linked.before(), "parentId"), QStringLiteral("null"));
    EXPECT_EQ(linked.humanDescription(),
              QStringLiteral("Cliente \"Sucursal Sur\" vinculado como secundaria (parent_id=%1)").arg(principal));
    const ChangeEvent& unlinked = events[std::size_t(created) + 1];
    EXPECT_EQ(unlinked.eventType(), ChangeEventType::groupUnlinked);
    EXPECT_EQ(payloadValue(unlinked.before(), "parentId"), QString::number(principal));
    EXPECT_EQ(payloadValue(unlinked.after(), "parentId"), QStringLiteral("null"));
    EXPECT_EQ(unlinked.humanDescription(),
              QStringLiteral("Cliente \"Sucursal Sur\" desvinculado del grupo (era secundaria de %1)").arg(principal));
    EXPECT_FALSE(stored(child).parentId().has_value());

    // Only the unlink wrote: the two no-op calls announced no change to clients.
    int clientAnnouncements = 0;
    // Each signal carries a set of table names. Signals whose set lacks clients add nothing, so
    // writes to other tables do not disturb the count.
    for (const QList<QVariant>& signal : announced)
        clientAnnouncements += signal.at(0).value<QSet<QString>>().contains(QStringLiteral("clients")) ? 1 : 0;
    EXPECT_EQ(clientAnnouncements, 1);
}

TEST_F(AuditedClientRepositoryTest, AssignmentEventsCarryTheClientAndServiceNames)
{
    const qint64 clientId = createNorte();
    // The client's creation is already in the trail; the slice below starts here to leave it out.
    const qint64 first = db.eventCount();

    const qint64 id = runTask(repo.createAssignment(db.database, honorarios(clientId)));
    // Fields as stored, with the id that updateAssignment needs to find its row. Sending them back
    // untouched is the update that must record nothing.
    ServiceAssignmentFields same = runTask(inner->getAssignment(db.database, id)).fields();
    runTask(repo.updateAssignment(db.database, ServiceAssignment(same))); // unchanged: nothing
    ServiceAssignmentFields cheaper = same;
    cheaper.overrideAmount = Money(120000);
    runTask(repo.updateAssignment(db.database, ServiceAssignment(cheaper)));
    // Ending the assignment is recorded as updated, with its own wording that names the end date.
    runTask(repo.endAssignment(db.database, id, day("2025-03-31")));
    runTask(repo.endAssignment(db.database, id, day("2025-03-31"))); // again: recorded again

    const std::vector<ChangeEvent> all = db.events();
    // Five writes follow the mark but only four events are expected, because the unchanged update
    // drops out. The indexes below are therefore create, amount change, first end and second end.
    const std::vector<ChangeEvent> events(all.begin() + first, all.end());
    ASSERT_EQ(events.size(), 4u);
    for (const ChangeEvent& event : events) {
        EXPECT_EQ(event.entityType(), ChangeEventEntityType::serviceAssignment);
        EXPECT_EQ(event.entityId(), id);
    }
    EXPECT_EQ(events[0].eventType(), ChangeEventType::created);
    EXPECT_EQ(events[0].humanDescription(), QStringLiteral("Estudio Norte ↔ Honorarios"));
    EXPECT_FALSE(events[0].before().has_value());
    EXPECT_EQ(canonical(events[0].after()),
              QStringLiteral(R"({"clientId":%1,"endDate":null,"id":%2,"mode":"recurring","notes":null,)"
                             R"("overrideAmountCents":150000,"overrideReason":"Acuerdo","serviceId":%3,)"
                             R"("startDate":"2025-01-01"})")
                  .arg(clientId)
                  .arg(id)
                  .arg(serviceId));

    EXPECT_EQ(events[1].eventType(), ChangeEventType::updated);
    EXPECT_EQ(events[1].humanDescription(), QStringLiteral("Estudio Norte ↔ Honorarios"));
    // Amounts are plain integers in cents, so the change reads 150000 to 120000 with no fraction.
    EXPECT_EQ(payloadValue(events[1].before(), "overrideAmountCents"), QStringLiteral("150000"));
    EXPECT_EQ(payloadValue(events[1].after(), "overrideAmountCents"), QStringLiteral("120000"));

    EXPECT_EQ(events[2].eventType(), ChangeEventType::updated);
    EXPECT_EQ(events[2].humanDescription(), QStringLiteral("Estudio Norte ↔ Honorarios finalizada el 2025-03-31"));
    EXPECT_EQ(payloadValue(events[2].before(), "endDate"), QStringLiteral("null"));
    EXPECT_EQ(payloadValue(events[2].after(), "endDate"), QStringLiteral(R"("2025-03-31")"));

    EXPECT_EQ(events[3].eventType(), ChangeEventType::updated);
    EXPECT_EQ(events[3].humanDescription(), events[2].humanDescription());
    // Unlike updateAssignment, endAssignment does not skip a write that changes nothing: the
    // second call leaves an event whose before and after are equal.
    EXPECT_EQ(canonical(events[3].before()), canonical(events[3].after()));
}

TEST_F(AuditedClientRepositoryTest, EndingWithoutNamesFallsBackToTheIds)
{
    const qint64 clientId = createNorte();
    const qint64 id = runTask(repo.createAssignment(db.database, honorarios(clientId)));
    // A second assignment for the same client and service, with a later start date, so that the
    // plain end and the cascade end each have an open row to close. Both must be created before
    // the service is deleted.
    const qint64 other = runTask(repo.createAssignment(db.database, [&] {
        ServiceAssignmentFields fields = honorarios(clientId).fields();
        fields.startDate = day("2025-02-01");
        return ServiceAssignment(fields);
    }()));
    // The service is gone: its name can no longer be found.
    db.exec(QStringLiteral("DELETE FROM services WHERE id = ?"), {serviceId});
    // The DELETE above is raw SQL and records no event, so the next two events come from the two
    // calls below.
    const qint64 first = db.eventCount();

    runTask(repo.endAssignment(db.database, id, day("2025-03-31")));
    // The cascade close takes a moment in time, not a bare day. 15:30 UTC on 2 April must be
    // stored as the end date 2025-04-02, with the time of day dropped.
    runTask(repo.endAssignmentInCascade(db.database, QDateTime(QDate(2025, 4, 2), QTime(15, 30), Qt::UTC), other,
                                        QStringLiteral("cambio de tipo de cliente")));

    const std::vector<ChangeEvent> all = db.events();
    ASSERT_EQ(qint64(all.size()), first + 2);
    // The client still exists and its name could be found, but one missing name is enough for the
    // sentence to use ids for both sides.
    const QString ids = QStringLiteral("Asignación cliente#%1 ↔ servicio#%2").arg(clientId).arg(serviceId);
    EXPECT_EQ(all[std::size_t(first)].humanDescription(), ids + QStringLiteral(" finalizada el 2025-03-31"));
    const ChangeEvent& cascade = all[std::size_t(first) + 1];
    EXPECT_EQ(cascade.eventType(), ChangeEventType::cascadedClose);
    EXPECT_EQ(cascade.entityId(), other);
    EXPECT_EQ(cascade.humanDescription(), ids + QStringLiteral(" cerrada en cascada - cambio de tipo de cliente"));
    EXPECT_EQ(payloadValue(cascade.after(), "endDate"), QStringLiteral(R"("2025-04-02")"));
    // The reason lives only in the description.
    EXPECT_EQ(payloadValue(cascade.after(), "notes"), QStringLiteral("null"));
    // Still the reason given when the assignment was created; the cascade's reason must not
    // overwrite it.
    EXPECT_EQ(payloadValue(cascade.after(), "overrideReason"), QStringLiteral(R"("Acuerdo")"));
    // Looks at the row as well as the payload, since a snapshot alone would not prove what was
    // written to the table.
    EXPECT_EQ(db.count(QStringLiteral("SELECT COUNT(*) FROM service_assignment WHERE id = ? AND notes IS NULL "
                                      "AND override_reason = 'Acuerdo' AND end_date = '2025-04-02'"),
                       {other}),
              1);
}

TEST_F(AuditedClientRepositoryTest, AFailingNameLookupNeverFailsTheWrite)
{
    // Shares inner and the audit service with repo, so its events land in the same trail; only the
    // service name lookup differs. The client name lookup still works.
    AuditedClientRepository blind(inner, db.audit, failingLookup, clientNameLookupOn(inner));
    const qint64 clientId = createNorte();

    const qint64 id = runTask(blind.createAssignment(db.database, honorarios(clientId)));

    const std::vector<ChangeEvent> events = db.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().entityId(), id);
    // No descriptor: the audit trail's own sentence.
    EXPECT_EQ(events.back().humanDescription(),
              QStringLiteral("Asignación cliente#%1 ↔ servicio#%2 creada desde 2025-01-01").arg(clientId).arg(serviceId));
}

TEST_F(AuditedClientRepositoryTest, AFailingAuditRecordUndoesEveryWrite)
{
    const qint64 clientId = createNorte();
    const qint64 assignmentId = runTask(repo.createAssignment(db.database, honorarios(clientId)));
    const qint64 eventsBefore = db.eventCount();

    // One write to try against a failing audit service. ClientWriter is the interface run works
    // through, and the query in unchanged must return 1 both before the write and after it was
    // undone.
    struct Write {
        const char* name;
        std::function<QCoro::Task<void>(ClientWriter&)> run;
        const char* unchanged; // counts 1 while the write left no trace
    };
    // Read once, before any write is tried. The update cases build on these fields, so each edit
    // starts from the same stored client.
    const Client original = stored(clientId);
    const std::vector<Write> writes = {
        {"createClient",
         [&](ClientWriter& r) {
             ClientFields fields = norte();
             fields.businessName = QStringLiteral("Nuevo");
             // Without this the duplicate CUIT would refuse the write before the audit service was
             // reached, and the test would see the wrong error.
             fields.cuit.reset();
             return discard(r.createClient(db.database, Client(fields)));
         },
         "SELECT COUNT(*) = 0 FROM clients WHERE business_name = 'Nuevo'"},
        {"updateClient",
         [&](ClientWriter& r) {
             ClientFields fields = original.fields();
             fields.notes = QStringLiteral("cambiada");
             return r.updateClient(db.database, Client(fields));
         },
         "SELECT COUNT(*) FROM clients WHERE notes = 'Cliente histórico'"},
        {"grant consent",
         [&](ClientWriter& r) {
             // The grant takes the consent event's path instead of the plain update's, so its
             // rollback is tried separately.
             ClientFields fields = original.fields();
             fields.whatsappConsentState = WhatsAppConsentState::optedIn;
             return r.updateClient(db.database, Client(fields));
         },
         "SELECT COUNT(*) = 0 FROM clients WHERE whatsapp_consent_state = 'opted_in'"},
        {"setParentId", [&](ClientWriter& r) { return r.setParentId(db.database, clientId, 4242); },
         "SELECT COUNT(*) FROM clients WHERE parent_id IS NULL"},
        {"createAssignment",
         [&](ClientWriter& r) {
             // The existing assignment starts on 2025-01-01; this one would be a second row, so a
             // count of exactly 1 shows that it was undone.
             ServiceAssignmentFields fields = honorarios(clientId).fields();
             fields.startDate = day("2025-06-01");
             return discard(r.createAssignment(db.database, ServiceAssignment(fields)));
         },
         "SELECT COUNT(*) = 1 FROM service_assignment"},
        {"endAssignment",
         [&](ClientWriter& r) { return r.endAssignment(db.database, assignmentId, day("2025-03-31")); },
         "SELECT COUNT(*) FROM service_assignment WHERE end_date IS NULL"},
        {"endAssignmentInCascade",
         [&](ClientWriter& r) {
             return r.endAssignmentInCascade(db.database, day("2025-03-31"), assignmentId, QStringLiteral("x"));
         },
         "SELECT COUNT(*) FROM service_assignment WHERE end_date IS NULL"},
    };
    // Fails before storing, and after storing the event on the same transaction.
    for (const bool recordFirst : {false, true}) {
        // With a null service the event is refused at once. With db.audit behind it the event row
        // is really inserted and the error comes afterwards, so the unchanged event count then
        // proves that the event is rolled back too.
        AuditedClientRepository failing(inner, std::make_shared<test::FailingAuditService>(recordFirst ? db.audit : nullptr),
                                        serviceNameLookupOn(catalogue), clientNameLookupOn(inner));
        // Both rounds use the same client and assignment. That works because each write must be
        // undone completely; one that left a trace would upset the queries of later entries.
        for (const Write& write : writes) {
            SCOPED_TRACE(std::string(write.name) + (recordFirst ? " (after storing)" : ""));
            // The audit error must reach the caller as it is, with no wrapping and no other text.
            EXPECT_EQ(thrownText([&] { runTask(write.run(failing)); }),
                      QStringLiteral("StateError: audit store unavailable"));
            EXPECT_EQ(db.count(QString::fromUtf8(write.unchanged)), 1);
            EXPECT_EQ(db.eventCount(), eventsBefore);
        }
    }
}

TEST_F(AuditedClientRepositoryTest, StoreRefusalsPassUnchangedAndRecordNothing)
{
    const qint64 clientId = createNorte();
    const qint64 eventsBefore = db.eventCount();
    ClientFields blank = norte();
    blank.businessName = QStringLiteral("   ");
    // Clears the CUIT so that the blank name is the only reason left to refuse this client. The
    // duplicate below keeps it on purpose, under a different name.
    blank.cuit.reset();
    ClientFields duplicate = norte();
    duplicate.businessName = QStringLiteral("Otro");
    ClientFields missing = norte();
    // Only one client exists, so 999 matches no row. Its CUIT is cleared so that the refusal is
    // about the id and not about the CUIT.
    missing.id = 999;
    missing.cuit.reset();

    EXPECT_EQ(thrownText([&] { runTask(repo.createClient(db.database, Client(blank))); }),
              QStringLiteral("InvalidBusinessNameException(business name is required)"));
    EXPECT_EQ(thrownText([&] { runTask(repo.createClient(db.database, Client(duplicate))); }),
              QStringLiteral("CuitAlreadyExistsException(cuit=20-12345678-6)"));
    EXPECT_EQ(thrownText([&] { runTask(repo.updateClient(db.database, Client(missing))); }),
              QStringLiteral("ClientNotFoundException(id=999)"));
    EXPECT_EQ(thrownText([&] { runTask(repo.setParentId(db.database, 999, clientId)); }),
              QStringLiteral("ClientNotFoundException(id=999)"));
    EXPECT_EQ(thrownText([&] { runTask(repo.endAssignment(db.database, 999, day("2025-03-31"))); }),
              QStringLiteral("AssignmentNotFoundException(id=999)"));
    ServiceAssignmentFields zero = honorarios(clientId).fields();
    // Zero is the boundary: an override may be absent, but when given it must be greater than
    // zero.
    zero.overrideAmount = Money(0);
    EXPECT_EQ(thrownText([&] { runTask(repo.createAssignment(db.database, ServiceAssignment(zero))); }),
              QStringLiteral("InvalidOverrideAmountException(override must be positive)"));

    EXPECT_EQ(db.eventCount(), eventsBefore);
    // The one client left is the one made at the start, so neither refused creation left a row
    // behind.
    EXPECT_EQ(db.count(QStringLiteral("SELECT COUNT(*) FROM clients")), 1);
}

// A plain function rather than a coroutine lambda: its arguments are copied into the coroutine
// frame, while a lambda's captures live in the lambda object and would dangle if that object went
// away before the task ended. The repository pointer refers to the fixture, which outlives the
// task.
QCoro::Task<void> createThenFail(AuditedClientRepository* repo, db::Executor& tx, Client client, bool fail)
{
    // The write runs on tx, so it joins the caller's transaction. An error thrown after it has
    // succeeded must still take back both the client row and its event.
    auto create = repo->createClient(tx, std::move(client));
    co_await std::move(create);
    if (fail)
        throw StateError(QStringLiteral("later step failed"));
}

TEST_F(AuditedClientRepositoryTest, InsideACallersTransactionTheWriteAndItsEventShareItsFate)
{
    for (const bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "caller fails" : "caller commits");
        ClientFields fields = norte();
        // The client committed in the first round stays in the table, so a shared CUIT would stop
        // the second round before it reached the failing step.
        fields.cuit.reset();
        fields.businessName = fail ? QStringLiteral("Revertido") : QStringLiteral("Confirmado");
        auto body = [this, fields, fail](db::Executor& tx) {
            return createThenFail(&repo, tx, Client(fields), fail);
        };
        if (fail)
            EXPECT_EQ(thrownText([&] { runTask(db::inTransaction(db.database, std::move(body))); }),
                      QStringLiteral("StateError: later step failed"));
        else
            runTask(db::inTransaction(db.database, std::move(body)));
        EXPECT_EQ(db.count(QStringLiteral("SELECT COUNT(*) FROM clients WHERE business_name = ?"), {fields.businessName}),
                  fail ? 0 : 1);
        // The creation event's text ends with the client's name, as in "Cliente dado de alta:
        // Confirmado", so a pattern of % plus the name finds it. Row and event must both be there
        // or both be gone.
        EXPECT_EQ(db.count(QStringLiteral("SELECT COUNT(*) FROM change_events WHERE human_description LIKE ?"),
                           {QStringLiteral("%") + fields.businessName}),
                  fail ? 0 : 1);
    }
}

} // namespace
