/*
 * Maps the settings sections to their text names and to their entries in the navigation. The names
 * follow the enumeration's order, while the entries have their own order and are found by their
 * section value.
 */
#include "settings/presentation/settings_section.h"

namespace tallyra {

QString settingsSectionText(SettingsSection section)
{
    // Indexed by the enumeration's value, so the order must match its declaration: backup has
    // value 2 and takes the third name. A new section needs its name at the same position and a
    // larger kSettingsSectionCount.
    static const char* const names[kSettingsSectionCount] = {
        "studio", "whatsapp", "backup", "audit", "categorias", "apariencia",
        "flujos", "credenciales", "terminos", "general", "arca", "support",
    };
    return QStringLiteral("SettingsSection.") + QString::fromLatin1(names[static_cast<int>(section)]);
}

const QList<SettingsNavItem>& settingsNavItems()
{
    // Built on the first call and kept until the program ends, so references to the list and its
    // entries stay valid. Moving an entry changes the order on screen, not what settingsNavItem()
    // finds.
    static const QList<SettingsNavItem> items = {
        {SettingsSection::studio, Glyph::work, QStringLiteral("Estudio"), QStringLiteral("/settings")},
        {SettingsSection::general, Glyph::tune, QStringLiteral("General"), QStringLiteral("/settings/general")},
        {SettingsSection::categorias, Glyph::category, QStringLiteral("Categorías"),
         QStringLiteral("/settings/categorias")},
        {SettingsSection::audit, Glyph::history, QStringLiteral("Auditoría"), QStringLiteral("/settings/audit")},
        {SettingsSection::flujos, Glyph::eventRepeat, QStringLiteral("Flujos"), QStringLiteral("/settings/flows")},
        {SettingsSection::apariencia, Glyph::palette, QStringLiteral("Apariencia"),
         QStringLiteral("/settings/apariencia")},
        {SettingsSection::whatsapp, Glyph::chat, QStringLiteral("WhatsApp"),
         QStringLiteral("/settings/whatsapp")},
        {SettingsSection::backup, Glyph::backup, QStringLiteral("Backup"), QStringLiteral("/settings/backup")},
        {SettingsSection::credenciales, Glyph::lock, QStringLiteral("Credenciales"),
         QStringLiteral("/settings/credenciales")},
        {SettingsSection::terminos, Glyph::description, QStringLiteral("Términos"),
         QStringLiteral("/settings/terminos")},
        {SettingsSection::arca, Glyph::accountBalance, QStringLiteral("ARCA"), QStringLiteral("/settings/arca")},
        {SettingsSection::support, Glyph::headsetMic, QStringLiteral("Soporte"),
         QStringLiteral("/settings/soporte")},
    };
    return items;
}

// Compares the section field, because a section's value is not its position here: general has
// value 9 but stands second.
const SettingsNavItem& settingsNavItem(SettingsSection section)
{
    for (const SettingsNavItem& item : settingsNavItems()) {
        if (item.section == section)
            return item;
    }
    // A section without an entry falls back to the first one, studio, so the returned reference
    // refers to a real entry.
    return settingsNavItems().constFirst();
}

} // namespace tallyra
