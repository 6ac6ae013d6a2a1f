#include "settings/presentation/settings_section.h"

namespace tallyra {

QString settingsSectionText(SettingsSection section)
{
    static const char* const names[kSettingsSectionCount] = {
        "studio", "whatsapp", "backup", "audit", "categorias", "apariencia",
        "flujos", "credenciales", "terminos", "general", "arca", "support",
    };
    return QStringLiteral("SettingsSection.") + QString::fromLatin1(names[static_cast<int>(section)]);
}

const QList<SettingsNavItem>& settingsNavItems()
{
    static const QList<SettingsNavItem> items = {
        {SettingsSection::studio, QStringLiteral("business_outlined"), QStringLiteral("Estudio"), QStringLiteral("/settings")},
        {SettingsSection::general, QStringLiteral("tune"), QStringLiteral("General"), QStringLiteral("/settings/general")},
        {SettingsSection::categorias, QStringLiteral("category_outlined"), QStringLiteral("Categorías"),
         QStringLiteral("/settings/categorias")},
        {SettingsSection::audit, QStringLiteral("history"), QStringLiteral("Auditoría"), QStringLiteral("/settings/audit")},
        {SettingsSection::flujos, QStringLiteral("auto_awesome"), QStringLiteral("Flujos"), QStringLiteral("/settings/flows")},
        {SettingsSection::apariencia, QStringLiteral("palette_outlined"), QStringLiteral("Apariencia"),
         QStringLiteral("/settings/apariencia")},
        {SettingsSection::whatsapp, QStringLiteral("chat_outlined"), QStringLiteral("WhatsApp"),
         QStringLiteral("/settings/whatsapp")},
        {SettingsSection::backup, QStringLiteral("backup_outlined"), QStringLiteral("Backup"), QStringLiteral("/settings/backup")},
        {SettingsSection::credenciales, QStringLiteral("lock_outlined"), QStringLiteral("Credenciales"),
         QStringLiteral("/settings/credenciales")},
        {SettingsSection::terminos, QStringLiteral("description_outlined"), QStringLiteral("Términos"),
         QStringLiteral("/settings/terminos")},
        {SettingsSection::arca, QStringLiteral("account_balance_outlined"), QStringLiteral("ARCA"), QStringLiteral("/settings/arca")},
        {SettingsSection::support, QStringLiteral("support_agent_outlined"), QStringLiteral("Soporte"),
         QStringLiteral("/settings/soporte")},
    };
    return items;
}

const SettingsNavItem& settingsNavItem(SettingsSection section)
{
    for (const SettingsNavItem& item : settingsNavItems()) {
        if (item.section == section)
            return item;
    }
    return settingsNavItems().constFirst();
}

} // namespace tallyra
