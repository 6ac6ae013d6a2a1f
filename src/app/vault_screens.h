#pragma once

#include "vault/presentation/credentials_tab.h"
#include "vault/presentation/vault_settings_panel.h"

namespace tallyra {

class Providers;
class SecretClipboard;

// The vault's screens over the composition root.
VaultDialogDeps vaultDialogDeps(Providers& providers);
CredentialsTabDeps credentialsTabDeps(Providers& providers);
VaultPanelDeps vaultPanelDeps(Providers& providers);

// The run's one secret clipboard, owned by the application object: its clearings outlive every
// screen, and what is still pending is cleared when the application quits or the vault locks.
SecretClipboard* runSecretClipboard(VaultStateNotifier* vault);

} // namespace tallyra
