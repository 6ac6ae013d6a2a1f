#pragma once

#include "arca/domain/arca_ports.h"
#include "vault/domain/crypto_service.h"

#include <functional>
#include <memory>

namespace tallyra {

namespace db {
class Executor;
}

// Gives the key that seals stored tickets right now (it changes as the vault locks and unlocks).
using TicketKeySource = std::function<QCoro::Task<SecretKeyPtr>()>;

// Tickets in wsaa_tokens, token and sign each sealed with AES-256-GCM under its own nonce.
class SqliteWsaaTokenRepository final : public WsaaTokenRepository {
public:
    SqliteWsaaTokenRepository(db::Executor& database, std::shared_ptr<CryptoService> crypto, TicketKeySource key);

    // A row that no longer opens (sealed under another key, or altered) counts as absent: the
    // next login replaces it.
    QCoro::Task<std::optional<AuthToken>> getValid(QString serviceId, Cuit cuit, ArcaEnvironment environment,
                                                   QDateTime now, std::optional<QString> currentUser) override;
    // Replaces the row of the same service, CUIT and environment, whatever its owner.
    QCoro::Task<void> upsert(WsaaToken token, AuthToken credentials) override;

private:
    db::Executor& m_database;
    std::shared_ptr<CryptoService> m_crypto;
    TicketKeySource m_key;
};

} // namespace tallyra
