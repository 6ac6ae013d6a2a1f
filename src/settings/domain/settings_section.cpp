/*
 * Maps each settings section to its fixed text name; the prefixed form is built on top of that
 * mapping, so a renamed section changes both texts together.
 */
#include "settings/domain/settings_section.h"

namespace tallyra {

QString settingsSectionName(SettingsSection section)
{
    switch (section) {
    case SettingsSection::studio: return QStringLiteral("studio");
    case SettingsSection::whatsapp: return QStringLiteral("whatsapp");
    case SettingsSection::backup: return QStringLiteral("backup");
    case SettingsSection::audit: return QStringLiteral("audit");
    case SettingsSection::categorias: return QStringLiteral("categorias");
    case SettingsSection::apariencia: return QStringLiteral("apariencia");
    case SettingsSection::flujos: return QStringLiteral("flujos");
    case SettingsSection::credenciales: return QStringLiteral("credenciales");
    case SettingsSection::terminos: return QStringLiteral("terminos");
    case SettingsSection::general: return QStringLiteral("general");
    case SettingsSection::arca: return QStringLiteral("arca");
    case SettingsSection::support: return QStringLiteral("support");
    }
    // Only a value outside the enumerators, such as a cast 12, gets here; the name is then empty
    // and toString returns the bare "SettingsSection." prefix.
    return {};
}

QString toString(SettingsSection section)
{
    return QStringLiteral("SettingsSection.") + settingsSectionName(section);
}

} // namespace tallyra
