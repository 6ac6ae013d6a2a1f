#pragma once

#include "db/sqlite/sql_value.h"
#include "platform/clock.h"
#include "vault/domain/credential_repository.h"
#include "vault/domain/crypto_service.h"
#include "vault/domain/vault_state.h"

#include <memory>

namespace tallyra {

struct ClientCredentialRow;

// The credentials in client_credentials: system and label in plain text, username, password and
// notes each sealed under the vault key with a nonce of its own, fresh at every write.
class SqliteCredentialRepository final : public CredentialRepository {
public:
    SqliteCredentialRepository(std::shared_ptr<CryptoService> crypto, VaultKeyGetter key,
                              std::shared_ptr<const Clock> clock);

    QCoro::Task<Credential> create(db::Executor& executor, CredentialDraft input) override;
    QCoro::Task<Credential> update(db::Executor& executor, Credential credential) override;
    QCoro::Task<void> remove(db::Executor& executor, qint64 id) override;
    QCoro::Task<std::optional<Credential>> findById(db::Executor& executor, qint64 id) override;
    QCoro::Task<QList<Credential>> findByClient(db::Executor& executor, QString clientId) override;
    QCoro::Task<QStringList> distinctSystems(db::Executor& executor) override;
    QCoro::Task<ResealOutcome> resealAll(db::Executor& executor, SecretKeyPtr from, SecretKeyPtr to,
                               QString changedAt) override;

private:
    SecretKeyPtr requireKey() const;
    Credential open(const SecretKey& key, const ClientCredentialRow& row) const;
    // The row opened, or, when any of it does not map or open, its plain columns marked unreadable.
    Credential openOrMarkUnreadable(const SecretKey& key, const db::QueryResult& result, std::size_t row) const;

    std::shared_ptr<CryptoService> m_crypto;
    VaultKeyGetter m_key;
    std::shared_ptr<const Clock> m_clock;
};

} // namespace tallyra
