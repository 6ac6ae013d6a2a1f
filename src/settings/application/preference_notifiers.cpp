/*
 * Binds each preference to its getter, its setter and the value that stands in until one is
 * loaded; the base template does the rest. Only the navigation rail differs: it overrides loaded()
 * and adds toggle(), so that failures end in the log and in a data state, not an error state.
 * toggle() keeps the order of set(): copy what is needed, raise the change count, show, then save.
 */
#include "settings/application/preference_notifiers.h"

#include "shared/logging/logger.h"
#include "shared/logging/stack_trace.h"

namespace tallyra {

namespace {

using Repo = AppPreferencesRepository;

Logger navLogger()
{
    return Logger::get(QStringLiteral("tallyra.app.nav_sidebar"));
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

ThemeModeNotifier::ThemeModeNotifier(std::shared_ptr<Repo> repository, db::Executor& executor, QObject* parent)
    : PreferenceNotifier(std::move(repository), executor, &Repo::getThemeMode, &Repo::setThemeMode, kDefaultThemeMode,
                         parent)
{
}

PaletteNotifier::PaletteNotifier(std::shared_ptr<Repo> repository, db::Executor& executor, QObject* parent)
    : PreferenceNotifier(std::move(repository), executor, &Repo::getPalette, &Repo::setPalette, kDefaultPalette, parent)
{
}

UiSizeNotifier::UiSizeNotifier(std::shared_ptr<Repo> repository, db::Executor& executor, QObject* parent)
    : PreferenceNotifier(std::move(repository), executor, &Repo::getUiSize, &Repo::setUiSize, kDefaultUiSize, parent)
{
}

// The getters of the bool preferences share one type, and so do the setters, so a mismatched pair
// would compile and save to another preference.
ShowRevertedDeletedCtaCteNotifier::ShowRevertedDeletedCtaCteNotifier(std::shared_ptr<Repo> repository,
                                                                     db::Executor& executor, QObject* parent)
    : PreferenceNotifier(std::move(repository), executor, &Repo::getShowRevertedDeletedCtaCte,
                         &Repo::setShowRevertedDeletedCtaCte, false, parent)
{
}

ShowRevertedDeletedPagosNotifier::ShowRevertedDeletedPagosNotifier(std::shared_ptr<Repo> repository,
                                                                   db::Executor& executor, QObject* parent)
    : PreferenceNotifier(std::move(repository), executor, &Repo::getShowRevertedDeletedPagos,
                         &Repo::setShowRevertedDeletedPagos, false, parent)
{
}

ShowRevertedDeletedDevengamientosNotifier::ShowRevertedDeletedDevengamientosNotifier(std::shared_ptr<Repo> repository,
                                                                                     db::Executor& executor,
                                                                                     QObject* parent)
    : PreferenceNotifier(std::move(repository), executor, &Repo::getShowRevertedDeletedDevengamientos,
                         &Repo::setShowRevertedDeletedDevengamientos, false, parent)
{
}

// The last false is the fallback: the preference counts as off while loading and after a failed
// load.
ArcaProductionEnabledNotifier::ArcaProductionEnabledNotifier(std::shared_ptr<Repo> repository, db::Executor& executor,
                                                             QObject* parent)
    : PreferenceNotifier(std::move(repository), executor, &Repo::getArcaProductionEnabled,
                         &Repo::setArcaProductionEnabled, false, parent)
{
}

NavSidebarCollapsedNotifier::NavSidebarCollapsedNotifier(std::shared_ptr<Repo> repository, db::Executor& executor,
                                                         QObject* parent)
    : PreferenceNotifier(std::move(repository), executor, &Repo::getNavSidebarCollapsed, &Repo::setNavSidebarCollapsed,
                         false, parent)
{
}

// Called by runLoad() with the outcome of the first load, unless a change was made meanwhile.
// Showing false as ordinary data keeps hasError() false.
void NavSidebarCollapsedNotifier::loaded(std::optional<bool> value, std::exception_ptr error, QString stackTrace)
{
    if (error) {
        navLogger().warning(QStringLiteral("failed to load nav sidebar collapsed pref"), error, stackTrace);
        showData(false);
        return;
    }
    showData(*value);
}

QCoro::Task<void> NavSidebarCollapsedNotifier::toggle()
{
    // The store and the executor are fetched now, since after the wait only the QPointer tells
    // whether the notifier still exists.
    QPointer<NavSidebarCollapsedNotifier> self(this);
    const std::shared_ptr<Repo> store = repository();
    db::Executor& database = executor();
    // With nothing loaded yet, old is the fallback false, so the first toggle shows and saves
    // true.
    const bool old = valueOrFallback();
    const bool next = !old;
    navLogger().info(QStringLiteral("nav sidebar toggle: ") + boolText(old) + QStringLiteral(" → ") + boolText(next));
    // Makes a first load that is still running discard its result, which would otherwise undo the
    // toggle on screen.
    ++m_changeCount;
    showData(next);
    std::exception_ptr failure;
    try {
        auto save = store->setNavSidebarCollapsed(database, next);
        co_await std::move(save);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    // Logged even if the notifier is gone; only the return to the old value needs it alive. The
    // exception stops here, so the caller's await ends normally.
    navLogger().warning(QStringLiteral("nav sidebar toggle persist failed"), failure, currentStackTrace());
    if (self)
        self->showData(old);
}

} // namespace tallyra
