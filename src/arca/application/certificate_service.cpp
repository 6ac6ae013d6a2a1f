#include "arca/application/certificate_service.h"

#include "platform/private_files.h"
#include "arca/application/passphrase_cache.h"
#include "arca/domain/arca_error.h"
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

QCoro::Task<std::optional<ArcaCredentials>> CertificateService::storedCredentials()
{
    return m_deps.credentials->get();
}

QCoro::Task<RsaPrivateKey> CertificateService::parseKeyOffThread(QString pem, std::optional<QString> passphrase)
{
    std::shared_ptr<const CertificateParser> parser = m_deps.parser;
    auto parsing = QtConcurrent::run([parser, pem, passphrase] { return parser->privateKey(pem, passphrase); });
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

CertParseResult CertificateService::parseCertificate(const QString& pem) const
{
    return m_deps.parser->certificate(pem, m_deps.clock->nowUtc());
}

QCoro::Task<ArcaCredentials> CertificateService::loadAndValidate(QString certificatePem, QString keyPem,
                                                                 std::optional<QString> passphrase,
                                                                 std::optional<Cuit> expectedCuit)
{
    QCoro::Task<CheckedImport> checking =
        checkImport(std::move(certificatePem), std::move(keyPem), std::move(passphrase), std::move(expectedCuit));
    CheckedImport checked = co_await std::move(checking);
    std::function<QCoro::Task<ArcaCredentials>(db::Executor&)> body = [this, checked](db::Executor& tx) {
        return install(tx, checked);
    };
    QCoro::Task<ArcaCredentials> installing = m_deps.database->transaction<ArcaCredentials>(std::move(body));
    ArcaCredentials stored = co_await std::move(installing);
    co_return stored;
}

QCoro::Task<CertificateService::CheckedImport> CertificateService::checkImport(QString certificatePem, QString keyPem,
                                                                               std::optional<QString> passphrase,
                                                                               std::optional<Cuit> expectedCuit)
{
    const CertParseResult certificate = parseCertificate(certificatePem);
    QCoro::Task<RsaPrivateKey> parsing = parseKeyOffThread(keyPem, passphrase);
    const RsaPrivateKey key = co_await std::move(parsing);
    // A key that is not the certificate's would sign requests the agency always refuses.
    if (key.modulus() != certificate.rsaModulus)
        throw CertificateError::keyMismatch();
    if (expectedCuit && *expectedCuit != certificate.cuit)
        throw CertificateError::cuitMismatch(
            QStringLiteral("cert=%1 expected=%2").arg(certificate.cuit.digits(), expectedCuit->digits()));

    if (!makePrivateFolder(m_deps.certificateFolder))
        throw StateError(QStringLiteral("cannot create the certificate folder"));
    const QString path =
        QDir(m_deps.certificateFolder).filePath(certificate.fingerprint.value() + QStringLiteral(".crt"));
    QSaveFile file(path);
    const bool opened = file.open(QIODevice::WriteOnly);
    if (opened)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!opened || file.write(certificatePem.toUtf8()) < 0 || !file.commit())
        throw StateError(QStringLiteral("cannot write the certificate file: ") + file.errorString());

    if (passphrase)
        m_deps.passphrases->set(*passphrase);
    co_return CheckedImport{certificate, std::move(keyPem), path};
}

QCoro::Task<ArcaCredentials> CertificateService::install(db::Executor& executor, CheckedImport checked)
{
    const SecretKeyPtr vaultKey = m_deps.vaultKey ? m_deps.vaultKey() : nullptr;
    if (!vaultKey)
        throw StateError(QStringLiteral(
            "Vault is locked — cannot store the private key. Unlock the vault before running cert setup."));
    QByteArray plain = checked.keyPem.toUtf8();
    const SealedField sealed = m_deps.crypto->encryptField(*vaultKey, plain);
    wipe(plain);
    QCoro::Task<qint64> storing =
        m_deps.sealedKeys->insert(executor, kStudioKeySystem, sealed, isoUtcText(m_deps.clock->nowUtc()));
    const qint64 keyRowId = co_await std::move(storing);
    // One studio key at a time: the older ones go with the same commit.
    QCoro::Task<void> replacing = m_deps.sealedKeys->removeAll(executor, kStudioKeySystem, keyRowId);
    co_await std::move(replacing);

    const CertParseResult& certificate = checked.certificate;
    ArcaCredentials record{.id = 0,
                           .certFingerprint = certificate.fingerprint,
                           .cuit = certificate.cuit,
                           .validUntil = certificate.validUntil,
                           .certFilePath = checked.certFilePath,
                           .keyPassphraseVaultId = std::nullopt,
                           .keyVaultId = keyRowId,
                           .lastWsaaLoginAt = std::nullopt,
                           .status = ArcaCredentialsStatus::active,
                           .ownerUserId = std::nullopt};
    const std::unique_ptr<ArcaCredentialsRepository> within = m_deps.credentialsOn(executor);
    QCoro::Task<void> saving = within->save(record);
    co_await std::move(saving);
    QCoro::Task<std::optional<ArcaCredentials>> reading = within->get();
    const std::optional<ArcaCredentials> current = co_await std::move(reading);
    co_return current.value_or(record);
}

QCoro::Task<RsaPrivateKey> CertificateService::loadPrivateKey(ArcaCredentials credentials)
{
    if (!credentials.keyVaultId)
        throw CertificateError::missing(QStringLiteral("key_vault_id is null — volvé a cargar el certificado desde "
                                                       "Ajustes → ARCA para persistir la clave privada."));
    const SecretKeyPtr vaultKey = m_deps.vaultKey ? m_deps.vaultKey() : nullptr;
    if (!vaultKey)
        throw CertificateError::vaultLocked(
            QStringLiteral("Bóveda bloqueada — desbloqueá la bóveda antes de operar con ARCA."));
    QCoro::Task<std::optional<SealedField>> reading = m_deps.sealedKeys->read(*m_deps.database, *credentials.keyVaultId);
    const std::optional<SealedField> sealed = co_await std::move(reading);
    if (!sealed)
        throw CertificateError::missing(
            QStringLiteral("Vault row id=%1 not found — volvé a cargar el certificado desde Ajustes → ARCA.")
                .arg(*credentials.keyVaultId));
    QString pem;
    try {
        if (sealed->nonce.isNull() || sealed->ciphertext.isNull())
            throw StateError(QStringLiteral("key row has no sealed key"));
        QByteArray plain = m_deps.crypto->decryptField(*vaultKey, sealed->nonce, sealed->ciphertext);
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
