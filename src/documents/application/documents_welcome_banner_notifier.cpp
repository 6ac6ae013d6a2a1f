/*
 * Holds the seen flag of the documents banner in memory and keeps it in step with the stored
 * preference. ensureLoaded() starts a background read, markSeen() sets the flag and then saves it,
 * and both announce a new value through changed(). When the two overlap, the value set by
 * markSeen() wins over the one read.
 */
#include "documents/application/documents_welcome_banner_notifier.h"

#include "settings/domain/app_preferences_repository.h"
#include "shared/logging/fire_and_forget.h"
#include "shared/logging/logger.h"

#include <QPointer>

namespace tallyra {

namespace {

Logger bannerLog()
{
    return Logger::get(QStringLiteral("tallyra.documents.welcome_banner"));
}

} // namespace

DocumentsWelcomeBannerNotifier::DocumentsWelcomeBannerNotifier(std::shared_ptr<AppPreferencesRepository> preferences,
                                                               db::Executor& executor, QObject* parent)
    : QObject(parent), m_preferences(std::move(preferences)), m_executor(executor)
{
}

void DocumentsWelcomeBannerNotifier::ensureLoaded()
{
    if (m_started)
        return;
    // Set before the read starts, so a second call during it begins no other. It stays set after a
    // failure, so the read is not retried.
    m_started = true;
    fireAndForget(load());
}

QCoro::Task<void> DocumentsWelcomeBannerNotifier::load()
{
    // The notifier may be destroyed while the read is suspended; the pointer then turns null and
    // the result is dropped.
    QPointer<DocumentsWelcomeBannerNotifier> self = this;
    try {
        QCoro::Task<bool> read = m_preferences->getDocumentsModuleSeenV1(m_executor);
        const bool seen = co_await std::move(read);
        // "Entendido" may have been pressed while the read ran.
        if (self && !self->m_seen) {
            self->m_seen = seen;
            Q_EMIT self->changed();
        }
    } catch (...) {
        bannerLog().warning(QStringLiteral("Could not read whether the documents banner was seen"),
                            std::current_exception());
    }
}

QCoro::Task<void> DocumentsWelcomeBannerNotifier::markSeen()
{
    // Set before the save suspends, so a load() still in flight finds a value and leaves it alone.
    m_seen = true;
    Q_EMIT changed();
    try {
        QCoro::Task<void> save = m_preferences->setDocumentsModuleSeenV1(m_executor, true);
        co_await std::move(save);
    } catch (...) {
        bannerLog().warning(QStringLiteral("Could not store that the documents banner was seen"),
                            std::current_exception());
    }
}

} // namespace tallyra
