#include "app/preference_adapters.h"

#include "settings/domain/app_preferences_repository.h"

namespace tallyra {

StoredEnableSubcategorias::StoredEnableSubcategorias(std::shared_ptr<AppPreferencesRepository> preferences)
    : m_preferences(std::move(preferences))
{
}

QCoro::Task<bool> StoredEnableSubcategorias::getEnableSubcategorias()
{
    return m_preferences->getEnableSubcategorias();
}

QCoro::Task<void> StoredEnableSubcategorias::setEnableSubcategorias(bool value)
{
    return m_preferences->setEnableSubcategorias(value);
}

StoredEnableClientGroups::StoredEnableClientGroups(std::shared_ptr<AppPreferencesRepository> preferences)
    : m_preferences(std::move(preferences))
{
}

QCoro::Task<bool> StoredEnableClientGroups::getEnableClientGroups()
{
    return m_preferences->getEnableClientGroups();
}

QCoro::Task<void> StoredEnableClientGroups::setEnableClientGroups(bool value)
{
    return m_preferences->setEnableClientGroups(value);
}

} // namespace tallyra
