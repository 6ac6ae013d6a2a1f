/*
 * Exercises the decision whether a message template may be sent. The guard keeps each status it
 * has looked up for 300 seconds, then asks the provider for its template list; inside a caller's
 * transaction it reads through that handle and sends no request, so stale entries are renewed
 * beforehand with refreshStale. The gate tests work on the built-in templates, found by name and
 * language, and on registering those not stored yet. A hand-driven clock and a count of GET
 * requests show which source gave each answer, so stored and provider statuses are often made to
 * differ on purpose.
 */
#include "template_test_support.h"

#include "whatsapp/application/send_guard.h"
#include "whatsapp/application/whatsapp_template_gate.h"
#include "whatsapp/domain/canonical_template_spec.h"
#include "whatsapp/domain/meta_api_errors.h"

using namespace tallyra;
using test::LoopbackHttpServer;
using test::runTask;

namespace {

struct GuardRig : test::TemplatesRig {
    // The base rig is fully constructed before this initializer runs, so its module can already be
    // used here.
    std::shared_ptr<SendGuard> guard = module->sendGuard();

    // True when the check let the template through; a refusal must name the template.
    bool allowed(const QString& id)
    {
        // Only a refusal turns into false. Other errors, such as a rejected access token, pass
        // through, so tests that expect one call the guard directly.
        try {
            runTask(guard->check(id));
            return true;
        } catch (const TemplateNotApprovedError& error) {
            EXPECT_EQ(error.templateId(), id);
            return false;
        }
    }
    // A GET stands for one listing of the provider's templates; an unchanged count means the
    // answer came from the cache or the store.
    qsizetype lists() const { return requestsOf("GET").size(); }
};

// The value is a parameter and so lives in this coroutine's own frame. A plain lambda can return
// the task without having to outlive it.
QCoro::Task<std::optional<QString>> knownValue(QString value)
{
    co_return value;
}

// Leaving out the provider id makes a refresh match the template by name and language instead.
MessageTemplate::Fields linked(const QString& id, const QString& name, TemplateStatus status,
                               std::optional<QString> metaId = std::nullopt)
{
    MessageTemplate::Fields f = test::templateFields(id, name, std::move(status));
    f.metaId = std::move(metaId);
    return f;
}

TEST(SendGuardTest, AStatusIsRememberedForFiveMinutesAndThenAskedOfTheProvider)
{
    GuardRig rig;
    rig.put(linked(QStringLiteral("t-ok"), QStringLiteral("aviso"), TemplateStatus::approved(), QStringLiteral("HSM1")));
    // Paused here but approved in the store, so the verdict tells which of the two was consulted.
    rig.provider.add("aviso_v1", "PAUSED", "es_AR", "HSM1");

    EXPECT_TRUE(rig.allowed(QStringLiteral("t-ok")));
    rig.clock->advanceSeconds(299);
    // Not even the store is read within the lifetime: a vanished row still passes.
    rig.exec(QStringLiteral("DELETE FROM whatsapp_templates"));
    EXPECT_TRUE(rig.allowed(QStringLiteral("t-ok")));
    EXPECT_EQ(rig.lists(), 0);

    // The row goes back before the entry expires. A missing row is refused too, so without it the
    // refusal below would not prove that the provider's status was used.
    rig.put(linked(QStringLiteral("t-ok"), QStringLiteral("aviso"), TemplateStatus::approved(), QStringLiteral("HSM1")));
    // 299 + 1 = 300 seconds: an entry is fresh only while its age is below 300.
    rig.clock->advanceSeconds(1);
    EXPECT_FALSE(rig.allowed(QStringLiteral("t-ok"))) << "exactly 300 seconds is old: the provider paused it";
    EXPECT_EQ(rig.lists(), 1);
    EXPECT_EQ(rig.stored(QStringLiteral("t-ok"))->status(), TemplateStatus::approved()) << "only the cache changes";

    EXPECT_FALSE(rig.allowed(QStringLiteral("nadie")));
    EXPECT_EQ(TemplateNotApprovedError(QStringLiteral("nadie")).toString(),
              QStringLiteral("TemplateNotApprovedError: template nadie is not approved"));
}

TEST(SendGuardTest, ARefreshFollowsTheProviderOnlyWhenItCanAsk)
{
    GuardRig rig;
    // Pending here, approved at the provider, matched by name and language (no provider id yet).
    rig.put(linked(QStringLiteral("t-p"), QStringLiteral("pendiente"), TemplateStatus::pending()));
    // Same name, wrong language, and listed first: a match on the name alone would pick this
    // rejection over the approval that follows.
    rig.provider.add("pendiente_v1", "REJECTED", "en_US");
    rig.provider.add("pendiente_v1", "APPROVED", "es_AR");
    // Matched by provider id, which the provider no longer lists.
    rig.put(linked(QStringLiteral("t-gone"), QStringLiteral("ida"), TemplateStatus::approved(), QStringLiteral("HSM-X")));
    // Shares only its name with the stored template, whose provider id is another one, so this
    // status must not decide.
    rig.provider.add("ida_v1", "DISABLED");

    EXPECT_FALSE(rig.allowed(QStringLiteral("t-p"))) << "the first check decides on the stored status";
    EXPECT_TRUE(rig.allowed(QStringLiteral("t-gone")));

    // A stale entry without a stored business account id: the old status, no request.
    rig.exec(QStringLiteral("UPDATE whatsapp_settings SET waba_id = NULL"));
    // The update above went straight to the database, so the remembered credentials have to be
    // dropped before the change is seen.
    rig.module->credentials().invalidate();
    rig.clock->advanceSeconds(600);
    // The clock stands still from here to the failed refresh, which can reach the provider only if
    // this check left the entry stale instead of caching the old status anew.
    EXPECT_FALSE(rig.allowed(QStringLiteral("t-p")));
    EXPECT_EQ(rig.lists(), 0);

    // A failed refresh reaches the caller and leaves the entry to be tried again.
    rig.exec(QStringLiteral("UPDATE whatsapp_settings SET waba_id = 'WABA-77'"));
    rig.module->credentials().invalidate();
    rig.server.script({LoopbackHttpServer::answer(401, R"({"error":{"code":190}})")});
    EXPECT_THROW(runTask(rig.guard->check(QStringLiteral("t-p"))), InvalidAccessTokenError);

    // The same check now asks again and finds the approval for es_AR. It passes although the
    // stored row remains pending, because a refresh updates the cache alone.
    EXPECT_TRUE(rig.allowed(QStringLiteral("t-p")));
    EXPECT_EQ(rig.stored(QStringLiteral("t-p"))->status(), TemplateStatus::pending());
    // The old status is cached anew when nothing matches, so the next minutes cost no request.
    EXPECT_TRUE(rig.allowed(QStringLiteral("t-gone")));
    // Both entries were renewed at second 600 of this test and last until 900. The checks below
    // run at 899, so the count must stay at whatever it has reached.
    const qsizetype asked = rig.lists();
    rig.clock->advanceSeconds(299);
    EXPECT_TRUE(rig.allowed(QStringLiteral("t-gone")));
    EXPECT_TRUE(rig.allowed(QStringLiteral("t-p")));
    EXPECT_EQ(rig.lists(), asked);
}

TEST(SendGuardTest, InsideACallersTransactionTheGuardReadsThroughItsHandleAndNeverAsksTheProvider)
{
    GuardRig rig;
    rig.provider.add("en_curso_v1", "PAUSED", "es_AR", "HSM9");
    // Neither template is committed while the guard looks at them: a read on the database itself
    // would wait for the transaction below to end.
    auto body = [&rig](db::Executor& tx) -> QCoro::Task<QList<bool>> {
        QList<bool> verdicts;
        MessageTemplate::Fields approved = linked(QStringLiteral("t-tx"), QStringLiteral("en_curso"),
                                                  TemplateStatus::approved(), QStringLiteral("HSM9"));
        auto create = rig.store->createTemplate(tx, MessageTemplate(std::move(approved)));
        co_await std::move(create);
        MessageTemplate::Fields draft =
            linked(QStringLiteral("t-draft"), QStringLiteral("borrador"), TemplateStatus::draft());
        auto createDraft = rig.store->createTemplate(tx, MessageTemplate(std::move(draft)));
        co_await std::move(createDraft);
        // One id for each outcome: an approved row passes, a draft is refused for its status, and
        // an id without a row is refused as well.
        for (const QString& id : {QStringLiteral("t-tx"), QStringLiteral("t-draft"), QStringLiteral("t-none")}) {
            try {
                auto check = rig.guard->checkOn(tx, id);
                co_await std::move(check);
                verdicts.append(true);
            } catch (const TemplateNotApprovedError&) {
                verdicts.append(false);
            }
        }
        // A stale status decides as it is: no request while the transaction holds the database.
        rig.clock->advanceSeconds(300);
        // These readers supply the business account id and token without touching the database.
        // Even with everything needed for a request at hand, the guard must keep to the old
        // status.
        TemplateCredentialReaders known;
        known.wabaId = [] { return knownValue(test::kWabaId); };
        known.accessToken = [] { return knownValue(test::kAccessToken); };
        auto stale = rig.guard->checkOn(tx, QStringLiteral("t-tx"), known);
        // No catch is needed: a refusal would leave the transaction body as an exception and fail
        // the test.
        co_await std::move(stale);
        verdicts.append(true);
        co_return verdicts;
    };
    EXPECT_EQ(runTask(db::inTransaction(rig.db, body)), (QList<bool>{true, false, false, true}));
    EXPECT_EQ(rig.lists(), 0);

    // Renewed before the next transaction, with one list for every stale template named.
    runTask(rig.guard->refreshStale({QStringLiteral("t-tx"), QStringLiteral("t-draft"), QStringLiteral("t-tx")}));
    EXPECT_EQ(rig.lists(), 1);
    runTask(rig.guard->refreshStale({QStringLiteral("t-tx")}));
    EXPECT_EQ(rig.lists(), 1) << "fresh again: nothing to ask";
    // The row still says approved, but the refresh has put the provider's paused status in the
    // cache, and a fresh entry wins over the row even inside a transaction.
    auto again = [&rig](db::Executor& tx) -> QCoro::Task<bool> {
        try {
            auto check = rig.guard->checkOn(tx, QStringLiteral("t-tx"));
            co_await std::move(check);
            co_return true;
        } catch (const TemplateNotApprovedError&) {
            co_return false;
        }
    };
    EXPECT_FALSE(runTask(db::inTransaction(rig.db, again))) << "the provider paused it";
}

TEST(TemplateGateTest, TheGateWorksOnTheBuiltInTemplates)
{
    GuardRig rig;
    std::shared_ptr<WhatsAppTemplateGate> gate = rig.module->templateGate();

    try {
        runTask(gate->assertSendable(CanonicalTemplate::extractoCuenta));
        ADD_FAILURE() << "no refusal";
    } catch (const TemplateNotApprovedError& error) {
        // With no stored row there is no id to report, so the refusal carries the built-in name.
        // Once a row exists, as for t-rp below, it carries the row's id.
        EXPECT_EQ(error.templateId(), QStringLiteral("extracto_cuenta"));
    }
    const TemplateGateStatus none = runTask(gate->statusFor(CanonicalTemplate::extractoCuenta));
    EXPECT_FALSE(none.status || none.templateId || none.rejectionReason);

    MessageTemplate::Fields rejected =
        linked(QStringLiteral("t-rp"), QStringLiteral("recordatorio_pago"), TemplateStatus::rejected(QStringLiteral("TAG")));
    rejected.rejectionReason = QStringLiteral("TAG");
    rig.put(rejected);
    rig.put(linked(QStringLiteral("t-ec"), QStringLiteral("extracto_cuenta"), TemplateStatus::approved()));
    MessageTemplate::Fields otherLanguage =
        linked(QStringLiteral("t-en"), QStringLiteral("saludo_opt_out"), TemplateStatus::approved());
    // Approved and correctly named, yet in another language, so the lookup must treat this
    // built-in template as not stored.
    otherLanguage.language = QStringLiteral("en_US");
    rig.put(otherLanguage);

    const TemplateGateStatus status = runTask(gate->statusFor(CanonicalTemplate::recordatorioPago));
    EXPECT_EQ(status.templateId, QStringLiteral("t-rp"));
    EXPECT_EQ(status.rejectionReason, QStringLiteral("TAG"));
    EXPECT_EQ(status.status->kind(), TemplateStatus::Kind::rejected);
    // The approved one comes back as the provider knows it, for the send to name.
    EXPECT_EQ(runTask(gate->assertSendable(CanonicalTemplate::extractoCuenta)),
              (SendableTemplate{QStringLiteral("extracto_cuenta_v1"), QStringLiteral("es_AR")}));
    try {
        runTask(gate->assertSendable(CanonicalTemplate::recordatorioPago));
        ADD_FAILURE() << "no refusal";
    } catch (const TemplateNotApprovedError& error) {
        EXPECT_EQ(error.templateId(), QStringLiteral("t-rp"));
    }
    EXPECT_FALSE(runTask(gate->statusFor(CanonicalTemplate::saludoOptOut)).templateId) << "only es_AR counts";
    EXPECT_TRUE(rig.server.requests().isEmpty());
}

TEST(TemplateGateTest, RegistrationSubmitsOnlyTheBuiltInTemplatesNotStoredYet)
{
    using R = TemplateRegistrationResult;
    GuardRig rig;
    std::shared_ptr<WhatsAppTemplateGate> gate = rig.module->templateGate();
    const QList<CanonicalTemplateSpec>& specs = canonicalTemplateSpecs();
    // The result lists below are compared by position and the last spec is read by index, so both
    // the number and the order of the specs matter.
    ASSERT_EQ(specs.size(), 6);

    // Without a business account id every submission fails before any request.
    rig.exec(QStringLiteral("UPDATE whatsapp_settings SET waba_id = NULL"));
    rig.module->credentials().invalidate();
    // These failures must store nothing, or the next registration would report the templates as
    // already registered.
    EXPECT_EQ(runTask(gate->registerBaseTemplates(specs)), QList<R>(6, R::submissionFailed));
    EXPECT_TRUE(rig.server.requests().isEmpty());

    rig.exec(QStringLiteral("UPDATE whatsapp_settings SET waba_id = 'WABA-77'"));
    rig.module->credentials().invalidate();
    // Being stored is what counts, not the status: even a rejected template is not submitted
    // again.
    rig.put(linked(QStringLiteral("t-ec"), QStringLiteral("extracto_cuenta"), TemplateStatus::rejected()));
    // The third one fails at the provider; the others go on.
    rig.server.script({LoopbackHttpServer::answer(200, R"({"id":"A","status":"PENDING"})"),
                       LoopbackHttpServer::answer(500, R"({"error":{"code":2}})")});
    EXPECT_EQ(runTask(gate->registerBaseTemplates(specs)),
              (QList<R>{R::alreadyRegistered, R::submitted, R::submissionFailed, R::submitted, R::submitted,
                        R::submitted}));
    // The refused submission left no row behind, which is what lets the later run try it again.
    EXPECT_FALSE(runTask(gate->statusFor(CanonicalTemplate::recordatorioVencimiento)).templateId);

    const nlohmann::json* optin = rig.provider.find("bienvenida_optin_v1");
    ASSERT_NE(optin, nullptr);
    // The JSON library writes object keys in alphabetical order, so "buttons" comes before "type"
    // whatever order they were set in. Only the accepting button has a payload.
    EXPECT_EQ((*optin)["components"].back().dump(),
              R"({"buttons":[{"payload":"OPTIN_YES","text":"Sí, acepto","type":"QUICK_REPLY"},)"
              R"({"text":"No, gracias","type":"QUICK_REPLY"}],"type":"BUTTONS"})");
    // The id is created during registration, so the test gets it from the gate before loading the
    // row.
    const TemplateGateStatus stored = runTask(gate->statusFor(CanonicalTemplate::bienvenidaOptin));
    ASSERT_TRUE(stored.templateId);
    const MessageTemplate optinTemplate = *rig.stored(*stored.templateId);
    EXPECT_EQ(optinTemplate.bodyText(), specs[5].body);
    EXPECT_EQ(optinTemplate.category(), TemplateCategory::utility);
    EXPECT_EQ(optinTemplate.metaName(), QStringLiteral("bienvenida_optin_v1"));
    EXPECT_EQ(optinTemplate.status(), TemplateStatus::pending());

    // Running the registration again is harmless for the five stored templates: only the one that
    // failed is sent, which adds exactly one request.
    const qsizetype before = rig.server.requests().size();
    EXPECT_EQ(runTask(gate->registerBaseTemplates(specs)),
              (QList<R>{R::alreadyRegistered, R::alreadyRegistered, R::submitted, R::alreadyRegistered,
                        R::alreadyRegistered, R::alreadyRegistered}));
    EXPECT_EQ(rig.server.requests().size(), before + 1);
}

} // namespace
