#pragma once

#include "categories/domain/enable_subcategorias_preference.h"
#include "client/domain/enable_client_groups_preference.h"

#include <memory>

namespace tallyra {

class AppPreferencesRepository;

namespace db {
class Executor;
}

// The features' switches, read and written through the one preferences store on the executor
// given (which must outlive the adapter).

class StoredEnableSubcategorias final : public EnableSubcategoriasPreference {
public:
    StoredEnableSubcategorias(std::shared_ptr<AppPreferencesRepository> preferences, db::Executor& executor);
    QCoro::Task<bool> getEnableSubcategorias() override;
    QCoro::Task<void> setEnableSubcategorias(bool value) override;

private:
    std::shared_ptr<AppPreferencesRepository> m_preferences;
    db::Executor* m_executor;
};

class StoredEnableClientGroups final : public EnableClientGroupsPreference {
public:
    StoredEnableClientGroups(std::shared_ptr<AppPreferencesRepository> preferences, db::Executor& executor);
    QCoro::Task<bool> getEnableClientGroups() override;
    QCoro::Task<void> setEnableClientGroups(bool value) override;

private:
    std::shared_ptr<AppPreferencesRepository> m_preferences;
    db::Executor* m_executor;
};

} // namespace tallyra
