#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QStackedWidget;

namespace tallyra {

class AutoBackupConfigProvider;

// The automatic-backup card of the backup panel: when the last automatic backup ran and how
// many are kept. The retention is saved, through `config`, when the field is submitted or loses focus.
class AutoBackupSection : public QWidget {
    Q_OBJECT
public:
    explicit AutoBackupSection(AutoBackupConfigProvider* config, QWidget* parent = nullptr);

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
    QStackedWidget* m_states;
    QLabel* m_error;
    QLabel* m_lastRun;
    QLineEdit* m_retention;
    QLabel* m_retentionError;
    QLabel* m_retentionHelp;
    bool m_filled = false;
};

} // namespace tallyra
