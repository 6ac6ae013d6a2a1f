#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QStackedWidget;

namespace tallyra {

class AppPreferencesRepository;
class AutoBackupConfigProvider;

namespace db {
class Executor;
}

// The automatic-backup card of the backup panel: when the last automatic backup ran and how
// many are kept. The retention is saved, on `executor`, when the field is submitted or loses focus.
class AutoBackupSection : public QWidget {
    Q_OBJECT
public:
    AutoBackupSection(AutoBackupConfigProvider* config, std::shared_ptr<AppPreferencesRepository> preferences,
                      db::Executor& executor, QWidget* parent = nullptr);

    QLineEdit* retentionField() const { return m_retention; }
    QLabel* lastRunLabel() const { return m_lastRun; }
    QLabel* retentionError() const { return m_retentionError; }
    // 0 loading, 1 error, 2 values.
    int shownState() const;

    // "nunca", or the local date (the locale's short numeric form) and the 24-hour time.
    static QString lastRunText(const std::optional<QDateTime>& lastRun);

private:
    void render();
    bool validate();
    void persistIfValid();

    QPointer<AutoBackupConfigProvider> m_config;
    std::shared_ptr<AppPreferencesRepository> m_preferences;
    db::Executor* m_executor;
    QStackedWidget* m_states;
    QLabel* m_error;
    QLabel* m_lastRun;
    QLineEdit* m_retention;
    QLabel* m_retentionError;
    QLabel* m_retentionHelp;
    bool m_filled = false;
};

} // namespace tallyra
