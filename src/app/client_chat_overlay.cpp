#include "app/client_chat_overlay.h"

#include "app/providers.h"
#include "audit/audit_module.h"
#include "audit/application/audit_service.h"
#include "audit/domain/audit_service_port.h"
#include "client/client_module.h"
#include "reports/presentation/whatsapp_send_action.h"
#include "schema/tallyra_database.h"
#include "settings/domain/studio_settings.h"
#include "settings/settings_module.h"
#include "shared/application/cached_future.h"
#include "whatsapp/application/chat_repository.h"
#include "whatsapp/application/selecting_message_port.h"
#include "whatsapp/domain/chat_message.h"
#include "whatsapp/presentation/floating_chat_panel.h"
#include "whatsapp/whatsapp_module.h"

#include <nlohmann/json.hpp>

namespace tallyra {

namespace {

QCoro::Task<void> recordSentEvent(std::shared_ptr<AuditServicePort> audit, SentMessageRecord record)
{
    nlohmann::ordered_json payload = nlohmann::ordered_json::object();
    payload["kind"] = record.kind.toStdString();
    payload["canonical"] = record.canonical.toStdString();
    payload["recipient"] = record.recipient.toStdString();
    payload["messageId"] = record.messageId ? nlohmann::ordered_json(record.messageId->toStdString()) : nullptr;
    RecordEventRequest request =
        RecordEventRequest::change(ChangeEventEntityType::report, record.clientId, ChangeEventType::sent, std::nullopt,
                                   Payload(std::move(payload)));
    request.actor = QStringLiteral("report_whatsapp_button");
    auto recording = audit->recordEvent(std::move(request));
    co_await std::move(recording);
}

QCoro::Task<void> storeSentMessage(std::shared_ptr<ChatRepository> chats, db::Executor* database,
                                   SentMessageRecord record)
{
    ChatMessage message;
    message.wamid = record.wamid;
    message.direction = ChatDirection::outbound;
    message.type = ChatMessageType::text;
    message.timestamp = record.sentAt;
    message.createdAt = record.sentAt;
    message.clientId = record.clientId;
    message.body = record.body;
    message.deliveryStatus = QStringLiteral("sent");
    auto storing = chats->upsert(*database, std::move(message));
    co_await std::move(storing);
}

WelcomeSendOutcome welcomeOutcome(const WhatsAppSendResult& result)
{
    switch (result.kind()) {
    case WhatsAppSendResult::Kind::success:
        return {WelcomeSendOutcome::Kind::sent, {}};
    case WhatsAppSendResult::Kind::notApproved:
        return {WelcomeSendOutcome::Kind::notApproved, {}};
    case WhatsAppSendResult::Kind::blockedByConsent:
        return {WelcomeSendOutcome::Kind::blockedByConsent, {}};
    case WhatsAppSendResult::Kind::failure:
        break;
    }
    return {WelcomeSendOutcome::Kind::failed, result.message()};
}

} // namespace

QCoro::Task<WelcomeSendOutcome> sendWelcomeMessage(WelcomeSendParts parts, Client client, QStringList values)
{
    WhatsAppSendAction action(parts.gate, parts.messagePort, parts.clock);
    if (parts.audit) {
        action.setAuditRecorder(
            [audit = parts.audit](SentMessageRecord record) { return recordSentEvent(audit, std::move(record)); });
    }
    if (parts.chats && parts.database) {
        action.setChatRecorder([chats = parts.chats, database = parts.database](SentMessageRecord record) {
            return storeSentMessage(chats, database, std::move(record));
        });
    }
    const QString to = client.phone() ? client.phone()->digits() : QString();
    auto sending = action.execute(CanonicalTemplate::bienvenidaOptin, client.id(), std::move(values),
                                  client.whatsappConsentState(), to, QStringLiteral("welcome_message"));
    const WhatsAppSendResult result = co_await std::move(sending);
    co_return welcomeOutcome(result);
}

ClientOverlayFactory clientChatOverlay(Providers& providers)
{
    FloatingChatPanelDeps deps;
    WhatsAppModule* whatsApp = &providers.whatsApp();
    deps.chat.service = whatsApp->chatService();
    deps.chat.credentials = &whatsApp->credentials();
    deps.chat.history = [whatsApp](qint64 clientId) -> CachedFuture<QList<ChatMessage>>& {
        return whatsApp->chatHistory(clientId);
    };
    deps.chat.clock = providers.clock();
    deps.consent.consent = providers.clients().consentService();
    CachedFuture<StudioSettings>* studio = &providers.settings().studioSettings();
    deps.consent.studioName = [studio]() -> QCoro::Task<QString> {
        auto reading = studio->get();
        const StudioSettings settings = co_await std::move(reading);
        co_return settings.name;
    };
    WelcomeSendParts welcome{providers.whatsApp().templateGate(),
                             providers.whatsApp().messagePort(),
                             providers.audit().service(),
                             providers.whatsApp().chatRepository(),
                             &providers.database(),
                             providers.clock()};
    // The parts go by value into each send, so a send outlives the panel that started it.
    deps.consent.sendWelcome = [welcome](Client client, QStringList values) {
        return sendWelcomeMessage(welcome, std::move(client), std::move(values));
    };

    ClientOverlayFactory overlay;
    // The closed launcher sits in the corner; an open card is the user's choice to cover rows.
    overlay.clearance = FloatingChatPanel::kLauncherSize + 2 * FloatingChatPanel::kMargin;
    overlay.build = [deps](const ClientTabContext& context, QWidget* parent) -> QWidget* {
        return new FloatingChatPanel(context.data->client, context.refresh, deps, parent);
    };
    overlay.update = [](QWidget* widget, const ClientTabContext& context) {
        if (auto* panel = qobject_cast<FloatingChatPanel*>(widget))
            panel->setClient(context.data->client);
    };
    return overlay;
}

} // namespace tallyra
