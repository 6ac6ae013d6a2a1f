#pragma once

#include "arca/domain/arca_ports.h"
#include "vault/domain/crypto_service.h"

#include <functional>
#include <memory>

namespace tallyra {

namespace db {
class Executor;
}

class AuditServicePort;
class Clock;

// Client portal passwords in client_credentials (system "arca_client_clave_fiscal"), each under its
// own HKDF sub-key of the vault key (the row's 32-byte salt sits in username_nonce). Every store
// and every read is recorded in the audit trail.
class AuditedArcaClaveFiscalRepository final : public ArcaClaveFiscalRepository {
public:
    struct Deps {
        db::Executor& database;
        std::shared_ptr<CryptoService> crypto;
        // The vault key while the vault is unlocked, null otherwise; asked at every call.
        std::function<SecretKeyPtr()> vaultKey;
        std::shared_ptr<AuditServicePort> audit;
        std::shared_ptr<const Clock> clock;
    };

    static const QString kSystem;

    explicit AuditedArcaClaveFiscalRepository(Deps deps);

    // One transaction: the new row (keeping the first created_at of the client's password) and
    // the removal of the client's older password rows. The audit event follows the commit.
    QCoro::Task<void> store(qint64 clientId, SecretText claveFiscal) override;
    QCoro::Task<SecretText> decrypt(qint64 clientId) override;

private:
    Deps m_deps;
};

} // namespace tallyra
