#pragma once

#include "design_system/feedback/one_shot_timer.h"
#include "vault/domain/secret_text.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

namespace tallyra {

// Puts secrets on the system clipboard, marked as secret for clipboard managers, and empties
// the clipboard 30 seconds after each copy. One pending clearing per source (a credential row):
// a new copy from the same source replaces it, a copy from another source does not. It lives for
// the whole run, so a clearing still runs after the screen that copied has gone. The text it put
// on the clipboard is overwritten when the clipboard is emptied or takes another copy.
class SecretClipboard final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kClearAfter{30};
    using TimerFactory = std::function<std::unique_ptr<OneShotTimer>()>;

    explicit SecretClipboard(TimerFactory timers = {}, QObject* parent = nullptr);
    ~SecretClipboard() override;

    // The value goes on the clipboard and its clearing is scheduled before anything else can fail.
    void copy(qint64 source, const SecretText& value);
    int pendingClearings() const;
    // Empties the clipboard now when a clearing is pending (the application is closing, the
    // vault locked).
    void clearPendingNow();

private:
    void clear(qint64 source);
    // Overwrites the text last put on the clipboard, shared with the clipboard's own copy.
    void wipeCopied();

    TimerFactory m_timers;
    std::map<qint64, std::unique_ptr<OneShotTimer>> m_timersBySource;
    std::map<qint64, bool> m_pending;
    QString m_copied;
};

} // namespace tallyra
