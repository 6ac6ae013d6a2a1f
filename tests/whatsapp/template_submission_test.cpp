/*
 * Submits message templates through the module's submission service and checks the outcome from
 * three sides: the returned template, the stored row with its change events, and the requests the
 * loopback server received. A submission creates a versioned name such as x_v3 at the provider,
 * stores the result, and afterwards asks for removal of the version it replaces. That removal may
 * still be under way when submit() returns, so the tests wait for its request or its log record.
 * Credentials are cached in the module, so a test that edits the settings has to invalidate them
 * before submitting.
 */
#include "template_test_support.h"

#include "shared/logging/scoped_log_capture.h"
#include "support/wait_until.h"
#include "whatsapp/application/template_submission_service.h"
#include "whatsapp/application/whatsapp_settings_repository.h"
#include "whatsapp/domain/meta_api_errors.h"
#include "whatsapp/whatsapp_module_internals.h"

using namespace tallyra;
using test::LoopbackHttpServer;
using test::runTask;

namespace {

struct SubmissionRig : test::TemplatesRig {
    std::shared_ptr<TemplateSubmissionService> submission = module->templateSubmission();

    // Runs the coroutine to its end, so a refusal or provider error is thrown right here, as the
    // try blocks and EXPECT_THROW below need. The fields are taken by value, which lets a test
    // submit the same set twice.
    MessageTemplate submit(MessageTemplate::Fields fields)
    {
        return runTask(submission->submit(MessageTemplate(std::move(fields))));
    }
};

TEST(TemplateSubmissionTest, EachSubmissionCreatesTheNextVersionAndDropsThePreviousOneAfterwards)
{
    // The stored metaId and metaName.
    using Stored = std::pair<std::optional<QString>, std::optional<QString>>;
    struct Case {
        const char* name;
        // What is stored under the id before the submission (nothing when absent).
        std::optional<Stored> storedMetaIdAndName;
        // Read only when the case has a stored row; the 1 of the new template has no effect.
        qint64 storedVersion;
        qint64 expectedVersion;
        // The provider name that must be deleted, or nothing when no DELETE may go out.
        std::optional<QString> expectedRemoval;
    };
    // A stored provider id makes the version count on: 2 becomes 3, so x_v3 is created and x_v2
    // removed. With no stored metaName the name to remove is the bare x. With no provider id the
    // stored 4 is ignored and numbering starts at 1.
    const Case cases[] = {
        {"new template", std::nullopt, 1, 1, std::nullopt},
        {"resubmission of x_v2",
         Stored{QStringLiteral("HSM-OLD"), QStringLiteral("x_v2")}, 2, 3,
         QStringLiteral("x_v2")},
        {"resubmission without metaName", Stored{QStringLiteral("HSM-OLD"), std::nullopt}, 1, 2,
         QStringLiteral("x")},
        {"never accepted by the provider", Stored{std::nullopt, std::nullopt}, 4, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case, because the event counts and request lists below must start
        // from nothing.
        SubmissionRig rig;
        if (c.storedMetaIdAndName) {
            MessageTemplate::Fields before = test::templateFields(QStringLiteral("t-x"), QStringLiteral("x"));
            before.metaId = c.storedMetaIdAndName->first;
            before.metaName = c.storedMetaIdAndName->second;
            before.version = c.storedVersion;
            rig.put(before);
            // The old version has to exist at the provider, so that the check after the DELETE
            // shows it being removed and not merely missing.
            if (before.metaName)
                rig.provider.add(before.metaName->toStdString(), "APPROVED");
            else if (before.metaId)
                rig.provider.add("x", "APPROVED");
        }
        // Built afresh without version or metaName, as an edit would be. The 3 expected in the
        // second case can therefore only come from the stored 2.
        MessageTemplate::Fields edited = test::templateFields(QStringLiteral("t-x"), QStringLiteral("x"));
        edited.bodyText = QStringLiteral("Hola {{1}}, cambió el texto.");
        edited.metaId = c.storedMetaIdAndName ? c.storedMetaIdAndName->first : std::nullopt;
        const MessageTemplate result = rig.submit(edited);

        const QString providerName = QStringLiteral("x_v") + QString::number(c.expectedVersion);
        EXPECT_EQ(result.version(), c.expectedVersion);
        EXPECT_EQ(result.metaName(), providerName);
        EXPECT_EQ(result.status(), TemplateStatus::pending());
        // Must hold before the next line dereferences the result.
        ASSERT_NE(rig.provider.find(providerName.toStdString()), nullptr);
        EXPECT_EQ(result.metaId(), QString::fromStdString((*rig.provider.find(providerName.toStdString()))["id"]));

        const std::optional<MessageTemplate> stored = rig.stored(QStringLiteral("t-x"));
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->bodyText(), edited.bodyText);
        EXPECT_EQ(stored->version(), c.expectedVersion);
        EXPECT_EQ(stored->metaId(), result.metaId());
        // With a stored row the "created" event comes from put() and the submission adds
        // "updated"; for a new template the submission itself writes "created".
        EXPECT_EQ(rig.eventCount(QStringLiteral("t-x"), QStringLiteral("created")), 1);
        EXPECT_EQ(rig.eventCount(QStringLiteral("t-x"), QStringLiteral("updated")), c.storedMetaIdAndName ? 1 : 0);

        if (c.expectedRemoval) {
            // The DELETE can arrive after submit() has returned, and indexing the list below needs
            // at least one entry.
            ASSERT_TRUE(test::waitUntil([&] { return !rig.requestsOf("DELETE").isEmpty(); }));
            EXPECT_EQ(test::TemplatesRig::queryOf(rig.requestsOf("DELETE")[0], QStringLiteral("name")),
                      *c.expectedRemoval);
            EXPECT_EQ(rig.provider.find(c.expectedRemoval->toStdString()), nullptr);
            // The removal goes out only after the new version was created.
            EXPECT_EQ(rig.server.requests().back().method, "DELETE");
        } else {
            // Lets work already queued on the event loop run, so a removal waiting there would
            // show up in the next check.
            QCoreApplication::processEvents();
            EXPECT_TRUE(rig.requestsOf("DELETE").isEmpty());
        }
    }
}

TEST(TemplateSubmissionTest, RefusalsBeforeAnyRequestLeaveEverythingAsItWas)
{
    // One rig serves all the refusals, so the checks at the end cover every one of them together.
    SubmissionRig rig;
    // Three faults at once: a capital letter in the name, an empty body and a 61-character footer.
    // They must be reported together and in this order.
    MessageTemplate::Fields invalid = test::templateFields(QStringLiteral("t-bad"), QStringLiteral("Aviso"));
    invalid.bodyText = QString();
    invalid.footer = QString(61, QLatin1Char('p'));
    try {
        rig.submit(invalid);
        // Without this line the test would pass when nothing is thrown.
        ADD_FAILURE() << "no refusal";
    } catch (const ValidationSubmissionFailure& failure) {
        ASSERT_EQ(failure.failures().size(), 3);
        EXPECT_TRUE(std::holds_alternative<InvalidTemplateNameFailure>(failure.failures()[0]));
        EXPECT_TRUE(std::holds_alternative<EmptyBodyFailure>(failure.failures()[1]));
        EXPECT_TRUE(std::holds_alternative<FooterTooLongFailure>(failure.failures()[2]));
        EXPECT_EQ(failure.toString(), QStringLiteral("ValidationSubmissionFailure: 3 validation error(s)"));
    }
    // The sequence of the body is checked only when the body passes; promotional words never.
    MessageTemplate::Fields gap = test::templateFields(QStringLiteral("t-gap"), QStringLiteral("oferta_gratis"));
    // The body starts at {{2}} with no {{1}}. The name and the promotional wording add no failure,
    // so three remain: body, header and buttons.
    gap.bodyText = QStringLiteral("Oferta gratis {{2}}");
    gap.headerText = QStringLiteral("{{1}} {{2}}");
    gap.buttons = QList<TemplateButton>(4, TemplateButton(QStringLiteral("QUICK_REPLY"), QStringLiteral("Sí")));
    try {
        rig.submit(gap);
        ADD_FAILURE() << "no refusal";
    } catch (const ValidationSubmissionFailure& failure) {
        ASSERT_EQ(failure.failures().size(), 3);
        EXPECT_TRUE(std::holds_alternative<VariablesMissingStartFailure>(failure.failures()[0]));
        EXPECT_TRUE(std::holds_alternative<HeaderTooManyVariablesFailure>(failure.failures()[1]));
        EXPECT_TRUE(std::holds_alternative<TooManyButtonsFailure>(failure.failures()[2]));
    }

    // The business account id is tested first, then the token.
    rig.exec(QStringLiteral("UPDATE whatsapp_settings SET waba_id = NULL"));
    // The id and the token are now both missing, so getting InvalidWabaIdError proves which is
    // tested first.
    runTask(internals(*rig.module).tokenStorage()->deleteAccessToken());
    // Drops the cached credentials; otherwise the submission could still see the id and token from
    // before the change.
    rig.module->credentials().invalidate();
    const MessageTemplate::Fields valid = test::templateFields(QStringLiteral("t-x"), QStringLiteral("x"));
    EXPECT_THROW(rig.submit(valid), InvalidWabaIdError);
    // An empty id is refused just like NULL.
    rig.exec(QStringLiteral("UPDATE whatsapp_settings SET waba_id = ''"));
    rig.module->credentials().invalidate();
    EXPECT_THROW(rig.submit(valid), InvalidWabaIdError);
    // With the id back, the token is the one thing still missing and the error changes.
    rig.exec(QStringLiteral("UPDATE whatsapp_settings SET waba_id = 'WABA-77'"));
    rig.module->credentials().invalidate();
    EXPECT_THROW(rig.submit(valid), InvalidAccessTokenError);

    EXPECT_TRUE(rig.server.requests().isEmpty());
    EXPECT_FALSE(rig.stored(QStringLiteral("t-x")));
    // Counts the whole table, so it also covers t-bad and t-gap, which the line above does not
    // look up.
    EXPECT_EQ(std::get<qint64>(rig.query(QStringLiteral("SELECT COUNT(*) FROM change_events")).scalar()), 0);
}

TEST(TemplateSubmissionTest, TheProvidersAnswerDecidesWhatIsStored)
{
    SubmissionRig rig;
    MessageTemplate::Fields previous = test::templateFields(QStringLiteral("t-x"), QStringLiteral("x"));
    previous.metaId = QStringLiteral("HSM-1");
    previous.metaName = QStringLiteral("x_v1");
    previous.status = TemplateStatus::approved();
    // One day after creation, a value that the submission must carry over untouched.
    previous.lastSyncedAt = test::kTemplateCreated.addDays(1);
    rig.put(previous);

    // A failed creation changes nothing here and keeps the previous version at the provider.
    rig.server.script({LoopbackHttpServer::answer(400, R"({"error":{"code":100,"error_subcode":2388024,)"
                                                       R"("error_user_msg":"Ya existe"}})")});
    try {
        rig.submit(previous);
        ADD_FAILURE() << "no error";
    } catch (const GenericMetaError& error) {
        EXPECT_EQ(error.userMessage(), QStringLiteral("Ya existe"));
    }
    // The refused attempt must not use up a number: the next submission below still becomes x_v2.
    EXPECT_EQ(rig.stored(QStringLiteral("t-x"))->version(), 1);
    EXPECT_EQ(rig.stored(QStringLiteral("t-x"))->status(), TemplateStatus::approved());
    EXPECT_TRUE(rig.requestsOf("DELETE").isEmpty());

    // An immediate rejection is stored with its reason, not raised; a failed removal only logs.
    ScopedLogCapture log;
    // Moves the clock on, so updatedAt has to be taken during this submission and not during the
    // failed one.
    rig.clock->advanceSeconds(90);
    // The answers are used in order: the first goes to the creation of x_v2, the second to the
    // removal of x_v1.
    rig.server.script({LoopbackHttpServer::answer(200, R"({"id":"HSM-2","status":"REJECTED",)"
                                                       R"("rejected_reason":"INVALID_FORMAT"})"),
                       LoopbackHttpServer::answer(500, R"({"error":{"code":1}})")});
    const MessageTemplate rejected = rig.submit(previous);
    EXPECT_EQ(rejected.status().kind(), TemplateStatus::Kind::rejected);
    EXPECT_EQ(rejected.rejectionReason(), QStringLiteral("INVALID_FORMAT"));
    const std::optional<MessageTemplate> stored = rig.stored(QStringLiteral("t-x"));
    EXPECT_EQ(stored->status().reason(), QStringLiteral("INVALID_FORMAT"));
    EXPECT_EQ(stored->metaId(), QStringLiteral("HSM-2"));
    EXPECT_EQ(stored->metaName(), QStringLiteral("x_v2"));
    EXPECT_EQ(stored->updatedAt(), rig.clock->nowUtc());
    EXPECT_EQ(stored->createdAt(), test::kTemplateCreated);
    // Submitting is not a sync, so this time stays although updatedAt moves.
    EXPECT_EQ(stored->lastSyncedAt(), previous.lastSyncedAt);
    // The failed removal never reaches the caller, so its log record is what to wait for. Once it
    // is there, the DELETE has been sent.
    ASSERT_TRUE(test::waitUntil([&] { return !log.recordsOf(QStringLiteral("tallyra.whatsapp.templates")).isEmpty(); }));
    // value(0) gives an empty request if the list has none, so the comparison fails instead of
    // reading past the end.
    EXPECT_EQ(test::TemplatesRig::queryOf(rig.requestsOf("DELETE").value(0), QStringLiteral("name")),
              QStringLiteral("x_v1"));
}

} // namespace
