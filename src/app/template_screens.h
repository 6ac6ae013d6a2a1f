#pragma once

#include "whatsapp/presentation/template_editor_page.h"
#include "whatsapp/presentation/templates_list_page.h"
#include "whatsapp/presentation/templates_settings_panel.h"

namespace tallyra {

class Providers;

// The template screens' services over the composition root; `open` shows a location on top.
TemplatesListPageDeps templatesListPageDeps(Providers& providers, std::function<void(const QString&)> open);
TemplateEditorPageDeps templateEditorPageDeps(Providers& providers, std::function<void()> close);
TemplatesSettingsPanelDeps templatesSettingsPanelDeps(Providers& providers, std::function<void(const QString&)> open);

// What a navigation from the templates tab of the settings carries, so that the editor goes back
// there, to that tab, instead of to the templates list.
inline const QString kFromSettingsTemplates = QStringLiteral("settings.whatsapp.templates");

} // namespace tallyra
