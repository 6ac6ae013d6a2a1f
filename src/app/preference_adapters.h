#pragma once

#include "categories/domain/enable_subcategorias_preference.h"
#include "client/domain/enable_client_groups_preference.h"

#include <memory>

namespace tallyra {

class AppPreferencesRepository;

// The features' switches, read and written through the one preferences store.

class StoredEnableSubcategorias final : public EnableSubcategoriasPreference {
public:
    explicit StoredEnableSubcategorias(std::shared_ptr<AppPreferencesRepository> preferences);
    QCoro::Task<bool> getEnableSubcategorias() override;
    QCoro::Task<void> setEnableSubcategorias(bool value) override;

private:
    std::shared_ptr<AppPreferencesRepository> m_preferences;
};

class StoredEnableClientGroups final : public EnableClientGroupsPreference {
public:
    explicit StoredEnableClientGroups(std::shared_ptr<AppPreferencesRepository> preferences);
    QCoro::Task<bool> getEnableClientGroups() override;
    QCoro::Task<void> setEnableClientGroups(bool value) override;

private:
    std::shared_ptr<AppPreferencesRepository> m_preferences;
};

} // namespace tallyra
