/*
 * Checks the two ways local templates take over the provider's state. The full sync lists the
 * provider's templates, matches them with local rows by provider id or by name and language, adds
 * the unknown ones and drops rows without an id. The pending sync asks only about pending
 * templates, one request for each versioned name, and writes a row only when its status has moved
 * on. Each test puts local rows, fills the fake provider, runs a sync and compares the counts in
 * SyncResult with the rows and events. Rows must be put before the sync runs, and the clock is
 * moved first where times are checked.
 */
#include "template_test_support.h"

#include "whatsapp/application/template_sync_service.h"
#include "whatsapp/domain/meta_api_errors.h"

using namespace tallyra;
using test::LoopbackHttpServer;
using test::runTask;

namespace {


// Both syncs run to their end inside the call, so rows can be read straight after it and errors
// are thrown to the test.
struct SyncRig : test::TemplatesRig {
    std::shared_ptr<TemplateSyncService> sync = module->templateSync();

    SyncResult full() { return runTask(sync->syncFromMeta(test::kWabaId)); }
    SyncResult pending() { return runTask(sync->syncPendingFromMeta(test::kWabaId)); }
    QList<MessageTemplate> all() { return runTask(store->listTemplates(db)); }
};

// Sets what a sync matches on. metaName stays unset, so a test that needs a stored one must add it
// itself.
MessageTemplate::Fields local(const QString& id, const QString& name, TemplateStatus status,
                              std::optional<QString> metaId = std::nullopt, qint64 version = 1)
{
    MessageTemplate::Fields f = test::templateFields(id, name, std::move(status));
    f.metaId = std::move(metaId);
    f.version = version;
    return f;
}

TEST(TemplateSyncTest, TheFullSyncTakesTheProvidersStateWithoutTouchingLocalTexts)
{
    SyncRig rig;
    // Has no provider id, so it can be matched only by name and language; t-y below is matched by
    // its id.
    rig.put(local(QStringLiteral("t-x"), QStringLiteral("x"), TemplateStatus::pending()));
    rig.put(local(QStringLiteral("t-y"), QStringLiteral("y"), TemplateStatus::approved(), QStringLiteral("HSM-Y")));
    rig.put(local(QStringLiteral("t-z"), QStringLiteral("z"), TemplateStatus::paused(), QStringLiteral("HSM-Z")));
    rig.put(local(QString(), QStringLiteral("huerfano"), TemplateStatus::draft()));
    rig.provider.add("x_v1", "PENDING", "es_AR", "HSM-X1");
    rig.provider.add("x_v2", "APPROVED", "es_AR", "HSM-X2");
    // The same name in another language is a template of its own, so this must become a new row
    // and leave t-x alone.
    rig.provider.add("x_v1", "REJECTED", "en_US", "HSM-XEN");
    rig.provider.add("y_v1", "APPROVED", "es_AR", "HSM-Y");
    rig.provider.add("nuevo_v3", "REJECTED", "es_AR", "HSM-N");
    // add() takes no rejection reason, so it is set in a second step.
    rig.provider.setStatus("nuevo_v3", "REJECTED", "INVALID_FORMAT");
    // Gives the sync a time of its own, to be told from the creation time of the rows.
    rig.clock->advanceSeconds(3600);
    const QDateTime now = rig.clock->nowUtc();

    // Added are x in en_US and nuevo; updated is t-x, which went from pending to approved. t-y is
    // matched but brings no change, so it does not count.
    EXPECT_EQ(rig.full().toString(), QStringLiteral("SyncResult(added: 2, updated: 1, external: 0)"));

    // Only the newest version of a name and language counts; the local texts stay.
    const MessageTemplate x = *rig.stored(QStringLiteral("t-x"));
    EXPECT_EQ(x.status(), TemplateStatus::approved());
    EXPECT_EQ(x.version(), 2);
    EXPECT_EQ(x.metaName(), QStringLiteral("x_v2"));
    EXPECT_EQ(x.metaId(), QStringLiteral("HSM-X2"));
    EXPECT_EQ(x.bodyText(), QStringLiteral("Hola {{1}}, tu saldo es {{2}}."));
    EXPECT_EQ(x.createdAt(), test::kTemplateCreated);
    EXPECT_EQ(x.lastSyncedAt(), now);
    // Unchanged, yet rewritten: new times and one more "updated" event, not counted.
    const MessageTemplate y = *rig.stored(QStringLiteral("t-y"));
    EXPECT_EQ(y.updatedAt(), now);
    EXPECT_EQ(y.lastSyncedAt(), now);
    EXPECT_EQ(rig.eventCount(QStringLiteral("t-y"), QStringLiteral("updated")), 1);
    // Not listed by the provider: left as it was.
    EXPECT_EQ(rig.stored(QStringLiteral("t-z"))->status(), TemplateStatus::paused());
    EXPECT_FALSE(rig.stored(QStringLiteral("t-z"))->lastSyncedAt());
    // The row without an id is gone, with its event under the empty id's entity.
    EXPECT_FALSE(rig.stored(QString()));
    EXPECT_EQ(rig.eventCount(QString(), QStringLiteral("deleted")), 1);

    QList<MessageTemplate> created;
    // Local test ids begin with "t-" and generated ones do not, which singles out the rows the
    // sync added.
    for (const MessageTemplate& t : rig.all()) {
        if (!t.id().startsWith(QStringLiteral("t-")))
            created.append(t);
    }
    ASSERT_EQ(created.size(), 2);
    // Picks by language, so the test does not depend on the order of the listing.
    const MessageTemplate& english = created[0].language() == QStringLiteral("en_US") ? created[0] : created[1];
    const MessageTemplate& fresh = created[0].language() == QStringLiteral("en_US") ? created[1] : created[0];
    EXPECT_EQ(english.name(), QStringLiteral("x"));
    EXPECT_TRUE(english.status().isRejected());
    EXPECT_EQ(fresh.name(), QStringLiteral("nuevo"));
    // The version is read from the provider's name: nuevo_v3 becomes the name nuevo and version 3.
    EXPECT_EQ(fresh.version(), 3);
    EXPECT_EQ(fresh.metaId(), QStringLiteral("HSM-N"));
    EXPECT_EQ(fresh.rejectionReason(), QStringLiteral("INVALID_FORMAT"));
    EXPECT_EQ(fresh.status().reason(), QStringLiteral("INVALID_FORMAT"));
    EXPECT_EQ(fresh.createdAt(), now);
    EXPECT_EQ(fresh.lastSyncedAt(), now);
    // The length of a UUID written without braces.
    EXPECT_EQ(fresh.id().size(), 36);

    // A second run finds everything by provider id.
    EXPECT_EQ(rig.full(), (SyncResult{0, 0, 0}));
    // t-x, t-y, t-z and the two added rows; the row without an id is gone and nothing was added
    // twice.
    EXPECT_EQ(rig.all().size(), 5);
}

TEST(TemplateSyncTest, AProviderIdAloneCountsAsAnUpdateAndAFailureChangesNothing)
{
    SyncRig rig;
    rig.put(local(QStringLiteral("t-x"), QStringLiteral("x"), TemplateStatus::pending()));
    rig.provider.add("x_v1", "PENDING", "es_AR", "HSM-1");
    // The status is pending on both sides, so the newly learned provider id alone makes the 1.
    EXPECT_EQ(rig.full(), (SyncResult{0, 1, 0}));
    EXPECT_EQ(rig.stored(QStringLiteral("t-x"))->metaId(), QStringLiteral("HSM-1"));

    // Put only now, because the successful sync above would have deleted it.
    rig.put(local(QString(), QStringLiteral("huerfano"), TemplateStatus::draft()));
    rig.provider.setStatus("x_v1", "APPROVED");
    // Takes the place of the provider's own answer, so neither the approval set above nor the
    // clean-up of the row without an id may happen.
    rig.server.script({LoopbackHttpServer::answer(403, R"({"error":{"code":200}})")});
    EXPECT_THROW(rig.full(), MissingPermissionError);
    EXPECT_EQ(rig.stored(QStringLiteral("t-x"))->status(), TemplateStatus::pending());
    EXPECT_TRUE(rig.stored(QString())) << "nothing local changes before the provider answered";
}

TEST(TemplateSyncTest, ThePendingSyncAsksForTheExactVersionedTemplate)
{
    SyncRig rig;
    EXPECT_EQ(rig.pending(), (SyncResult{0, 0, 0}));
    EXPECT_TRUE(rig.server.requests().isEmpty()) << "nothing pending, nothing asked";

    // Resubmitted as x_v2: the provider still lists the approved x_v1 and an unrelated x_v20.
    MessageTemplate::Fields x = local(QStringLiteral("t-x"), QStringLiteral("x"), TemplateStatus::pending(),
                                      QStringLiteral("HSM-2"), 2);
    // The stored provider name is what gets asked for, here x_v2.
    x.metaName = QStringLiteral("x_v2");
    rig.put(x);
    // Near misses for x_v2: a longer name that starts the same, an older version, and the same
    // name in another language. None of them may decide the status of t-x.
    rig.provider.add("x_v20", "APPROVED", "es_AR", "HSM-20");
    rig.provider.add("x_v1", "APPROVED", "es_AR", "HSM-1");
    rig.provider.add("x_v2", "APPROVED", "en_US", "HSM-2EN");
    rig.provider.add("x_v2", "REJECTED", "es_AR", "HSM-2");
    rig.provider.setStatus("x_v2", "REJECTED", "TAG_CONTENT");
    // Without a stored metaName the versioned name comes from name and version.
    rig.put(local(QStringLiteral("t-w"), QStringLiteral("w"), TemplateStatus::pending(), std::nullopt, 3));
    // Name w and version 3 give w_v3. The approved bare w beside it must not be taken for it.
    rig.provider.add("w_v3", "PENDING", "es_AR", "HSM-W3");
    rig.provider.add("w", "APPROVED", "es_AR", "HSM-W");
    // Not pending: never asked about.
    rig.put(local(QStringLiteral("t-a"), QStringLiteral("a"), TemplateStatus::approved()));
    rig.clock->advanceSeconds(120);

    // Two templates are asked about, but only t-x has changed, from pending to rejected; t-w is
    // still pending.
    EXPECT_EQ(rig.pending(), (SyncResult{0, 1, 0}));
    QStringList asked;
    for (const test::ReceivedRequest& request : rig.server.requests())
        asked << test::TemplatesRig::queryOf(request, QStringLiteral("name"));
    // Sorted because the order of the requests is not part of the rule.
    asked.sort();
    EXPECT_EQ(asked, (QStringList{QStringLiteral("w_v3"), QStringLiteral("x_v2")}));

    const MessageTemplate rejected = *rig.stored(QStringLiteral("t-x"));
    EXPECT_EQ(rejected.status().reason(), QStringLiteral("TAG_CONTENT"));
    EXPECT_EQ(rejected.rejectionReason(), QStringLiteral("TAG_CONTENT"));
    EXPECT_EQ(rejected.version(), 2);
    EXPECT_EQ(rejected.metaId(), QStringLiteral("HSM-2"));
    EXPECT_EQ(rejected.lastSyncedAt(), rig.clock->nowUtc());
    const MessageTemplate still = *rig.stored(QStringLiteral("t-w"));
    EXPECT_EQ(still.status(), TemplateStatus::pending());
    EXPECT_FALSE(still.lastSyncedAt()) << "a template still pending is not written";
    EXPECT_EQ(rig.eventCount(QStringLiteral("t-w"), QStringLiteral("updated")), 0);

    // A failed request skips only its template; the approval then arrives.
    rig.provider.setStatus("w_v3", "APPROVED");
    // b is approved at the provider but its request fails, so it has to stay pending. t-x is
    // rejected by now and no longer asked about, which leaves t-w as the single update.
    rig.put(local(QStringLiteral("t-b"), QStringLiteral("b"), TemplateStatus::pending()));
    rig.provider.unreachableNames = {"b_v1"};
    rig.provider.add("b_v1", "APPROVED");
    EXPECT_EQ(rig.pending(), (SyncResult{0, 1, 0}));
    EXPECT_EQ(rig.stored(QStringLiteral("t-b"))->status(), TemplateStatus::pending());
    EXPECT_EQ(rig.stored(QStringLiteral("t-w"))->status(), TemplateStatus::approved());
    // Never stored before; the sync fills in the provider's name and id along with the status.
    EXPECT_EQ(rig.stored(QStringLiteral("t-w"))->metaName(), QStringLiteral("w_v3"));
    EXPECT_EQ(rig.stored(QStringLiteral("t-w"))->metaId(), QStringLiteral("HSM-W3"));
}

} // namespace
