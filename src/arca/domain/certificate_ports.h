#pragma once

#include "arca/domain/arca_ports.h"
#include "arca/domain/arca_types.h"
#include "arca/domain/der.h"
#include "arca/domain/rsa_private_key.h"
#include "vault/domain/crypto_service.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tallyra {

namespace db {
class Executor;
}

// What the integration needs of the studio's certificate.
struct CertParseResult {
    Cuit cuit;
    QDateTime validUntil;
    CertificateFingerprint fingerprint;
    der::UnsignedBigInt rsaModulus;
    bool operator==(const CertParseResult&) const = default;
};

// Reads the studio's certificate and private key from PEM. Both raise CertificateError only.
class CertificateParser {
public:
    virtual ~CertificateParser() = default;
    // Invalid format, expired (notAfter before now), or no CUIT in the subject are refused.
    virtual CertParseResult certificate(const QString& pem, const QDateTime& now) const = 0;
    // Slow for an encrypted key (its derivation is deliberate): callers run it on a worker, so it
    // must be safe to call from any thread.
    virtual RsaPrivateKey privateKey(const QString& pem, const std::optional<QString>& passphrase) const = 0;
};

// Writes the PKCS#10 request the studio uploads to the agency for a key given as PEM.
class SigningRequestBuilder {
public:
    virtual ~SigningRequestBuilder() = default;
    // PEM "CERTIFICATE REQUEST"; CertificateError for a key it cannot read without passphrase.
    virtual QString build(const QString& privateKeyPem, const CsrSubject& subject) const = 0;
};

// The studio's private keys as vault rows, each sealed under the vault key and filed under a system
// name (the current key, the one pending while the agency issues a certificate).
class SealedKeyStore {
public:
    virtual ~SealedKeyStore() = default;
    // Stores a row of `system` and gives its id.
    virtual QCoro::Task<qint64> insert(db::Executor& executor, QString system, SealedField sealed, QString nowIso) = 0;
    // Deletes the rows of `system`, except the one with id `keep`.
    virtual QCoro::Task<void> removeAll(db::Executor& executor, QString system, std::optional<qint64> keep) = 0;
    virtual QCoro::Task<bool> exists(db::Executor& executor, qint64 id) = 0;
    // The sealed key of row `id`, none when the row is gone.
    virtual QCoro::Task<std::optional<SealedField>> read(db::Executor& executor, qint64 id) = 0;
};

// The certificate records over one executor, so that a write joins its caller's transaction.
using ArcaCredentialsRepositoryOn = std::function<std::unique_ptr<ArcaCredentialsRepository>(db::Executor&)>;

} // namespace tallyra
