#include "arca/application/certificate_service.h"

#include "arca/application/passphrase_cache.h"
#include "arca/domain/arca_error.h"
#include "arca/infrastructure/cert_parser.h"
#include "arca/infrastructure/key_parser.h"
#include "db/sqlite/executor.h"
#include "platform/clock.h"
#include "shared/domain/iso_time.h"
#include "vault/domain/credential.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QUnhandledException>
#include <QSaveFile>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

namespace tallyra {

namespace {

const QString kStudioKeySystem = QString::fromLatin1(kTaxAgencyStudioKeySystem);

} // namespace

CertificateService::CertificateService(Deps deps)
    : m_deps(std::move(deps))
{
}

QCoro::Task<RsaPrivateKey> CertificateService::parseKeyOffThread(QString pem, std::optional<QString> passphrase)
{
    auto parsing = QtConcurrent::run([pem, passphrase] { return KeyParser::parse(pem, passphrase); });
    std::optional<RsaPrivateKey> key;
    try {
        key = co_await std::move(parsing);
    } catch (const QUnhandledException& wrapped) {
        // The worker's own error (a CertificateError), not Qt's wrapper of it.
        if (wrapped.exception())
            std::rethrow_exception(wrapped.exception());
        throw;
    }
    co_return std::move(*key);
}

QCoro::Task<ArcaCredentials> CertificateService::loadAndValidate(QString certificatePem, QString keyPem,
                                                                 std::optional<QString> passphrase,
                                                                 std::optional<Cuit> expectedCuit)
{
    const CertParseResult certificate = CertParser::parse(certificatePem, m_deps.clock->nowUtc());
    QCoro::Task<RsaPrivateKey> parsing = parseKeyOffThread(keyPem, passphrase);
    const RsaPrivateKey key = co_await std::move(parsing);
    // A key that is not the certificate's would sign requests the agency always refuses.
    if (key.modulus() != certificate.rsaModulus)
        throw CertificateError::keyMismatch();
    if (expectedCuit && *expectedCuit != certificate.cuit)
        throw CertificateError::cuitMismatch(
            QStringLiteral("cert=%1 expected=%2").arg(certificate.cuit.digits(), expectedCuit->digits()));

    if (!QDir().mkpath(m_deps.certificateFolder))
        throw StateError(QStringLiteral("cannot create the certificate folder"));
    const QString path =
        QDir(m_deps.certificateFolder).filePath(certificate.fingerprint.value() + QStringLiteral(".crt"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(certificatePem.toUtf8()) < 0 || !file.commit())
        throw StateError(QStringLiteral("cannot write the certificate file: ") + file.errorString());

    if (passphrase)
        m_deps.passphrases->set(*passphrase);
    const SecretKeyPtr vaultKey = m_deps.vaultKey ? m_deps.vaultKey() : nullptr;
    if (!vaultKey)
        throw StateError(QStringLiteral(
            "Vault is locked — cannot store the private key. Unlock the vault before running cert setup."));
    QCoro::Task<qint64> storing = storeKeyInVault(vaultKey, keyPem);
    const qint64 keyRowId = co_await std::move(storing);

    ArcaCredentials record{.id = 0,
                           .certFingerprint = certificate.fingerprint,
                           .cuit = certificate.cuit,
                           .validUntil = certificate.validUntil,
                           .certFilePath = path,
                           .keyPassphraseVaultId = std::nullopt,
                           .keyVaultId = keyRowId,
                           .lastWsaaLoginAt = std::nullopt,
                           .status = ArcaCredentialsStatus::active,
                           .ownerUserId = std::nullopt};
    QCoro::Task<void> saving = m_deps.credentials->save(record);
    co_await std::move(saving);
    QCoro::Task<std::optional<ArcaCredentials>> reading = m_deps.credentials->get();
    const std::optional<ArcaCredentials> current = co_await std::move(reading);
    co_return current.value_or(record);
}

QCoro::Task<qint64> CertificateService::storeKeyInVault(const SecretKeyPtr& key, QString keyPem)
{
    QByteArray plain = keyPem.toUtf8();
    const SealedField sealed = m_deps.crypto->encryptField(*key, plain);
    wipe(plain);
    const QString now = isoUtcText(m_deps.clock->nowUtc());
    db::SqlParams params{QStringLiteral("0"), kStudioKeySystem,    QByteArray(),     QByteArray(), sealed.nonce,
                         sealed.ciphertext,   QStringLiteral("0"), kStudioKeySystem, now,          now};
    QCoro::Task<db::ExecResult> inserting = m_deps.database->execute(
        QStringLiteral("INSERT INTO client_credentials (client_id, system, username_nonce, username_ct, "
                       "password_nonce, password_ct, notes_nonce, notes_ct, created_at, updated_at) "
                       "VALUES (?, ?, ?, ?, ?, ?, NULL, NULL, COALESCE((SELECT created_at FROM client_credentials "
                       "WHERE client_id = ? AND system = ?), ?), ?)"),
        std::move(params));
    const db::ExecResult inserted = co_await std::move(inserting);
    co_return inserted.lastInsertRowId;
}

QCoro::Task<RsaPrivateKey> CertificateService::loadPrivateKey(ArcaCredentials credentials)
{
    if (!credentials.keyVaultId)
        throw CertificateError::missing(QStringLiteral("key_vault_id is null — volvé a cargar el certificado desde "
                                                       "Ajustes → ARCA para persistir la clave privada."));
    const SecretKeyPtr vaultKey = m_deps.vaultKey ? m_deps.vaultKey() : nullptr;
    if (!vaultKey)
        throw CertificateError::missing(
            QStringLiteral("Bóveda bloqueada — desbloqueá la bóveda antes de operar con ARCA."));
    QCoro::Task<db::QueryResult> selecting = m_deps.database->select(
        QStringLiteral("SELECT password_nonce, password_ct FROM client_credentials WHERE id = ?"),
        {*credentials.keyVaultId});
    const db::QueryResult result = co_await std::move(selecting);
    if (result.isEmpty())
        throw CertificateError::missing(
            QStringLiteral("Vault row id=%1 not found — volvé a cargar el certificado desde Ajustes → ARCA.")
                .arg(*credentials.keyVaultId));
    QString pem;
    try {
        const auto* nonce = std::get_if<QByteArray>(&result.rows.front().at(0));
        const auto* ct = std::get_if<QByteArray>(&result.rows.front().at(1));
        if (!nonce || !ct)
            throw StateError(QStringLiteral("key row has no sealed key"));
        QByteArray plain = m_deps.crypto->decryptField(*vaultKey, *nonce, *ct);
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        pem = decoder.decode(plain);
        wipe(plain);
        if (decoder.hasError())
            throw StateError(QStringLiteral("key PEM is not UTF-8"));
    } catch (const Error& error) {
        throw CertificateError::missing(QStringLiteral("Key PEM decryption failed (vault key mismatch?): ")
                                        + error.toString());
    }
    const std::optional<QString> passphrase = m_deps.passphrases ? m_deps.passphrases->get() : std::nullopt;
    QCoro::Task<RsaPrivateKey> parsing = parseKeyOffThread(pem, passphrase);
    RsaPrivateKey key = co_await std::move(parsing);
    co_return key;
}

} // namespace tallyra
