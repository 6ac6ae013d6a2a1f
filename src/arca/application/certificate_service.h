#pragma once

#include "arca/domain/arca_ports.h"
#include "arca/domain/certificate_file.h"
#include "arca/domain/certificate_ports.h"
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
        // The data folder: certificates go in its "arca/certs".
        QString dataFolder;
        db::Executor* database = nullptr;
        std::shared_ptr<CryptoService> crypto;
        VaultKeyGetter vaultKey;
        std::shared_ptr<const Clock> clock;
        std::shared_ptr<const CertificateParser> parser;
        std::shared_ptr<SealedKeyStore> sealedKeys;
        ArcaCredentialsRepositoryOn credentialsOn;
    };

    // A certificate and key that passed every check, its file written: what install() records.
    struct CheckedImport {
        CertParseResult certificate;
        QString keyPem;
        QString certFilePath;
    };

    explicit CertificateService(Deps deps);

    // The studio's certificate record; none without one.
    QCoro::Task<std::optional<ArcaCredentials>> storedCredentials();

    // Checks certificate and key (the key must be the certificate's), files the certificate,
    // seals the key PEM as it is in the vault and records the credentials, which it returns.
    // The key row and the record are written in one transaction.
    QCoro::Task<ArcaCredentials> loadAndValidate(QString certificatePem, QString keyPem,
                                                 std::optional<QString> passphrase = std::nullopt,
                                                 std::optional<Cuit> expectedCuit = std::nullopt);
    // The steps of loadAndValidate apart, for a caller that records more in the same transaction:
    // the checks and the file (no database work), then the writes on `executor`. A new key row
    // replaces the older studio keys.
    QCoro::Task<CheckedImport> checkImport(QString certificatePem, QString keyPem, std::optional<QString> passphrase,
                                           std::optional<Cuit> expectedCuit);
    QCoro::Task<ArcaCredentials> install(db::Executor& executor, CheckedImport checked);
    // Raises CertificateError only.
    QCoro::Task<RsaPrivateKey> loadPrivateKey(ArcaCredentials credentials);

    // Reads a key on a worker: an encrypted key's derivation takes its time.
    QCoro::Task<RsaPrivateKey> parseKeyOffThread(QString pem, std::optional<QString> passphrase);
    // Raises CertificateError only.
    CertParseResult parseCertificate(const QString& pem) const;
    // The same on a worker: a chosen file's text is not parsed on the window's thread.
    QCoro::Task<CertParseResult> parseCertificateOffThread(QString pem);
    // The PEM text of a file the user chose for the certificate or the key, read on a worker: at
    // most kCertificateFileCap bytes (a larger file is refused unread), DER turned into PEM. Raises
    // CertificateError with a Spanish sentence saying what is wrong with the file.
    static QCoro::Task<QString> readChosenFile(QString path, CertificateFileKind kind);
    const std::shared_ptr<SealedKeyStore>& sealedKeys() const { return m_deps.sealedKeys; }

private:
    Deps m_deps;
};

} // namespace tallyra
