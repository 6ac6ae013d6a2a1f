/*
 * Lets the categories and client features read and write their switches without knowing the
 * preferences store. Each adapter pairs the shared store with an executor and passes calls
 * straight through, keeping no copy of the value.
 */
#include "app/preference_adapters.h"

#include "settings/domain/app_preferences_repository.h"

namespace tallyra {

StoredEnableSubcategorias::StoredEnableSubcategorias(std::shared_ptr<AppPreferencesRepository> preferences,
                                                     db::Executor& executor)
    : m_preferences(std::move(preferences))
    , m_executor(&executor)
{
}

QCoro::Task<bool> StoredEnableSubcategorias::getEnableSubcategorias()
{
    // The store's own task is handed back, not awaited here, so its result or exception reaches
    // the caller directly.
    return m_preferences->getEnableSubcategorias(*m_executor);
}

QCoro::Task<void> StoredEnableSubcategorias::setEnableSubcategorias(bool value)
{
    return m_preferences->setEnableSubcategorias(*m_executor, value);
}

StoredEnableClientGroups::StoredEnableClientGroups(std::shared_ptr<AppPreferencesRepository> preferences,
                                                   db::Executor& executor)
    : m_preferences(std::move(preferences))
    , m_executor(&executor)
{
}

QCoro::Task<bool> StoredEnableClientGroups::getEnableClientGroups()
{
    return m_preferences->getEnableClientGroups(*m_executor);
}

QCoro::Task<void> StoredEnableClientGroups::setEnableClientGroups(bool value)
{
    return m_preferences->setEnableClientGroups(*m_executor, value);
}

} // namespace tallyra
