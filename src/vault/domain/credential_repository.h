#pragma once

#include "vault/domain/credential.h"
#include "vault/domain/secret_key.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QStringList>

#include <optional>

namespace tallyra {

namespace db {
class Executor;
}

// The clients' credentials, sealed under the vault key. Every method that needs the key fails
// with VaultLockedError while the vault is locked, before anything is read or written.
class CredentialRepository {
public:
    virtual ~CredentialRepository() = default;

    virtual QCoro::Task<Credential> create(db::Executor& executor, CredentialDraft input) = 0;
    // Throws CredentialNotFoundError when no row has the credential's id.
    virtual QCoro::Task<Credential> update(db::Executor& executor, Credential credential) = 0;
    // A missing id deletes nothing. Needs no key.
    virtual QCoro::Task<void> remove(db::Executor& executor, qint64 id) = 0;
    virtual QCoro::Task<std::optional<Credential>> findById(db::Executor& executor, qint64 id) = 0;
    // The client's credentials, the tax-agency rows left out.
    virtual QCoro::Task<QList<Credential>> findByClient(db::Executor& executor, QString clientId) = 0;
    // Every system with a credential, once each, in code-point order. Needs no key.
    virtual QCoro::Task<QStringList> distinctSystems(db::Executor& executor) = 0;
    // Re-seals every row of the table, whatever its kind, from `from` to `to`, and stamps
    // `changedAt`. Gives the number of rows. For the master password change, inside its transaction.
    virtual QCoro::Task<int> resealAll(db::Executor& executor, SecretKeyPtr from, SecretKeyPtr to,
                                       QString changedAt) = 0;
};

} // namespace tallyra
