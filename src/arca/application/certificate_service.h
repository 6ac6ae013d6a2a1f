#pragma once

#include "arca/domain/arca_ports.h"
#include "arca/infrastructure/rsa_private_key.h"
#include "vault/domain/crypto_service.h"
#include "vault/domain/vault_state.h"

#include <memory>

namespace tallyra {

namespace db {
class Executor;
}

class Clock;
class PassphraseCache;

// Imports the studio's certificate and key (the key sealed in the vault) and loads the key back
// for signing.
class CertificateService {
public:
    struct Deps {
        std::shared_ptr<ArcaCredentialsRepository> credentials;
        std::shared_ptr<PassphraseCache> passphrases;
        QString certificateFolder;
        db::Executor* database = nullptr;
        std::shared_ptr<CryptoService> crypto;
        VaultKeyGetter vaultKey;
        std::shared_ptr<const Clock> clock;
    };

    explicit CertificateService(Deps deps);

    // Checks certificate and key (the key must be the certificate's), files the certificate,
    // seals the key PEM as it is in the vault and records the credentials, which it returns.
    QCoro::Task<ArcaCredentials> loadAndValidate(QString certificatePem, QString keyPem,
                                                 std::optional<QString> passphrase = std::nullopt,
                                                 std::optional<Cuit> expectedCuit = std::nullopt);
    // Raises CertificateError only.
    QCoro::Task<RsaPrivateKey> loadPrivateKey(ArcaCredentials credentials);

    // Reads a key on a worker: an encrypted key's derivation takes its time.
    static QCoro::Task<RsaPrivateKey> parseKeyOffThread(QString pem, std::optional<QString> passphrase);

private:
    QCoro::Task<qint64> storeKeyInVault(const SecretKeyPtr& key, QString keyPem);

    Deps m_deps;
};

} // namespace tallyra
