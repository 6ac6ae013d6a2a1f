#pragma once

#include "vault/domain/vault_state.h"
#include "vault/presentation/vault_dialogs.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QFrame>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tallyra {

template <typename T>
class CachedFuture;
class CredentialService;

struct VaultPanelDeps {
    VaultDialogDeps dialogs;
    // The master password change re-seals the credentials through it.
    std::shared_ptr<CredentialService> credentials;
    // The stored auto-lock delay, in seconds.
    CachedFuture<int>* autoLockSeconds = nullptr;
    std::function<QCoro::Task<void>(int seconds)> saveAutoLockSeconds;
};

// The delays the auto-lock card offers: seconds and label.
struct AutoLockChoice {
    int seconds;
    const char* label;
};
const std::vector<AutoLockChoice>& autoLockChoices();

// "Cambiar contraseña maestra": three fields while the vault is open, a note otherwise.
// Children: "currentPassword", "newPassword", "confirmPassword", "currentReveal", "newReveal",
// "changeError", "changeSuccess", "changeButton".
class ChangeMasterPasswordCard final : public QFrame {
    Q_OBJECT
public:
    ChangeMasterPasswordCard(const VaultPanelDeps& deps, QWidget* parent);
    ~ChangeMasterPasswordCard() override;
    void submit();

private:
    static QCoro::Task<void> run(QPointer<ChangeMasterPasswordCard> self, VaultPanelDeps deps, SecretText current,
                                 SecretText next);
    void setBusy(bool busy);

    VaultPanelDeps m_deps;
    QLineEdit* m_current = nullptr;
    QLineEdit* m_new = nullptr;
    QLineEdit* m_confirm = nullptr;
    QLabel* m_error = nullptr;
    QLabel* m_success = nullptr;
    // The damaged rows a change left as they were, named.
    QLabel* m_skipped = nullptr;
    QPushButton* m_change = nullptr;
    bool m_busy = false;
};

// The vault's page of the settings ("Ajustes → Credenciales"): the cards for the vault's state.
// Cards by object name: "setupVaultCard", "unlockVaultCard", "autoLockCard", "changePasswordCard",
// "destroyVaultCard"; the delay drop-down "autoLockCombo".
class VaultSettingsPanel final : public QWidget {
    Q_OBJECT
public:
    explicit VaultSettingsPanel(VaultPanelDeps deps, QWidget* parent = nullptr);

    VaultStateKind shownKind() const { return m_shownKind; }

private:
    void follow();
    void rebuild();
    QWidget* setupCard();
    QWidget* unlockCard();
    QWidget* autoLockCard();
    QWidget* destroyCard();
    static QCoro::Task<void> loadDelay(QPointer<VaultSettingsPanel> self, QPointer<QWidget> card);
    static QCoro::Task<void> chooseDelay(QPointer<VaultSettingsPanel> self, int seconds);
    static QCoro::Task<void> openReset(QPointer<VaultSettingsPanel> self);

    VaultPanelDeps m_deps;
    QVBoxLayout* m_cards;
    VaultStateKind m_shownKind = VaultStateKind::notInitialized;
    bool m_built = false;
};

} // namespace tallyra
