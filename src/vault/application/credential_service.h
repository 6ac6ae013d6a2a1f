#pragma once

#include "vault/domain/credential.h"
#include "vault/domain/credential_repository.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QStringList>

#include <memory>

namespace tallyra {

namespace db {
class Executor;
}

class AuditServicePort;
class VaultStateNotifier;

// What the credential screens do with the clients' logins: list, create, edit, delete, record
// that one was opened or copied, and change the master password. Writes go through the audited
// store; what needs the key fails with VaultLockedError while the vault is locked.
class CredentialService {
public:
    struct Deps {
        // The audited store.
        std::shared_ptr<CredentialRepository> credentials;
        db::Executor* database = nullptr;
        VaultStateNotifier* vault = nullptr;
        std::shared_ptr<AuditServicePort> audit;
    };

    explicit CredentialService(Deps deps);

    // The client's credentials, opened (a damaged one marked unreadable).
    QCoro::Task<QList<Credential>> listForClient(QString clientId);
    // Every system with a credential, once each: the form's suggestions.
    QCoro::Task<QStringList> knownSystems();
    QCoro::Task<Credential> create(CredentialDraft draft);
    // Throws CredentialNotFoundError when the credential is gone.
    QCoro::Task<Credential> update(Credential credential);
    QCoro::Task<void> remove(qint64 id);
    // Audit records of an opened credential and of a copied value ("usuario", "contraseña"):
    // the system and the field only, never a secret.
    QCoro::Task<void> recordViewed(Credential credential);
    QCoro::Task<void> recordCopied(Credential credential, QString field);
    // Re-seals every credential under a key from `next`; gives the damaged rows left as they were.
    QCoro::Task<QList<UnresealedCredential>> changeMasterPassword(SecretText current, SecretText next);

private:
    Deps m_deps;
};

} // namespace tallyra
