#pragma once

#include "design_system/feedback/modal_overlay.h"
#include "vault/domain/secret_text.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace tallyra {

class RevealButton;
class VaultResetService;
class VaultStateNotifier;

// What the vault's dialogs work with.
struct VaultDialogDeps {
    VaultStateNotifier* vault = nullptr;
    VaultResetService* reset = nullptr;
    // After the vault was emptied: every client's credential list reads again.
    std::function<void()> afterReset;
};

// The card the three dialogs share: a title, a body column and the actions row.
class VaultDialog : public ModalOverlay {
    Q_OBJECT
public:
    bool isBusy() const { return m_busy; }

protected:
    VaultDialog(QWidget* context, bool dismissible, const QString& title, const QString& name);
    QVBoxLayout* body() const { return m_body; }
    QPushButton* addAction(const QString& text, const QString& name, bool filled);
    void setBusy(bool busy);
    // After the dialog's operation: closes with true when it succeeded, otherwise shows the
    // failure on `error` with `lead` before its text form and leaves busy.
    void conclude(const std::exception_ptr& failure, QLabel* error, const QString& lead);
    // Enables the actions for the current fields and busy state.
    virtual void refresh() = 0;

private:
    QVBoxLayout* m_body;
    QWidget* m_actions;
    bool m_busy = false;
};

// "Crear bóveda de credenciales": the master password typed twice and the acknowledgement.
// Children: "setupPassword", "setupConfirm", "setupReveal", "setupAcknowledge", "setupError",
// "cancelButton", "createButton".
class VaultSetupDialog final : public VaultDialog {
    Q_OBJECT
public:
    VaultSetupDialog(QWidget* context, VaultStateNotifier* vault);
    ~VaultSetupDialog() override;
    void submit();

protected:
    void refresh() override;

private:
    static QCoro::Task<void> run(QPointer<VaultSetupDialog> self, VaultStateNotifier* vault, SecretText password);

    VaultStateNotifier* m_vault;
    QLineEdit* m_password;
    QLineEdit* m_confirm;
    QCheckBox* m_acknowledge;
    QLabel* m_error;
    QPushButton* m_cancel;
    QPushButton* m_create;
};

// What the unlock is for: a client's credentials, or the vault as such (the settings, the
// agency's key), where no client is in view.
enum class UnlockPurpose { clientCredentials, vault };

// "Ingresá tu contraseña maestra". Children: "unlockIntro", "unlockPassword", "unlockReveal",
// "unlockError", "unlockBanner" (after many failures) with "bannerResetButton", "cancelButton",
// "unlockButton".
class UnlockDialog final : public VaultDialog {
    Q_OBJECT
public:
    UnlockDialog(QWidget* context, VaultStateNotifier* vault, UnlockPurpose purpose = UnlockPurpose::clientCredentials);
    ~UnlockDialog() override;
    void submit();
    // The banner's "Vaciar bóveda" closed the dialog: the reset dialog follows.
    bool resetRequested() const { return m_resetRequested; }

protected:
    void refresh() override;

private:
    static QCoro::Task<void> run(QPointer<UnlockDialog> self, VaultStateNotifier* vault, SecretText password);

    VaultStateNotifier* m_vault;
    QLineEdit* m_password;
    QLabel* m_error;
    QWidget* m_banner;
    QPushButton* m_cancel;
    QPushButton* m_unlock;
    bool m_resetRequested = false;
};

// "Vaciar bóveda": the count of what goes and the typed confirmation "VACIAR".
// Children: "resetCount", "resetCountProgress", "resetConfirm", "resetError", "cancelButton",
// "resetButton".
class ResetVaultDialog final : public VaultDialog {
    Q_OBJECT
public:
    ResetVaultDialog(QWidget* context, VaultDialogDeps deps);
    void submit();
    bool phraseMatches() const { return m_matches; }

protected:
    void refresh() override;

private:
    static QCoro::Task<void> loadCount(QPointer<ResetVaultDialog> self, VaultResetService* reset);
    static QCoro::Task<void> run(QPointer<ResetVaultDialog> self, VaultDialogDeps deps);

    VaultDialogDeps m_deps;
    QLabel* m_count;
    QProgressBar* m_countProgress;
    QLineEdit* m_confirm;
    QLabel* m_error;
    QPushButton* m_cancel;
    QPushButton* m_reset;
    bool m_matches = false;
};

// Each opens its dialog over the window of `context` and gives true when the vault was created,
// unlocked or emptied.
QCoro::Task<bool> showVaultSetupDialog(QWidget* context, VaultDialogDeps deps);
QCoro::Task<bool> showUnlockDialog(QWidget* context, VaultDialogDeps deps,
                                   UnlockPurpose purpose = UnlockPurpose::clientCredentials);
QCoro::Task<bool> showResetVaultDialog(QWidget* context, VaultDialogDeps deps);

// The unlock message after a wrong password, by the count of failures so far.
QString wrongPasswordMessage(int failedAttempts);

} // namespace tallyra
