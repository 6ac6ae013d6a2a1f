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

// A row that could not be opened under the old key while the vault's key changed: it stays as it
// was (unreadable, as before) and is named to the user.
struct UnresealedCredential {
    qint64 id = 0;
    QString clientId;
    QString system;
    std::optional<QString> label;
};

// What a re-seal of the whole table did.
struct ResealOutcome {
    int resealed = 0;
    QList<UnresealedCredential> skipped;
};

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
    // `changedAt`. A row that does not open under `from` (damaged) is left as it is and listed;
    // when no row opens at all nothing is written and the failure is raised (a wrong key, not
    // damage). For the master password change, inside its transaction.
    virtual QCoro::Task<ResealOutcome> resealAll(db::Executor& executor, SecretKeyPtr from, SecretKeyPtr to,
                                                 QString changedAt) = 0;
};

} // namespace tallyra
