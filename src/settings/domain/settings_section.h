#pragma once

#include <QString>

namespace tallyra {

// The twelve sections of the settings area. The declaration order is the index the settings
// page uses to pick a section's panel, so it must not change.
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

inline constexpr int settingsSectionCount = 12;

// The value's name ("studio", "flujos", …).
QString settingsSectionName(SettingsSection section);
// "SettingsSection." followed by the value's name.
QString toString(SettingsSection section);

} // namespace tallyra
