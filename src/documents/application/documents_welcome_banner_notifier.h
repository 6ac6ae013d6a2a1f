#pragma once

#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>
#include <optional>

namespace tallyra {

namespace db {
class Executor;
}

class AppPreferencesRepository;

// Whether the user has seen the banner that tells where documents are stored, read once per run
// from the preferences and changed only by markSeen().
class DocumentsWelcomeBannerNotifier final : public QObject {
    Q_OBJECT
public:
    DocumentsWelcomeBannerNotifier(std::shared_ptr<AppPreferencesRepository> preferences, db::Executor& executor,
                                   QObject* parent = nullptr);

    // None while loading and after a failed read (the banner then stays hidden).
    std::optional<bool> seen() const { return m_seen; }
    // Starts the read on its first call; later calls do nothing.
    void ensureLoaded();
    // Hides the banner at once, then stores the choice. A failed save is logged only: the
    // banner stays hidden for this run and shows again at the next start.
    QCoro::Task<void> markSeen();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> load();

    std::shared_ptr<AppPreferencesRepository> m_preferences;
    db::Executor& m_executor;
    std::optional<bool> m_seen;
    bool m_started = false;
};

} // namespace tallyra
