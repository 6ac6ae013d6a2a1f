#pragma once

#include "design_system/feedback/modal_overlay.h"
#include "onboarding/domain/update_info.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <functional>

class QLabel;
class QPushButton;
class QTextBrowser;
class QVBoxLayout;

namespace tallyra {

class UpdateStatus;

// What the update dialogs work with: the published update and progress, how a run is started
// (without waiting for it) and the backup offered before a mandatory update.
struct UpdateDialogSources {
    UpdateStatus* status = nullptr;
    std::function<void(const UpdateInfo&)> startRun;
    // Writes a backup now and gives its file's path.
    std::function<QCoro::Task<QString>()> backupNow;

};

// Presents an available update and offers "Actualizar ahora"; a mandatory one cannot be dismissed
// and offers a backup first. Children: "updateModalTitle", "updateModalLead", "updateModalNotes"
// (with notes), "updateModalBackupDone" (after a backup), "updateModalClose" (optional updates),
// "updateModalBackup" (mandatory ones), "updateModalUpdate".
class UpdateModal final : public ModalOverlay {
    Q_OBJECT
public:
    UpdateModal(QWidget* context, UpdateInfo info, UpdateDialogSources sources);

    const UpdateInfo& info() const { return m_info; }
    bool backupDone() const { return m_backupDone; }

Q_SIGNALS:
    // The backup before updating ended, written or not.
    void backupFinished();

private:
    void startUpdate();
    static QCoro::Task<void> doBackup(QPointer<UpdateModal> self);

    UpdateInfo m_info;
    UpdateDialogSources m_sources;
    QWidget* m_backupDoneRow = nullptr;
    bool m_backupDone = false;
};

// Follows a run until the application ends or the run fails; it has no button but "Reintentar"
// after a failure and closes itself when the progress goes back to idle or available.
// Children: "updateProgressTitle", "updateProgressBar", "updateProgressText", "updateProgressRetry".
class UpdateProgressDialog final : public ModalOverlay {
    Q_OBJECT
public:
    UpdateProgressDialog(QWidget* context, UpdateDialogSources sources);

    // "45.3 MB" for 45 300 000 bytes, "— MB" without an update.
    static QString sizeText(const std::optional<UpdateInfo>& info);

private:
    void rebuild();

    UpdateDialogSources m_sources;
    QLabel* m_title;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_column;
    bool m_closing = false;
};

// Each opens its dialog over the window of `context`; the dialog deletes itself when closed.
UpdateModal* showUpdateModal(QWidget* context, const UpdateInfo& info, const UpdateDialogSources& sources);
UpdateProgressDialog* showUpdateProgressDialog(QWidget* context, const UpdateDialogSources& sources);

} // namespace tallyra
