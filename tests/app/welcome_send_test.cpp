/*
 * Follows the welcome message from the consent check to the audit trail and the chat. The first
 * two tests call the service directly with a substitute template gate and message port, while the
 * database, audit and chat are the application's own. They check that a successful send leaves one
 * audit event and one chat message, and that a refused or failed one leaves neither. The last test
 * goes through the client page's chat panel and the application's own gate and port, and reads the
 * outcome from the snack bar. Every rig has its own temporary home, so nothing is shared between
 * tests or cases.
 */
#include "app_test_support.h"

#include "app/client_chat_overlay.h"
#include "audit/application/audit_service.h"
#include "audit/audit_module.h"
#include "audit/domain/audit_service_port.h"
#include "client/application/client_consent_service.h"
#include "client/application/client_service.h"
#include "client/client_module.h"
#include "design_system/feedback/snack_bar.h"
#include "schema/tallyra_database.h"
#include "settings/application/studio_settings_service.h"
#include "shared/application/cached_future.h"
#include "settings/settings_module.h"
#include "support/fake_whatsapp_send.h"
#include "support/run_task.h"
#include "support/wait_until.h"
#include "whatsapp/application/chat_repository.h"
#include "whatsapp/application/template_repository.h"
#include "whatsapp/application/whatsapp_send_action.h"
#include "whatsapp/application/welcome_message_service.h"
#include "whatsapp/domain/chat_message.h"
#include "whatsapp/presentation/floating_chat_panel.h"
#include "whatsapp/whatsapp_module.h"
#include "whatsapp/whatsapp_module_internals.h"

#include <QWidget>

#include <nlohmann/json.hpp>

using namespace tallyra;
using tallyra::test::runTask;
using tallyra::test::waitUntil;

namespace {

// In template order: the client's business name, then the studio's. The body below is the finished
// text with both filled in.
const QStringList kValues{QStringLiteral("Ferretería Los Hermanos Gutiérrez S.A."), QStringLiteral("Estudio Ibáñez")};
const QString kBody = QStringLiteral("Hola Ferretería Los Hermanos Gutiérrez S.A., soy de Estudio Ibáñez. A partir de "
                                     "ahora te voy a enviar información sobre tu cuenta por este medio. ¿Querés "
                                     "recibir estos mensajes?");

// The application's own database, audit trail and chat store, with a gate and a port the test sets.
struct WelcomeRig {
    // Declared before the providers, which are built from it. Members are destroyed in reverse
    // order, so the providers go first and the home after them.
    test::TempHome home;
    Providers providers{test::overridesFor(home)};
    std::shared_ptr<test::FakeTemplateGate> gate = std::make_shared<test::FakeTemplateGate>();
    std::shared_ptr<test::RecordingMessagePort> port = std::make_shared<test::RecordingMessagePort>();

    // Stores a client with the given consent. A client that was never asked takes neither branch
    // and stays as created.
    Client addClient(WhatsAppConsentState consent)
    {
        NewClientInput input;
        input.businessName = QStringLiteral("Ferretería Los Hermanos Gutiérrez S.A.");
        // Takes the lowest id present, so the helper assumes no particular one. std::get throws if
        // the result is not an integer.
        const db::QueryResult categorias =
            runTask(providers.database().select(QStringLiteral("SELECT MIN(id) FROM categorias")));
        input.categoriaId = std::get<qint64>(categorias.scalar());
        input.phone = PhoneNumber::parse(QStringLiteral("+54 9 11 2345-6789"));
        const qint64 id = runTask(providers.clients().service()->createClient(input));
        const Client created = runTask(providers.clients().service()->getClient(id));
        if (consent == WhatsAppConsentState::optedIn)
            runTask(providers.clients().consentService()->grantConsent(created));
        else if (consent == WhatsAppConsentState::revoked)
            runTask(providers.clients().consentService()->revokeConsent(created));
        // Read again, because the copy above was taken before the consent changed.
        return runTask(providers.clients().service()->getClient(id));
    }

    // Only the gate and the port are substitutes here. The clock, the audit service and the chat
    // service come from the providers, so a send leaves real records.
    std::shared_ptr<WhatsAppSendAction> parts()
    {
        return recordedTemplateSends(gate, port, providers.clock(), providers.audit().service(),
                                     providers.whatsApp().chatService());
    }

    // Asks for report events under the client's id. Events filed under another entity type are not
    // counted.
    std::vector<ChangeEvent> reportEvents(qint64 clientId)
    {
        return runTask(providers.audit().service()->listForEntity(ChangeEventEntityType::report, clientId));
    }

    QList<ChatMessage> chats(qint64 clientId)
    {
        return runTask(
            internals(providers.whatsApp()).chatRepository()->getHistoryByClient(providers.database(), clientId));
    }
};

TEST(WelcomeSend, goesOutWithTheOptInTemplateAndIsAuditedAndKeptInTheChat)
{
    WelcomeRig rig;
    const Client client = rig.addClient(WhatsAppConsentState::optedIn);
    // The temporary service lives until the end of the full expression, so it is still there while
    // runTask runs the send.
    const WelcomeSendOutcome outcome = runTask(WelcomeMessageService(rig.parts()).send(client, kValues));

    EXPECT_EQ(outcome.kind, WelcomeSendOutcome::Kind::sent);
    // Comparing the whole list also proves that the gate was asked about one template, once.
    EXPECT_EQ(rig.gate->checked, QList<CanonicalTemplate>{CanonicalTemplate::bienvenidaOptin});
    ASSERT_EQ(rig.port->sent.size(), 1);
    // The number stored as +54 9 11 2345-6789 has the digits 5491123456789. The recipient drops
    // the 9 after the country code, which leaves 541123456789.
    EXPECT_EQ(rig.port->sent.front().first, QStringLiteral("541123456789"));
    EXPECT_EQ(rig.port->sent.front().second, kBody);

    const std::vector<ChangeEvent> events = rig.reportEvents(client.id());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events.front().eventType(), ChangeEventType::sent);
    EXPECT_EQ(events.front().actor(), QStringLiteral("report_whatsapp_button"));
    // Stops here if the event has no "after" value, since the next check dereferences it.
    ASSERT_TRUE(events.front().after());
    // The recipient is the number the port was given, and the message id is the one the chat row
    // must carry below. That id ties the two records together.
    EXPECT_EQ(events.front().after()->json(),
              (nlohmann::ordered_json{{"kind", "welcome_message"},
                                      {"canonical", "bienvenida_optin"},
                                      {"recipient", "541123456789"},
                                      {"messageId", "wamid.TEST1"}}));

    const QList<ChatMessage> chats = rig.chats(client.id());
    ASSERT_EQ(chats.size(), 1);
    EXPECT_EQ(chats.front().wamid, QStringLiteral("wamid.TEST1"));
    EXPECT_EQ(chats.front().direction, ChatDirection::outbound);
    EXPECT_EQ(chats.front().type, ChatMessageType::text);
    // The chat keeps the text as sent, with the names filled in and no placeholders.
    EXPECT_EQ(chats.front().body, kBody);
    EXPECT_EQ(chats.front().deliveryStatus, QStringLiteral("sent"));
}

// Each case changes the consent, the template's status or the port's answer, and names the outcome
// and how far the send may get.
TEST(WelcomeSend, aRefusedOrFailedSendRecordsNothing)
{
    struct Case {
        const char* name;
        WhatsAppConsentState consent;
        // An empty value stands for a template that is not stored. It must end as notApproved,
        // just like a pending one.
        std::optional<TemplateStatus> status;
        bool portFails;
        WelcomeSendOutcome::Kind kind;
        QString failure;
        // Expected calls to the gate. Both consent cases have 0 although their template is
        // approved, so consent must be judged before the gate is asked.
        int checks;
        // Expected calls to the port. A failing port still counts 1, since the message was handed
        // over before the failure came back.
        int sends;
    };
    const Case cases[] = {
        {"not stored", WhatsAppConsentState::optedIn, std::nullopt, false, WelcomeSendOutcome::Kind::notApproved, {}, 1,
         0},
        {"pending", WhatsAppConsentState::optedIn, TemplateStatus::pending(), false,
         WelcomeSendOutcome::Kind::notApproved, {}, 1, 0},
        {"revoked", WhatsAppConsentState::revoked, TemplateStatus::approved(), false,
         WelcomeSendOutcome::Kind::blockedByConsent, {}, 0, 0},
        {"never asked", WhatsAppConsentState::notAsked, TemplateStatus::approved(), false,
         WelcomeSendOutcome::Kind::blockedByConsent, {}, 0, 0},
        {"port failure", WhatsAppConsentState::optedIn, TemplateStatus::approved(), true,
         WelcomeSendOutcome::Kind::failed, QStringLiteral("Token vencido"), 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case, so the counters and the stored records start from nothing.
        WelcomeRig rig;
        rig.gate->status = c.status;
        if (c.portFails) {
            WhatsAppConnectionResult error;
            error.message = QStringLiteral("Token vencido");
            // This message must come out unchanged as the outcome's failure text.
            rig.port->answer = MessageSendResult::failed(QStringLiteral("cloud_api"), error);
        }
        const Client client = rig.addClient(c.consent);
        const WelcomeSendOutcome outcome = runTask(WelcomeMessageService(rig.parts()).send(client, kValues));
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.failure, c.failure);
        EXPECT_EQ(rig.gate->sendableCalls, c.checks);
        EXPECT_EQ(rig.port->sent.size(), c.sends);
        // Holds for the port failure too: an attempt that did not succeed leaves no event and no
        // chat message.
        EXPECT_TRUE(rig.reportEvents(client.id()).empty());
        EXPECT_TRUE(rig.chats(client.id()).isEmpty());
    }
}

// The client page's chat panel, as the composition root builds it: its "Enviar bienvenida" asks
// the application's template gate and sends through the application's message port.
TEST(WelcomeSend, theClientPagePanelSendsThroughTheApplicationsGate)
{
    WelcomeRig rig;
    StudioSettings studio = runTask(rig.providers.settings().studioSettingsService()->load());
    studio.name = QStringLiteral("Estudio Ibáñez");
    runTask(rig.providers.settings().studioSettingsService()->save(studio));
    // The name was saved through the service, so the shared settings value is told to load again.
    // The studio's name is the second value of the message, and an older one would change the text
    // checked at the end.
    rig.providers.settings().studioSettings().invalidate();
    const Client client = rig.addClient(WhatsAppConsentState::optedIn);

    QWidget window;
    window.resize(1200, 800);
    // The context below carries a pointer to this data, so it has to exist while the panel is
    // used.
    ClientPageData data{client, {}, {}, {}, {}};
    const ClientOverlayFactory overlay = clientChatOverlay(rig.providers);
    auto* panel = qobject_cast<FloatingChatPanel*>(overlay.build(ClientTabContext{&data, [] {}, [] {}}, &window));
    ASSERT_NE(panel, nullptr);
    window.show();
    // The settings are shown before the consent section is asked for, and every call of the lambda
    // below goes through that section.
    panel->setSettingsShown(true);
    ASSERT_NE(panel->consentSection(), nullptr);

    // Presses the welcome action and returns the snack bar's message. If none appears within 30
    // seconds it returns an empty string, which fails the comparison in the caller.
    const auto welcome = [&] {
        SnackBarHost* host = SnackBarHost::of(&window);
        panel->consentSection()->sendWelcome();
        if (!waitUntil([&] { return host->current() != nullptr; }, 30000))
            return QString();
        // Copied before the snack bar is dismissed. The dismissal matters for the second call,
        // which would otherwise find the old message still showing and return at once.
        const QString message = host->current()->request().message;
        host->dismissCurrent();
        return message;
    };

    // Nothing stored yet for the opt-in template: refused, nothing sent or kept.
    EXPECT_EQ(welcome(), QStringLiteral("El template \"bienvenida_optin\" no está aprobado todavía."));
    EXPECT_TRUE(rig.chats(client.id()).isEmpty());
    EXPECT_TRUE(rig.reportEvents(client.id()).empty());

    MessageTemplate::Fields approved;
    approved.id = QStringLiteral("t-bienvenida");
    approved.name = QStringLiteral("bienvenida_optin");
    approved.language = QStringLiteral("es_AR");
    // Deliberately unlike the text expected further down. The row supplies the approval; the words
    // that are sent do not come from it.
    approved.bodyText = QStringLiteral("Hola {{1}}, soy de {{2}}.");
    approved.status = TemplateStatus::approved();
    approved.createdAt = QDateTime::currentDateTimeUtc();
    approved.updatedAt = approved.createdAt;
    // Stored after the first attempt, so the same panel must notice the change: an earlier refusal
    // may not be remembered.
    runTask(internals(rig.providers.whatsApp())
                .templateRepository()
                ->createTemplate(rig.providers.database(), MessageTemplate(approved)));

    // Approved: it goes out through the port of the run (the logging one until a number is
    // linked) and lands in the chat and the audit trail.
    EXPECT_EQ(welcome(), QStringLiteral("Mensaje de bienvenida enviado por WhatsApp."));
    const QList<ChatMessage> chats = rig.chats(client.id());
    ASSERT_EQ(chats.size(), 1);
    // The full opt-in text with both names filled in, not the short body stored above. The
    // business name comes from the client and the studio name from the saved settings.
    EXPECT_EQ(chats.front().body,
              QStringLiteral("Hola Ferretería Los Hermanos Gutiérrez S.A., soy de Estudio Ibáñez. A partir de ahora te "
                             "voy a enviar información sobre tu cuenta por este medio. ¿Querés recibir estos mensajes?"));
    // Exactly one event after two attempts, so the refused one added nothing.
    EXPECT_EQ(rig.reportEvents(client.id()).size(), 1u);
    EXPECT_TRUE(rig.port->sent.isEmpty()) << "the panel uses the application's port, not the test's";
}

} // namespace
