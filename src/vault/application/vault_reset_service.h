#pragma once

#include "vault/domain/master_key_meta_repository.h"
#include "vault/domain/vault_state.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace tallyra {

namespace db {
class Executor;
}

class AuditServicePort;

// Empties the vault (the way out of a forgotten master password): every row of
// client_credentials and the master key row go in one transaction, the vault returns to not
// initialised and the destruction is recorded in the audit trail.
class VaultResetService {
public:
    struct Deps {
        db::Executor* database = nullptr;
        std::shared_ptr<MasterKeyMetaRepository> masterKeys;
        std::function<VaultStateKind()> currentState;
        std::function<void()> markReset;
        std::shared_ptr<AuditServicePort> audit;
    };

    explicit VaultResetService(Deps deps);

    // The number of credential rows destroyed (0, and nothing touched, when there is no vault).
    // Throws VaultResetError when the transaction fails.
    QCoro::Task<int> resetVault();
    QCoro::Task<int> countCredentials();

private:
    Deps m_deps;
};

} // namespace tallyra
