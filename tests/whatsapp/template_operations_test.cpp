/*
 * Checks how message templates become provider requests and how provider answers become templates
 * or errors. Tests that use the client take it from a rig's module, set what the rig's HTTP server
 * will answer, run the coroutine with runTask and then look at the result or at the requests the
 * server recorded. The mapping test needs no server and hands literal JSON straight to
 * MetaTemplateMapper. A reply has to be set before the call that should receive it, and it stays
 * in force until the next one replaces it.
 */
#include "template_test_support.h"

#include "whatsapp/domain/meta_api_errors.h"
#include "whatsapp/infrastructure/meta_template_mapper.h"
#include "whatsapp/infrastructure/whatsapp_cloud_api_client.h"
#include "whatsapp/whatsapp_module_internals.h"

using namespace tallyra;
using test::LoopbackHttpServer;
using test::runTask;

namespace {

// Handed to the mapper as its notion of now, so the timestamps of a mapped template can be
// compared with an exact value.
const QDateTime kMappedAt(QDate(2026, 3, 2), QTime(11, 30, 0), Qt::UTC);

// The base name "aviso" and version 3 set here are what give "aviso_v3" in the expected bodies.
// Header and footer stay optional so that a case can tell an absent text from one that is present
// but empty.
MessageTemplate withTexts(const QString& body, std::optional<QString> header, std::optional<QString> footer,
                          QList<TemplateButton> buttons = {})
{
    MessageTemplate::Fields f = test::templateFields(QStringLiteral("t1"), QStringLiteral("aviso"));
    f.bodyText = body;
    f.headerText = std::move(header);
    f.footer = std::move(footer);
    f.buttons = std::move(buttons);
    f.version = 3;
    return MessageTemplate(std::move(f));
}

// Bodies are compared as whole strings, so key order and left-out keys are checked too. Runs of
// white space become one space and the ends are trimmed: "  Hola\n\nque  tal\t " gives "Hola que
// tal". Button texts are exempt, as "  Sí  " goes out with its spaces.
TEST(TemplateOperationsTest, TheCreationBodyCollapsesWhiteSpaceAndMarksVariables)
{
    struct Case {
        const char* name;
        MessageTemplate input;
        const char* body;
    };
    // The second case holds empty strings where the first holds nullopt, and both must yield a
    // BODY component alone. The third has its only variable in the footer, so parameter_format
    // would be missing if just the body were searched for one.
    const Case cases[] = {
        {"body only, no variable", withTexts(QStringLiteral("  Hola\n\nque  tal\t "), std::nullopt, std::nullopt),
         R"({"name":"aviso_v3","language":"es_AR","category":"UTILITY","components":[{"type":"BODY","text":"Hola que tal"}]})"},
        {"empty header and footer are left out",
         withTexts(QStringLiteral("Hola {{1}}"), QString(), QString()),
         R"({"name":"aviso_v3","language":"es_AR","category":"UTILITY","parameter_format":"POSITIONAL",)"
         R"("components":[{"type":"BODY","text":"Hola {{1}}"}]})"},
        {"a variable in the footer alone counts",
         withTexts(QStringLiteral("Hola"), QStringLiteral("Estudio\n  Pérez"), QStringLiteral("Ref {{1}}"),
                   {TemplateButton(QStringLiteral("QUICK_REPLY"), QStringLiteral("  Sí  "), std::nullopt,
                                   std::nullopt, QStringLiteral("OK"))}),
         R"({"name":"aviso_v3","language":"es_AR","category":"UTILITY","parameter_format":"POSITIONAL",)"
         R"("components":[{"type":"HEADER","format":"TEXT","text":"Estudio Pérez"},{"type":"BODY","text":"Hola"},)"
         R"({"type":"FOOTER","text":"Ref {{1}}"},{"type":"BUTTONS","buttons":[{"type":"QUICK_REPLY","text":"  Sí  ",)"
         R"("payload":"OK"}]}]})"},
    };
    test::WhatsAppRig rig;
    WhatsAppCloudApiClient& client = *internals(*rig.module).cloudApiClient();
    rig.server.setDefaultReply(LoopbackHttpServer::answer(200, R"({"id":"HSM1","status":"PENDING"})"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runTask(client.createTemplate(test::kAccessToken, c.input, test::kWabaId));
        // The server keeps the requests of earlier passes, so the newest one belongs to this case.
        const test::ReceivedRequest& request = rig.server.requests().back();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/v22.0/WABA-77/message_templates");
        EXPECT_EQ(request.header("authorization"), "Bearer " + test::kAccessToken.toUtf8());
        EXPECT_EQ(request.header("content-type"), "application/json");
        EXPECT_EQ(QString::fromUtf8(request.body), QString::fromUtf8(c.body));
    }
    // The stored metaName wins over base name and version.
    MessageTemplate::Changes renamed;
    renamed.metaName = QStringLiteral("aviso_viejo");
    // Only metaName changes in the copy. The name and version 3 remain, so "aviso_v3" here would
    // mean the stored name had been ignored.
    EXPECT_EQ(MetaTemplateMapper::domainToMetaCreateBody(cases[0].input.copyWith(renamed))["name"], "aviso_viejo");
}

TEST(TemplateOperationsTest, ProviderTemplatesMapToTheLocalModel)
{
    const auto map = [](const char* json) {
        return MetaTemplateMapper::metaJsonToDomain(nlohmann::json::parse(json), kMappedAt);
    };

    // Mixes what the mapper must tolerate: lower-case status, category and component type, a
    // string among the components and a number among the buttons. The last two are not objects and
    // are skipped. The name "x_v7" is split into base name "x" and version 7, while metaName keeps
    // it whole.
    const MessageTemplate deleting = map(
        R"({"id":"77","name":"x_v7","status":"pending_deletion","category":"marketing","language":"en_US",)"
        R"("components":[{"type":"HEADER","format":"IMAGE"},{"type":"BODY","text":"uno"},"raro",)"
        R"({"type":"body","text":"dos"},{"type":"FOOTER","text":"pie"},{"type":"BUTTONS","buttons":)"
        R"([{"type":"URL","text":"Ver","url":"https://x.test"},3]}]})");
    EXPECT_EQ(deleting.metaId(), QStringLiteral("77"));
    EXPECT_EQ(deleting.name(), QStringLiteral("x"));
    EXPECT_EQ(deleting.version(), 7);
    EXPECT_EQ(deleting.metaName(), QStringLiteral("x_v7"));
    EXPECT_EQ(deleting.status(), TemplateStatus::pending());
    EXPECT_EQ(deleting.category(), TemplateCategory::marketing);
    EXPECT_EQ(deleting.language(), QStringLiteral("en_US"));
    EXPECT_FALSE(deleting.headerText()) << "an image header has no text";
    EXPECT_EQ(deleting.bodyText(), QStringLiteral("dos")) << "a later component replaces an earlier one";
    EXPECT_EQ(deleting.footer(), QStringLiteral("pie"));
    ASSERT_EQ(deleting.buttons().size(), 1);
    EXPECT_EQ(deleting.buttons()[0].url(), QStringLiteral("https://x.test"));
    // The provider's id goes to metaId only; the local id is left empty. Mapping does not count as
    // a sync either, so lastSyncedAt stays unset.
    EXPECT_TRUE(deleting.id().isEmpty());
    EXPECT_EQ(deleting.createdAt(), kMappedAt);
    EXPECT_EQ(deleting.updatedAt(), kMappedAt);
    EXPECT_FALSE(deleting.lastSyncedAt());

    // An empty object maps without an error. Language, status and category get defaults, and
    // metaId stays unset instead of becoming an empty string.
    const MessageTemplate bare = map("{}");
    EXPECT_EQ(bare.name(), QString());
    EXPECT_EQ(bare.metaName(), QString());
    EXPECT_EQ(bare.language(), QStringLiteral("es_AR"));
    EXPECT_EQ(bare.status(), TemplateStatus::pending());
    EXPECT_EQ(bare.category(), TemplateCategory::utility);
    EXPECT_EQ(bare.bodyText(), QString());
    EXPECT_FALSE(bare.metaId());

    struct Reason {
        const char* json;
        TemplateStatus::Kind kind;
        std::optional<QString> reason;
    };
    // A non-empty rejected_reason is taken as it is, even "NONE" on an approved template. An empty
    // one gives way to the quality score's reasons, joined with a comma and without the
    // non-strings: ["spam",1,"tono"] becomes "spam, tono". An empty list leaves the reason unset.
    // IN_APPEAL has no kind of its own here and counts as pending.
    const Reason reasons[] = {
        {R"({"status":"REJECTED","rejected_reason":"INVALID_FORMAT"})", TemplateStatus::Kind::rejected,
         QStringLiteral("INVALID_FORMAT")},
        {R"({"status":"REJECTED","rejected_reason":"","quality_score":{"reasons":["spam",1,"tono"]}})",
         TemplateStatus::Kind::rejected, QStringLiteral("spam, tono")},
        {R"({"status":"REJECTED","quality_score":{"reasons":[]}})", TemplateStatus::Kind::rejected, std::nullopt},
        {R"({"status":"approved","rejected_reason":"NONE"})", TemplateStatus::Kind::approved, QStringLiteral("NONE")},
        {R"({"status":"PAUSED"})", TemplateStatus::Kind::paused, std::nullopt},
        {R"({"status":"DISABLED"})", TemplateStatus::Kind::disabled, std::nullopt},
        {R"({"status":"IN_APPEAL"})", TemplateStatus::Kind::pending, std::nullopt},
    };
    for (const Reason& r : reasons) {
        SCOPED_TRACE(r.json);
        const MessageTemplate t = map(r.json);
        EXPECT_EQ(t.status().kind(), r.kind);
        EXPECT_EQ(t.rejectionReason(), r.reason);
        // The status gives an empty reason where the template's rejectionReason is unset, as in
        // the third row.
        if (t.status().isRejected()) {
            EXPECT_EQ(t.status().reason(), r.reason.value_or(QString()));
        }
    }
}

// The order of the client calls matters, because the checks at the end pick requests by index:
// list, get, list by name, get with no match, delete.
TEST(TemplateOperationsTest, ListGetAndDeleteAskWithTheDocumentedQueries)
{
    test::TemplatesRig rig;
    // The first name is a prefix of the second, so a query for "recordatorio_pago_v1" matches
    // both.
    rig.provider.add("recordatorio_pago_v1", "APPROVED");
    rig.provider.add("recordatorio_pago_v12", "PENDING");
    rig.provider.add("extracto_cuenta_v2", "REJECTED");
    WhatsAppCloudApiClient& client = *internals(*rig.module).cloudApiClient();

    const QList<MessageTemplate> all = runTask(client.listTemplates(test::kAccessToken, test::kWabaId));
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[0].metaName(), QStringLiteral("recordatorio_pago_v1"));
    EXPECT_EQ(all[2].status().kind(), TemplateStatus::Kind::rejected);

    // The provider's name query is loose; the first answer is taken as it is.
    const std::optional<MessageTemplate> first =
        runTask(client.getTemplateByName(test::kAccessToken, QStringLiteral("recordatorio_pago_v1"), test::kWabaId));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->version(), 1);
    // Shows the two answers that getTemplateByName had to choose from.
    EXPECT_EQ(runTask(client.listTemplatesByName(test::kAccessToken, QStringLiteral("recordatorio_pago_v1"), test::kWabaId))
                  .size(),
              2);
    // No match is an empty optional, not an error.
    EXPECT_FALSE(runTask(client.getTemplateByName(test::kAccessToken, QStringLiteral("nadie"), test::kWabaId)));

    runTask(client.deleteTemplate(test::kAccessToken, QStringLiteral("extracto_cuenta_v2"), test::kWabaId));
    EXPECT_EQ(rig.provider.find("extracto_cuenta_v2"), nullptr);

    const auto& requests = rig.server.requests();
    // Five client calls make exactly five requests. This must be an ASSERT, since the indexing
    // below would run past the end of a shorter list.
    ASSERT_EQ(requests.size(), 5);
    const QString fields = QStringLiteral("name,status,category,components,language,rejected_reason");
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(test::TemplatesRig::queryOf(requests[0], QStringLiteral("limit")), QStringLiteral("100"));
    EXPECT_EQ(test::TemplatesRig::queryOf(requests[0], QStringLiteral("fields")), fields);
    EXPECT_EQ(test::TemplatesRig::queryOf(requests[1], QStringLiteral("name")), QStringLiteral("recordatorio_pago_v1"));
    EXPECT_EQ(test::TemplatesRig::queryOf(requests[1], QStringLiteral("fields")), fields);
    EXPECT_EQ(requests[4].method, "DELETE");
    EXPECT_EQ(test::TemplatesRig::queryOf(requests[4], QStringLiteral("name")), QStringLiteral("extracto_cuenta_v2"));
    for (const test::ReceivedRequest& request : requests) {
        EXPECT_TRUE(request.path.startsWith("/v22.0/WABA-77/message_templates?"));
        EXPECT_EQ(request.header("authorization"), "Bearer " + test::kAccessToken.toUtf8());
    }
}

// A 200 whose body has the wrong shape gives an empty result instead of throwing: data that is not
// an array, no JSON at all, a top-level array, and an array holding no objects.
TEST(TemplateOperationsTest, OddSuccessAnswersReadAsEmpty)
{
    test::WhatsAppRig rig;
    WhatsAppCloudApiClient& client = *internals(*rig.module).cloudApiClient();
    for (const char* body : {R"({"data":{"name":"x_v1"}})", "<html>ok</html>", "[1,2]", R"({"data":[1,"x"]})"}) {
        SCOPED_TRACE(body);
        rig.server.setDefaultReply(LoopbackHttpServer::answer(200, body));
        EXPECT_TRUE(runTask(client.listTemplates(test::kAccessToken, test::kWabaId)).isEmpty());
        EXPECT_FALSE(runTask(client.getTemplateByName(test::kAccessToken, QStringLiteral("x_v1"), test::kWabaId)));
    }

    // A creation answer without JSON: still pending, with the template's own provider id.
    MessageTemplate::Fields f = test::templateFields(QStringLiteral("t1"), QStringLiteral("aviso"));
    // Both values are set so that their fate shows: the old id must survive an answer that brings
    // none, while the old reason must be cleared once the status is pending.
    f.metaId = QStringLiteral("OLD");
    f.rejectionReason = QStringLiteral("viejo");
    const MessageTemplate mine(std::move(f));
    rig.server.setDefaultReply(LoopbackHttpServer::answer(200, "accepted"));
    const MessageTemplate created = runTask(client.createTemplate(test::kAccessToken, mine, test::kWabaId));
    EXPECT_EQ(created.metaId(), QStringLiteral("OLD"));
    EXPECT_EQ(created.status(), TemplateStatus::pending());
    EXPECT_FALSE(created.rejectionReason());
    // The update time comes from the module's clock, not from the template passed in.
    EXPECT_EQ(created.updatedAt(), rig.clock->nowUtc());

    rig.server.setDefaultReply(
        LoopbackHttpServer::answer(200, R"({"id":"HSM9","status":"rejected","rejected_reason":"TAG_CONTENT"})"));
    // The same template is sent again, so the differences come from the answer: its id replaces
    // "OLD", and its reason lands both in the status and on the template. The texts are not in the
    // answer and are carried over from the input.
    const MessageTemplate rejected = runTask(client.createTemplate(test::kAccessToken, mine, test::kWabaId));
    EXPECT_EQ(rejected.metaId(), QStringLiteral("HSM9"));
    EXPECT_EQ(rejected.status().reason(), QStringLiteral("TAG_CONTENT"));
    EXPECT_EQ(rejected.rejectionReason(), QStringLiteral("TAG_CONTENT"));
    EXPECT_EQ(rejected.bodyText(), mine.bodyText());
}

TEST(TemplateOperationsTest, ErrorAnswersBecomeTheProviderErrorFamily)
{
    struct Case {
        int status;
        const char* body;
        const char* type;
        int code;
    };
    // Code 100 alone, or with an empty user message, means a bad account id. A subcode or a real
    // message makes it a GenericMetaError that keeps 100. A fractional 190.0 still counts as 190.
    // Without a usable error object the HTTP status serves as the code, so the HTML page gives
    // 502.
    const Case cases[] = {
        {400, R"({"error":{"code":100,"error_user_msg":""}})", "InvalidWabaIdError", 0},
        {400, R"({"error":{"code":100}})", "InvalidWabaIdError", 0},
        {400, R"({"error":{"code":100,"error_subcode":2388023}})", "GenericMetaError", 100},
        {400, R"({"error":{"code":100,"error_user_msg":"Nombre repetido"}})", "GenericMetaError", 100},
        {401, R"({"error":{"code":190.0}})", "InvalidAccessTokenError", 0},
        {403, R"({"error":{"code":200}})", "MissingPermissionError", 0},
        {502, "<html>Bad gateway</html>", "GenericMetaError", 502},
        {500, "", "GenericMetaError", 500},
        {400, R"({"error":"texto"})", "GenericMetaError", 400},
    };
    test::WhatsAppRig rig;
    WhatsAppCloudApiClient& client = *internals(*rig.module).cloudApiClient();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        rig.server.setDefaultReply(LoopbackHttpServer::answer(c.status, c.body));
        // One read and one delete, to show that both report errors alike. The lambdas are
        // coroutines whose captures live in the closure, so the closures must outlive the running
        // task; this array does.
        const std::function<QCoro::Task<void>()> calls[] = {
            [&]() -> QCoro::Task<void> {
                auto list = client.listTemplates(test::kAccessToken, test::kWabaId);
                co_await std::move(list);
            },
            [&]() -> QCoro::Task<void> {
                auto removal = client.deleteTemplate(test::kAccessToken, QStringLiteral("x_v1"), test::kWabaId);
                co_await std::move(removal);
            },
        };
        for (const auto& call : calls) {
            try {
                runTask(call());
                // Reached only if the call returned normally. It records the failure and lets the
                // remaining rows run.
                ADD_FAILURE() << "no error";
            } catch (const Error& error) {
                EXPECT_EQ(error.typeName(), QString::fromLatin1(c.type));
                // The code column is compared only when this cast succeeds. Catching by reference
                // keeps the dynamic type that the cast relies on.
                if (const auto* generic = dynamic_cast<const GenericMetaError*>(&error)) {
                    EXPECT_EQ(generic->code(), c.code);
                }
            }
        }
    }
}

} // namespace
