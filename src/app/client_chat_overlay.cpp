/*
 * Supplies the client page with its floating chat panel. The dependencies are gathered once and
 * copied into the build closure, so each panel starts from the same set; update then hands an
 * existing panel the current client instead of building another. The WhatsApp module and the
 * studio settings are held by plain pointer and must outlive the panels.
 */
#include "app/client_chat_overlay.h"

#include "app/providers.h"
#include "client/client_module.h"
#include "settings/domain/studio_settings.h"
#include "settings/settings_module.h"
#include "shared/application/cached_future.h"
#include "whatsapp/application/welcome_message_service.h"
#include "whatsapp/domain/chat_message.h"
#include "whatsapp/domain/whatsapp_credentials.h"
#include "whatsapp/presentation/floating_chat_panel.h"
#include "whatsapp/whatsapp_module.h"

namespace tallyra {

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
    // The captured pointer lives in the lambda object, not in the coroutine's frame, so it is used
    // only before the first suspension. Code added after the co_await should not read captures.
    deps.consent.studioName = [studio]() -> QCoro::Task<QString> {
        auto reading = studio->get();
        const StudioSettings settings = co_await std::move(reading);
        co_return settings.name;
    };
    deps.consent.sendWelcome = [welcome = whatsApp->welcomeMessages()](Client client, QStringList values) {
        return welcome->send(std::move(client), std::move(values));
    };

    ClientOverlayFactory overlay;
    // The closed launcher sits in the corner; an open card is the user's choice to cover rows.
    overlay.clearance = FloatingChatPanel::kLauncherSize + 2 * FloatingChatPanel::kMargin;
    overlay.build = [deps](const ClientTabContext& context, QWidget* parent) -> QWidget* {
        return new FloatingChatPanel(context.data->client, context.refresh, deps, parent);
    };
    // A widget that is not a FloatingChatPanel, or a null one, fails the cast and is left alone.
    overlay.update = [](QWidget* widget, const ClientTabContext& context) {
        if (auto* panel = qobject_cast<FloatingChatPanel*>(widget))
            panel->setClient(context.data->client);
    };
    return overlay;
}

} // namespace tallyra
