/*
 * Gathers what the vault dialogs, the credentials tab and the settings panel need from the vault
 * module. The tab and the panel both embed the dialog dependencies, so all of them watch the same
 * vault state. The clipboard is the exception to plain wiring: it hangs from the application
 * object and is found again by name.
 */
#include "app/vault_screens.h"

#include "app/providers.h"
#include "audit/application/audit_service.h"
#include "audit/audit_module.h"
#include "schema/tallyra_database.h"
#include "vault/application/vault_state_notifier.h"
#include "vault/presentation/secret_clipboard.h"
#include "vault/vault_module.h"

#include <QCoreApplication>

namespace tallyra {

VaultDialogDeps vaultDialogDeps(Providers& providers)
{
    VaultDialogDeps deps;
    deps.vault = &providers.vault().state();
    deps.reset = &providers.vault().resetService();
    return deps;
}

CredentialsTabDeps credentialsTabDeps(Providers& providers)
{
    CredentialsTabDeps deps;
    deps.dialogs = vaultDialogDeps(providers);
    deps.credentials = providers.vault().credentialService();
    deps.clipboard = runSecretClipboard(&providers.vault().state());
    return deps;
}

VaultPanelDeps vaultPanelDeps(Providers& providers)
{
    VaultPanelDeps deps;
    deps.dialogs = vaultDialogDeps(providers);
    deps.credentials = providers.vault().credentialService();
    deps.autoLockSeconds = &providers.vault().autoLockSeconds();
    // A pointer to the module goes into the closure, so the module has to outlive the panel.
    VaultModule* vault = &providers.vault();
    deps.saveAutoLockSeconds = [vault](int seconds) { return vault->saveAutoLockSeconds(seconds); };
    return deps;
}

SecretClipboard* runSecretClipboard(VaultStateNotifier* vault)
{
    QCoreApplication* app = QCoreApplication::instance();
    const QString name = QStringLiteral("runSecretClipboard");
    // A later call returns here without connecting again, so the notifier of the first call is the
    // one that is watched. The QCoreApplication must already exist.
    if (auto* existing = app->findChild<SecretClipboard*>(name, Qt::FindDirectChildrenOnly))
        return existing;
    auto* clipboard = new SecretClipboard({}, app);
    // The lookup above depends on this name; without it every call would make another clipboard.
    clipboard->setObjectName(name);
    // A copied secret goes with the lock, like every other opened one.
    QObject::connect(vault, &VaultStateNotifier::stateChanged, clipboard, [vault, clipboard] {
        // The signal does not tell which way the state moved, so the state is read: only a vault
        // that is not unlocked clears the clipboard.
        if (!vault->state().isUnlocked())
            clipboard->clearPendingNow();
    });
    return clipboard;
}

} // namespace tallyra
