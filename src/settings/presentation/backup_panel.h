#pragma once

#include "settings/backup/domain/vault_presence.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace tallyra {

class AutoBackupConfigProvider;
class AutoBackupSection;
class BackupService;
class FilePicker;
class StudioSettingsService;

// What the backup panel works with.
struct BackupPanelDeps {
    std::shared_ptr<StudioSettingsService> studioSettings;
    BackupService* backups = nullptr;
    std::shared_ptr<FilePicker> filePicker;
    AutoBackupConfigProvider* autoBackupConfig = nullptr;
    // Drops the shared studio settings after the backup folder is stored.
    std::function<void()> invalidateStudioSettings;
};

// The "Backup" section: the backup folder, a manual backup, the staged restore, and the
// automatic-backup card.
class BackupPanel : public QWidget {
    Q_OBJECT
public:
    BackupPanel(std::optional<QString> backupDir, BackupPanelDeps deps, QWidget* parent = nullptr);

    QLineEdit* folderField() const { return m_folder; }
    QToolButton* clearFolderButton() const { return m_clear; }
    QPushButton* chooseFolderButton() const { return m_choose; }
    QPushButton* backupNowButton() const { return m_backupNow; }
    QPushButton* restoreButton() const { return m_restore; }
    AutoBackupSection* autoBackupSection() const { return m_autoBackup; }

    static QString vaultWarningText(VaultPresence presence);

Q_SIGNALS:
    // "Cerrar app" after a staged restore: the application releases its running marker and
    // ends, so the staged file is applied at the next start.
    void closeAppRequested();

private:
    void updateClearButton();
    // Where the backups are written: the chosen folder, else the default one.
    QString backupsFolder() const;
    static QCoro::Task<void> pickDir(QPointer<BackupPanel> self);
    static QCoro::Task<void> clearDir(QPointer<BackupPanel> self);
    static QCoro::Task<void> persistDir(std::shared_ptr<StudioSettingsService> service, std::optional<QString> dir,
                                        std::function<void()> invalidate);
    QList<QAbstractButton*> actionButtons() const;
    static QCoro::Task<void> backupNow(QPointer<BackupPanel> self);
    static QCoro::Task<void> restore(QPointer<BackupPanel> self);
    void showRestoreReady(const QString& snapshot);

    BackupPanelDeps m_deps;
    QLineEdit* m_folder;
    QToolButton* m_clear;
    QPushButton* m_choose;
    QPushButton* m_backupNow;
    QPushButton* m_restore;
    AutoBackupSection* m_autoBackup;
};

} // namespace tallyra
