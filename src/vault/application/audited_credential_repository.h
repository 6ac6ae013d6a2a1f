#pragma once

#include "vault/domain/credential_repository.h"

#include <memory>

namespace tallyra {

class AuditServicePort;

// Records every create, update and delete of a credential after the write, with the credential's
// id, client, system and label only: never a username, password or note.
class AuditedCredentialRepository final : public CredentialRepository {
public:
    AuditedCredentialRepository(std::shared_ptr<CredentialRepository> inner, std::shared_ptr<AuditServicePort> audit);

    QCoro::Task<Credential> create(db::Executor& executor, CredentialDraft input) override;
    QCoro::Task<Credential> update(db::Executor& executor, Credential credential) override;
    QCoro::Task<void> remove(db::Executor& executor, qint64 id) override;
    QCoro::Task<std::optional<Credential>> findById(db::Executor& executor, qint64 id) override;
    QCoro::Task<QList<Credential>> findByClient(db::Executor& executor, QString clientId) override;
    QCoro::Task<QStringList> distinctSystems(db::Executor& executor) override;
    QCoro::Task<ResealOutcome> resealAll(db::Executor& executor, SecretKeyPtr from, SecretKeyPtr to,
                               QString changedAt) override;

private:
    std::shared_ptr<CredentialRepository> m_inner;
    std::shared_ptr<AuditServicePort> m_audit;
};

} // namespace tallyra
