/*
 * Fills the dependency structs of the three template screens from the one WhatsApp module that
 * Providers hands out. The structs carry pointers and closures, not data, so a screen reads
 * templates and credentials when it calls them. The closures keep pointers taken from the module,
 * which therefore has to outlive the screens. The list page and the settings panel read the same
 * templates list that the editor invalidates after a change.
 */
#include "app/template_screens.h"

#include "app/providers.h"
#include "shared/application/cached_future.h"
#include "whatsapp/application/template_submission_service.h"
#include "whatsapp/whatsapp_module.h"

namespace tallyra {

namespace {

// Takes the address of the module's cached future once; the credentials themselves are asked for
// with get() at each call of the returned loader, so building a screen does not start the load.
std::function<QCoro::Task<WhatsAppCredentials>()> credentialsLoader(WhatsAppModule& whatsApp)
{
    CachedFuture<WhatsAppCredentials>* credentials = &whatsApp.credentials();
    return [credentials] { return credentials->get(); };
}

} // namespace

TemplatesListPageDeps templatesListPageDeps(Providers& providers, std::function<void(const QString&)> open)
{
    WhatsAppModule& whatsApp = providers.whatsApp();
    TemplatesListPageDeps deps;
    deps.templates = &whatsApp.templatesList();
    deps.loadCredentials = credentialsLoader(whatsApp);
    deps.sync = whatsApp.templateSync();
    deps.open = std::move(open);
    return deps;
}

TemplateEditorPageDeps templateEditorPageDeps(Providers& providers, std::function<void()> close)
{
    WhatsAppModule& whatsApp = providers.whatsApp();
    TemplateEditorPageDeps deps;
    // The store's template, not a kept copy: a sync or a deletion since the last opening shows.
    deps.loadTemplate = [service = whatsApp.templateSubmission()](QString id) {
        return service->stored(std::move(id));
    };
    deps.submit = [service = whatsApp.templateSubmission()](MessageTemplate messageTemplate) {
        return service->submit(std::move(messageTemplate));
    };
    // Invalidates the object behind `deps.templates` of the other two screens, so they need no
    // separate notice of the edit.
    deps.templatesChanged = [list = &whatsApp.templatesList()] { list->invalidate(); };
    deps.close = std::move(close);
    deps.clock = providers.clock();
    return deps;
}

TemplatesSettingsPanelDeps templatesSettingsPanelDeps(Providers& providers, std::function<void(const QString&)> open)
{
    WhatsAppModule& whatsApp = providers.whatsApp();
    TemplatesSettingsPanelDeps deps;
    deps.templates = &whatsApp.templatesList();
    deps.loadCredentials = credentialsLoader(whatsApp);
    deps.sync = whatsApp.templateSync();
    deps.deletion = whatsApp.templateDeletion();
    deps.open = std::move(open);
    return deps;
}

} // namespace tallyra
