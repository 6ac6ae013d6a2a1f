#include "app/client_chat_overlay.h"

#include "app/providers.h"
#include "client/client_module.h"
#include "settings/domain/studio_settings.h"
#include "settings/settings_module.h"
#include "shared/application/cached_future.h"
#include "whatsapp/presentation/floating_chat_panel.h"

namespace tallyra {

ClientOverlayFactory clientChatOverlay(Providers& providers)
{
    FloatingChatPanelDeps deps;
    deps.chat.whatsApp = &providers.whatsApp();
    deps.chat.clock = providers.clock();
    deps.consent.consent = providers.clients().consentService();
    CachedFuture<StudioSettings>* studio = &providers.settings().studioSettings();
    deps.consent.studioName = [studio]() -> QCoro::Task<QString> {
        auto reading = studio->get();
        const StudioSettings settings = co_await std::move(reading);
        co_return settings.name;
    };
    // The welcome send needs the template gate; until it is in the build, the section says the
    // send is not available and sends nothing.

    ClientOverlayFactory overlay;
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
