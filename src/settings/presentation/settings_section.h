#pragma once

#include "design_system/components/glyphs.h"

#include <QList>
#include <QString>

namespace tallyra {

// The sections of the settings area. The declaration order is the index of each section's
// panel, so it must not change.
enum class SettingsSection {
    studio,
    whatsapp,
    backup,
    audit,
    categorias,
    apariencia,
    flujos,
    credenciales,
    terminos,
    general,
    arca,
    support,
};

inline constexpr int kSettingsSectionCount = 12;

// "SettingsSection." followed by the value's name.
QString settingsSectionText(SettingsSection section);

// One entry of the settings navigation.
struct SettingsNavItem {
    SettingsSection section;
    Glyph icon;
    QString label;
    QString path;
};

// The twelve entries in their order on screen (not the enumeration's order).
const QList<SettingsNavItem>& settingsNavItems();
// The entry of a section.
const SettingsNavItem& settingsNavItem(SettingsSection section);

} // namespace tallyra
