/*
 * Runs the template repository against the rig's database and checks the stored row, the template
 * read back and the audit events together. Each repository call takes the database or an open
 * transaction as its first argument, so the caller decides what the write belongs to. The row is
 * written first and its event recorded afterwards, and several tests pin what remains when one of
 * the two steps fails. The last tests cover the module's cached template list, which shows a
 * change only after being invalidated, and the integer ids under which events are filed.
 */
#include "whatsapp_test_support.h"

#include "audit/domain/audit_service_port.h"
#include "shared/application/cached_future.h"
#include "whatsapp/application/template_repository.h"
#include "whatsapp/infrastructure/sqlite_template_repository.h"
#include "whatsapp/whatsapp_module_internals.h"

#include <nlohmann/json.hpp>

using namespace tallyra;
using test::runTask;

namespace {

// The 250 milliseconds are there on purpose: a store that kept whole seconds would fail the
// comparisons.
const QDateTime kCreated(QDate(2026, 3, 1), QTime(9, 15, 30, 250), Qt::UTC);

// Leaves provider id, header, footer and buttons unset. The update time is a minute after the
// creation time, so mixing up the two columns would show.
MessageTemplate makeTemplate(const QString& id, const QString& name, TemplateStatus status = TemplateStatus::draft())
{
    MessageTemplate::Fields f;
    f.id = id;
    f.name = name;
    f.language = QStringLiteral("es_AR");
    f.bodyText = QStringLiteral("Hola {{1}}, su saldo es {{2}}.");
    f.status = std::move(status);
    f.createdAt = kCreated;
    f.updatedAt = kCreated.addSecs(60);
    return MessageTemplate(std::move(f));
}

// An audit trail that refuses every event, to show the write stays done.
class RefusingAudit final : public AuditServicePort {
public:
    int attempts = 0;
    // Both ways of recording end in refuse(), so the test does not depend on which one the
    // repository uses.
    QCoro::Task<qint64> recordEvent(RecordEventRequest) override { return refuse(); }
    QCoro::Task<qint64> recordEventOn(db::Executor&, RecordEventRequest) override { return refuse(); }
    QCoro::Task<std::vector<ChangeEvent>> listAll(ChangeEventFilter) override { co_return {}; }
    QCoro::Task<std::vector<ChangeEvent>> listForEntity(ChangeEventEntityType, qint64) override { co_return {}; }

private:
    QCoro::Task<qint64> refuse()
    {
        // Counted before the throw, so a refused attempt is still visible.
        ++attempts;
        throw StateError(QStringLiteral("registro de auditoría no disponible"));
        // Never reached, but it makes this function a coroutine. Without it the exception would
        // leave the call itself instead of being held in the task until that is awaited.
        co_return 0;
    }
};

// The store is taken from the module, which the base class has already built when this member is
// initialised.
struct TemplateStoreRig : test::WhatsAppRig {
    std::shared_ptr<TemplateRepository> store = internals(*module).templateRepository();

    // The audit trail files events under integers, so the text id has to go through the same hash
    // the repository uses.
    std::vector<ChangeEvent> events(const QString& templateId)
    {
        return runTask(
            audit.service()->listForEntity(ChangeEventEntityType::whatsappTemplate, templateAuditEntityId(templateId)));
    }
    // Counts the whole table, so an event filed under some other entity would be noticed as well.
    qint64 eventCount()
    {
        return std::get<qint64>(query(QStringLiteral("SELECT COUNT(*) FROM change_events")).scalar());
    }
};

// Looks at the raw columns before reading through the repository. A mistake made the same way in
// writing and reading would pass a pure round trip.
TEST(TemplateStoreTest, EveryFieldRoundTripsThroughTheRow)
{
    TemplateStoreRig rig;
    MessageTemplate::Fields f = makeTemplate(QStringLiteral("t-1"), QStringLiteral("recordatorio_pago")).fields();
    f.metaId = QStringLiteral("1234567890");
    f.category = TemplateCategory::marketing;
    f.headerText = QStringLiteral("Aviso {{1}}");
    f.footer = QStringLiteral("Estudio Pérez");
    f.buttons = {TemplateButton(QStringLiteral("URL"), QStringLiteral("Ver"), QStringLiteral("https://e.com"))};
    f.status = TemplateStatus::pending();
    f.lastSyncedAt = kCreated.addDays(1);
    f.version = 4;
    f.metaName = QStringLiteral("recordatorio_pago_v4");
    // The fields are copied in, so f stays intact for the comparisons below.
    runTask(rig.store->createTemplate(rig.db, MessageTemplate(f)));

    // The stored forms differ by column: the category is upper case, the status lower case, and
    // times are milliseconds since the epoch. The header type "TEXT" is not set above; it follows
    // from there being a header text. A reason that does not apply is NULL, which arrives as
    // monostate.
    const db::QueryResult raw = rig.query(QStringLiteral(
        "SELECT category, header_type, buttons_json, status, rejection_reason, created_at, last_synced_at "
        "FROM whatsapp_templates"));
    ASSERT_EQ(raw.rows.size(), 1u);
    EXPECT_EQ(std::get<QString>(raw.rows[0][0]), QStringLiteral("MARKETING"));
    EXPECT_EQ(std::get<QString>(raw.rows[0][1]), QStringLiteral("TEXT"));
    EXPECT_EQ(std::get<QString>(raw.rows[0][2]),
              QStringLiteral(R"([{"type":"URL","text":"Ver","url":"https://e.com"}])"));
    EXPECT_EQ(std::get<QString>(raw.rows[0][3]), QStringLiteral("pending"));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(raw.rows[0][4]));
    EXPECT_EQ(std::get<qint64>(raw.rows[0][5]), kCreated.toMSecsSinceEpoch());
    EXPECT_EQ(std::get<qint64>(raw.rows[0][6]), kCreated.addDays(1).toMSecsSinceEpoch());

    const std::optional<MessageTemplate> read = runTask(rig.store->findTemplateById(rig.db, QStringLiteral("t-1")));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->metaId(), f.metaId);
    EXPECT_EQ(read->name(), f.name);
    EXPECT_EQ(read->category(), TemplateCategory::marketing);
    EXPECT_EQ(read->bodyText(), f.bodyText);
    EXPECT_EQ(read->headerText(), f.headerText);
    EXPECT_EQ(read->footer(), f.footer);
    ASSERT_EQ(read->buttons().size(), 1);
    EXPECT_EQ(read->buttons()[0].url(), QStringLiteral("https://e.com"));
    EXPECT_EQ(read->status(), TemplateStatus::pending());
    EXPECT_EQ(read->lastSyncedAt(), f.lastSyncedAt);
    EXPECT_EQ(read->createdAt(), kCreated);
    // QDateTime equality compares instants, so a value read back in local time would pass the
    // check above. This one makes sure it is UTC.
    EXPECT_EQ(read->createdAt().timeSpec(), Qt::UTC);
    EXPECT_EQ(read->updatedAt(), f.updatedAt);
    EXPECT_EQ(read->version(), 4);
    EXPECT_EQ(read->metaName(), f.metaName);

    // A lookup by name needs the language to match too; the same name under "en_US" finds nothing.
    EXPECT_TRUE(
        runTask(rig.store->findTemplateByName(rig.db, QStringLiteral("recordatorio_pago"), QStringLiteral("es_AR"))));
    EXPECT_FALSE(
        runTask(rig.store->findTemplateByName(rig.db, QStringLiteral("recordatorio_pago"), QStringLiteral("en_US"))));
    EXPECT_FALSE(runTask(rig.store->findTemplateById(rig.db, QStringLiteral("otro"))));
}

// The reason column follows the status, not the template's own rejectionReason. A rejected
// template stores its reason even when that is empty, and an approved one stores NULL.
TEST(TemplateStoreTest, RejectionReasonsAndEmptyButtons)
{
    TemplateStoreRig rig;
    runTask(rig.store->createTemplate(
        rig.db, makeTemplate(QStringLiteral("r"), QStringLiteral("rechazada"), TemplateStatus::rejected(QString()))));
    MessageTemplate::Fields approved =
        makeTemplate(QStringLiteral("a"), QStringLiteral("aprobada"), TemplateStatus::approved()).fields();
    // A reason left over from earlier, which the write must drop because the status is approved.
    approved.rejectionReason = QStringLiteral("vieja razón");
    runTask(rig.store->createTemplate(rig.db, MessageTemplate(approved)));

    const db::QueryResult raw =
        rig.query(QStringLiteral("SELECT id, rejection_reason, buttons_json, header_type FROM whatsapp_templates "
                                 "ORDER BY id"));
    ASSERT_EQ(raw.rows.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(raw.rows[0][1])); // "a": approved keeps no reason
    EXPECT_EQ(std::get<QString>(raw.rows[1][1]), QString());             // "r": the empty reason
    // Having no buttons is stored as NULL, not as an empty JSON array, and having no header leaves
    // the header type NULL.
    for (const auto& row : raw.rows) {
        EXPECT_TRUE(std::holds_alternative<std::monostate>(row[2]));
        EXPECT_TRUE(std::holds_alternative<std::monostate>(row[3]));
    }

    const std::optional<MessageTemplate> rejected = runTask(rig.store->findTemplateById(rig.db, QStringLiteral("r")));
    ASSERT_TRUE(rejected);
    EXPECT_TRUE(rejected->status().isRejected());
    EXPECT_EQ(rejected->status().reason(), QString());
    // The empty reason comes back as present but empty, unlike the approved template below, where
    // it is unset.
    EXPECT_EQ(rejected->rejectionReason(), QString());
    EXPECT_TRUE(rejected->buttons().isEmpty());
    const std::optional<MessageTemplate> readApproved =
        runTask(rig.store->findTemplateById(rig.db, QStringLiteral("a")));
    ASSERT_TRUE(readApproved);
    EXPECT_FALSE(readApproved->rejectionReason());
}

// Events may name a template but must not carry its texts. Comparing the whole JSON proves it:
// neither the body nor the footer "pie secreto" may appear. The metaId key shows up only once the
// template has one, so it is missing from the first event and present in the second.
TEST(TemplateStoreTest, WritesRecordTheirEventsWithMetadataOnly)
{
    TemplateStoreRig rig;
    MessageTemplate::Fields f = makeTemplate(QStringLiteral("t-9"), QStringLiteral("saludo")).fields();
    f.footer = QStringLiteral("pie secreto");
    runTask(rig.store->createTemplate(rig.db, MessageTemplate(f)));
    const MessageTemplate synced =
        MessageTemplate(f).copyWith({.metaId = QStringLiteral("55"), .status = TemplateStatus::approved()});
    runTask(rig.store->updateTemplate(rig.db, synced));
    runTask(rig.store->deleteTemplate(rig.db, QStringLiteral("t-9")));

    EXPECT_TRUE(runTask(rig.store->listTemplates(rig.db)).isEmpty());
    // The events outlive the row, which has been deleted by now.
    std::vector<ChangeEvent> events = rig.events(QStringLiteral("t-9"));
    ASSERT_EQ(events.size(), 3u);
    // Sorting by event id puts the events in the order of the three writes, whatever order the
    // query returned.
    std::sort(events.begin(), events.end(), [](const ChangeEvent& a, const ChangeEvent& b) { return a.id() < b.id(); });
    EXPECT_EQ(events[0].eventType(), ChangeEventType::created);
    EXPECT_EQ(events[0].humanDescription(), QStringLiteral("Template creado: saludo (es_AR)"));
    ASSERT_TRUE(events[0].after());
    EXPECT_EQ(events[0].after()->json().dump(),
              R"({"id":"t-9","name":"saludo","language":"es_AR","category":"utility","status":"draft"})");
    EXPECT_FALSE(events[0].before());
    EXPECT_EQ(events[0].actor(), QStringLiteral("system"));

    EXPECT_EQ(events[1].eventType(), ChangeEventType::updated);
    EXPECT_EQ(events[1].humanDescription(), QStringLiteral("Template actualizado: saludo (es_AR)"));
    EXPECT_EQ(events[1].after()->json().dump(),
              R"({"id":"t-9","metaId":"55","name":"saludo","language":"es_AR","category":"utility",)"
              R"("status":"approved"})");

    EXPECT_EQ(events[2].eventType(), ChangeEventType::deleted);
    // A delete is given only the id, so its description has no name or language and there is no
    // state before or after.
    EXPECT_EQ(events[2].humanDescription(), QStringLiteral("Template eliminado (id=t-9)"));
    EXPECT_FALSE(events[2].before() || events[2].after());
    for (const ChangeEvent& event : events)
        EXPECT_EQ(event.entityType(), ChangeEventEntityType::whatsappTemplate);
}

TEST(TemplateStoreTest, MissingRowsAreNoErrorButStillAudited)
{
    TemplateStoreRig rig;
    const MessageTemplate ghost = makeTemplate(QStringLiteral("nadie"), QStringLiteral("fantasma"));
    // An update that matches no row does not insert one; it hands back the template it was given.
    const MessageTemplate returned = runTask(rig.store->updateTemplate(rig.db, ghost));
    EXPECT_EQ(returned.id(), ghost.id());
    runTask(rig.store->deleteTemplate(rig.db, QStringLiteral("nadie")));
    EXPECT_TRUE(runTask(rig.store->listTemplates(rig.db)).isEmpty());
    const std::vector<ChangeEvent> events = rig.events(QStringLiteral("nadie"));
    // One event for the update and one for the delete, although neither touched a row. An event
    // therefore does not prove that something changed.
    ASSERT_EQ(events.size(), 2u);
}

TEST(TemplateStoreTest, ConstraintFailuresPassThroughAndRecordNothing)
{
    TemplateStoreRig rig;
    runTask(rig.store->createTemplate(rig.db, makeTemplate(QStringLiteral("t-1"), QStringLiteral("saludo"))));
    // Taken after the first create, so that its event is part of the baseline.
    const qint64 before = rig.eventCount();
    // Same name and language under another id, then the same id under another name.
    for (const MessageTemplate& clash : {makeTemplate(QStringLiteral("t-2"), QStringLiteral("saludo")),
                                         makeTemplate(QStringLiteral("t-1"), QStringLiteral("otro"))})
        EXPECT_ANY_THROW(runTask(rig.store->createTemplate(rig.db, clash)));
    // The event follows a successful insert, so a clash leaves no trace in the audit trail.
    EXPECT_EQ(rig.eventCount(), before);
    EXPECT_EQ(runTask(rig.store->listTemplates(rig.db)).size(), 1);
}

TEST(TemplateStoreTest, AFailedAuditLeavesTheWriteDone)
{
    TemplateStoreRig rig;
    auto refusing = std::make_shared<RefusingAudit>();
    // Put together by hand instead of taken from the rig, because the audit service has to be
    // swapped for the refusing one.
    AuditedTemplateRepository store(std::make_shared<SqliteTemplateRepository>(), refusing);
    // There is no surrounding transaction, so the row is already stored when the audit refuses.
    // The caller gets an error for a write that took effect, and repeating the create would clash
    // with the existing id.
    EXPECT_THROW(runTask(store.createTemplate(rig.db, makeTemplate(QStringLiteral("t-1"), QStringLiteral("saludo")))),
                 StateError);
    EXPECT_EQ(refusing->attempts, 1);
    EXPECT_TRUE(runTask(store.findTemplateById(rig.db, QStringLiteral("t-1"))));
}

TEST(TemplateStoreTest, WritesJoinTheCallersTransaction)
{
    TemplateStoreRig rig;
    std::shared_ptr<TemplateRepository> store = rig.store;
    // The closure is a named local because the coroutine reads its captured store through it and
    // must not outlive it.
    auto body = [store](db::Executor& tx) -> QCoro::Task<void> {
        auto create = store->createTemplate(tx, makeTemplate(QStringLiteral("t-1"), QStringLiteral("saludo")));
        co_await std::move(create);
        // Thrown after the create has finished, so only a rollback can remove the row.
        throw StateError(QStringLiteral("abortado"));
    };
    EXPECT_THROW(runTask(rig.db.transaction<void>(body)), StateError);
    EXPECT_TRUE(runTask(store->listTemplates(rig.db)).isEmpty());
    // The event was written through the same transaction as the row, so both vanish together.
    EXPECT_EQ(rig.eventCount(), 0);
}

TEST(TemplateStoreTest, AnUnknownStatusFailsEveryReadThatMeetsIt)
{
    TemplateStoreRig rig;
    runTask(rig.store->createTemplate(rig.db, makeTemplate(QStringLiteral("t-1"), QStringLiteral("saludo"))));
    // Goes round the repository to plant a code it does not know. Stored codes are lower case and
    // matched exactly, so "APPROVED" is unknown even though "approved" is valid.
    rig.exec(QStringLiteral("UPDATE whatsapp_templates SET status = 'APPROVED'"));
    try {
        // One such row fails the whole list; it is not skipped.
        runTask(rig.store->listTemplates(rig.db));
        ADD_FAILURE() << "read an unknown status";
    } catch (const StateError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Unknown template status code: APPROVED"));
    }
    EXPECT_THROW(runTask(rig.store->findTemplateById(rig.db, QStringLiteral("t-1"))), StateError);
}

TEST(TemplateStoreTest, TheCatalogueListSkipsRowsWithoutIdAndCachesUntilInvalidated)
{
    TemplateStoreRig rig;
    runTask(rig.store->createTemplate(
        rig.db, makeTemplate(QStringLiteral("t-1"), QStringLiteral("uno"), TemplateStatus::approved())));
    // The store accepts an empty id, and its own list returns the row. Only the module's list
    // leaves it out, hence 3 here and 2 ids below.
    runTask(rig.store->createTemplate(rig.db,
                                      makeTemplate(QString(), QStringLiteral("sin_id"), TemplateStatus::approved())));
    runTask(rig.store->createTemplate(rig.db, makeTemplate(QStringLiteral("t-3"), QStringLiteral("tres"))));
    EXPECT_EQ(runTask(rig.store->listTemplates(rig.db)).size(), 3);

    const QList<MessageTemplate> listed = runTask(rig.module->templatesList().get());
    QStringList ids;
    for (const MessageTemplate& t : listed)
        ids.append(t.id());
    EXPECT_EQ(ids, (QStringList{QStringLiteral("t-1"), QStringLiteral("t-3")}));
    // "t-3" was created as a draft, so the filter leaves "t-1" alone.
    const QList<MessageTemplate> approved = approvedTemplates(listed);
    ASSERT_EQ(approved.size(), 1);
    EXPECT_EQ(approved[0].id(), QStringLiteral("t-1"));

    // Writing through the repository does not refresh the cached list. Code that changes templates
    // has to call invalidate() before others can see the change.
    runTask(rig.store->deleteTemplate(rig.db, QStringLiteral("t-3")));
    EXPECT_EQ(runTask(rig.module->templatesList().get()).size(), 2); // held until invalidated
    rig.module->templatesList().invalidate();
    EXPECT_EQ(runTask(rig.module->templatesList().get()).size(), 1);
}

// The exact values are pinned because events are looked up by this number: with a different hash,
// events already stored would no longer be found under their template.
TEST(TemplateStoreTest, AuditEntityIdsAreStableThirtyOneBitHashes)
{
    EXPECT_EQ(templateAuditEntityId(QStringLiteral("abc")), 440920331);
    EXPECT_EQ(templateAuditEntityId(QString()), 18652613);
    // This id's hash has only its top bit set: masked it would be 0, which is no entity id.
    EXPECT_EQ(templateAuditEntityId(QStringLiteral("gXB") + QChar(0x20A8)), 1);
    const QString id = QStringLiteral("3f2a9c1e-5b7d-4e8f-9a0b-1c2d3e4f5a6b");
    EXPECT_EQ(templateAuditEntityId(id), templateAuditEntityId(QString(id)));
    // Accented letters and a character outside the basic plane must also stay between 1 and
    // 2147483647, the largest 31-bit value.
    for (const QString& sample : {id, QStringLiteral("ñandú"), QStringLiteral("😀")}) {
        const qint64 value = templateAuditEntityId(sample);
        EXPECT_GE(value, 1);
        EXPECT_LE(value, 2147483647);
    }
}

} // namespace
