#pragma once

#include "settings/application/preference_notifier.h"

namespace tallyra {

// The preferences held by the settings module. Each loads on load() and changes with set(),
// on the executor it was given.

class ThemeModeNotifier final : public PreferenceNotifier<ThemeModeChoice> {
public:
    explicit ThemeModeNotifier(std::shared_ptr<AppPreferencesRepository> repository, db::Executor& executor,
                               QObject* parent = nullptr);
};

class PaletteNotifier final : public PreferenceNotifier<Palette> {
public:
    explicit PaletteNotifier(std::shared_ptr<AppPreferencesRepository> repository, db::Executor& executor,
                             QObject* parent = nullptr);
};

class UiSizeNotifier final : public PreferenceNotifier<UiSize> {
public:
    explicit UiSizeNotifier(std::shared_ptr<AppPreferencesRepository> repository, db::Executor& executor,
                            QObject* parent = nullptr);
};

class ShowRevertedDeletedCtaCteNotifier final : public PreferenceNotifier<bool> {
public:
    explicit ShowRevertedDeletedCtaCteNotifier(std::shared_ptr<AppPreferencesRepository> repository,
                                               db::Executor& executor, QObject* parent = nullptr);
};

class ShowRevertedDeletedPagosNotifier final : public PreferenceNotifier<bool> {
public:
    explicit ShowRevertedDeletedPagosNotifier(std::shared_ptr<AppPreferencesRepository> repository,
                                              db::Executor& executor, QObject* parent = nullptr);
};

class ShowRevertedDeletedDevengamientosNotifier final : public PreferenceNotifier<bool> {
public:
    explicit ShowRevertedDeletedDevengamientosNotifier(std::shared_ptr<AppPreferencesRepository> repository,
                                                       db::Executor& executor, QObject* parent = nullptr);
};

class ArcaProductionEnabledNotifier final : public PreferenceNotifier<bool> {
public:
    explicit ArcaProductionEnabledNotifier(std::shared_ptr<AppPreferencesRepository> repository, db::Executor& executor,
                                           QObject* parent = nullptr);
};

// The collapsed navigation rail. Its load and its toggle never fail towards the caller: a
// failed load shows expanded, a failed save shows the old value again; both are logged.
class NavSidebarCollapsedNotifier final : public PreferenceNotifier<bool> {
public:
    explicit NavSidebarCollapsedNotifier(std::shared_ptr<AppPreferencesRepository> repository, db::Executor& executor,
                                         QObject* parent = nullptr);

    QCoro::Task<void> toggle();

protected:
    void loaded(std::optional<bool> value, std::exception_ptr error, QString stackTrace) override;
};

} // namespace tallyra
