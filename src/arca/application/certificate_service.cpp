/*
 * Imports the studio's certificate with its private key and later gives that key back for signing.
 * An import has two halves: checkImport() parses, compares and files the certificate without
 * touching the database, then install() seals the key and writes the rows on the executor it is
 * given. loadPrivateKey() goes the other way, from the sealed row to a parsed key. Both ways need
 * an unlocked vault. Parsing and file work for these run on the work pool, in jobs that own copies
 * of what they use.
 */
#include "arca/application/certificate_service.h"

#include "platform/picked_file.h"
#include "platform/private_files.h"
#include "arca/application/passphrase_cache.h"
#include "arca/domain/arca_error.h"
#include "db/sqlite/executor.h"
#include "platform/clock.h"
#include "platform/memory_retention.h"
#include "platform/work_pool.h"
#include "shared/domain/iso_time.h"
#include "vault/domain/credential.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QScopeGuard>
#include <QStringDecoder>

namespace tallyra {

namespace {

// install() both inserts the new key and removes the older ones under this name, so the two steps
// have to share it.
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
    // The job captures the shared parser instead of `this`, so the parser stays alive until the
    // job ends.
    std::shared_ptr<const CertificateParser> parser = m_deps.parser;
    auto parsing = runOnWorkPool([parser, pem, passphrase] {
        // Reading the key copies it (its text as bytes, the DER, its numbers): the copies go
        // overwritten; the pool clears the job's stack and registers after it.
        const FreedMemoryWiped wiped;
        return parser->privateKey(pem, passphrase);
    });
    // The worker's own error (a CertificateError) comes back with its type.
    RsaPrivateKey key = co_await std::move(parsing);
    co_return key;
}

// Parses on the calling thread. The parser receives the current time as an argument and does not
// read a clock of its own.
CertParseResult CertificateService::parseCertificate(const QString& pem) const
{
    return m_deps.parser->certificate(pem, m_deps.clock->nowUtc());
}

namespace {

// A chosen file that is none (a FIFO, a device, a folder), cannot be opened or is too large for
// a certificate, in the wizard's words.
CertificateError certificateRefusal(const PickedFileError& refused)
{
    switch (refused.problem()) {
    case PickedFileError::Problem::tooLarge:
        return oversizedCertificateFile(refused.size());
    case PickedFileError::Problem::notAFile:
        return CertificateError::unusableFile(
            refused.message(),
            refused.sentence() + QStringLiteral(" Elegí el archivo del certificado o de la clave."));
    default:
        return CertificateError::unusableFile(refused.message(), refused.sentence());
    }
}

// Only refusals of the file itself are translated here; whatever certificateFileText() raises
// about the content passes through unchanged.
QString readChosenFileNow(const QString& path, CertificateFileKind kind)
{
    QByteArray bytes;
    try {
        bytes = readPickedFile(path, kCertificateFileCap);
    } catch (const PickedFileError& refused) {
        throw certificateRefusal(refused);
    }
    return certificateFileText(bytes, kind);
}

} // namespace

QCoro::Task<CertParseResult> CertificateService::parseCertificateOffThread(QString pem)
{
    std::shared_ptr<const CertificateParser> parser = m_deps.parser;
    // Read before the job is queued: the parser judges the certificate at the time of the request,
    // however long the job waits for a worker.
    const QDateTime now = m_deps.clock->nowUtc();
    QFuture<CertParseResult> parsing = runOnWorkPool([parser, pem, now] { return parser->certificate(pem, now); });
    CertParseResult parsed = co_await std::move(parsing);
    co_return parsed;
}

QCoro::Task<QString> CertificateService::readChosenFile(QString path, CertificateFileKind kind)
{
    QFuture<QString> reading = runOnWorkPool([path, kind] { return readChosenFileNow(path, kind); });
    QString text = co_await std::move(reading);
    co_return text;
}

QCoro::Task<ArcaCredentials> CertificateService::loadAndValidate(QString certificatePem, QString keyPem,
                                                                 std::optional<QString> passphrase,
                                                                 std::optional<Cuit> expectedCuit)
{
    // Checked before the transaction opens, so slow parsing and the file write do not hold it, and
    // a refused import leaves no row behind.
    QCoro::Task<CheckedImport> checking =
        checkImport(std::move(certificatePem), std::move(keyPem), std::move(passphrase), std::move(expectedCuit));
    CheckedImport checked = co_await std::move(checking);
    // Holds its own copy of the checked import and hands install() another one. It also uses
    // `this`, so the service must live until the transaction ends.
    std::function<QCoro::Task<ArcaCredentials>(db::Executor&)> body = [this, checked](db::Executor& tx) {
        return install(tx, checked);
    };
    QCoro::Task<ArcaCredentials> installing = m_deps.database->transaction<ArcaCredentials>(std::move(body));
    ArcaCredentials stored = co_await std::move(installing);
    co_return stored;
}

// The order matters: both parses and both comparisons come before the file is written, and the
// passphrase is cached last. A refused certificate or key therefore leaves no file and does not
// replace the passphrase already held.
QCoro::Task<CertificateService::CheckedImport> CertificateService::checkImport(QString certificatePem, QString keyPem,
                                                                               std::optional<QString> passphrase,
                                                                               std::optional<Cuit> expectedCuit)
{
    QCoro::Task<CertParseResult> reading = parseCertificateOffThread(certificatePem);
    const CertParseResult certificate = co_await std::move(reading);
    QCoro::Task<RsaPrivateKey> parsing = parseKeyOffThread(keyPem, passphrase);
    const RsaPrivateKey key = co_await std::move(parsing);
    // A key that is not the certificate's would sign requests the agency always refuses.
    if (key.modulus() != certificate.rsaModulus)
        throw CertificateError::keyMismatch();
    // Compared only when the caller names a CUIT; otherwise the certificate's own is accepted as
    // it is.
    if (expectedCuit && *expectedCuit != certificate.cuit)
        throw CertificateError::cuitMismatch(
            QStringLiteral("cert=%1 expected=%2").arg(certificate.cuit.digits(), expectedCuit->digits()));

    // Folders of the data folder's own, never reached through a link; the file written and synced
    // on the work pool.
    const QString folder = QStringLiteral("arca/certs");
    // Named by fingerprint, so importing the same certificate again writes the same path and a
    // different one gets its own file. A fingerprint of ab12 would give arca/certs/ab12.crt under
    // the data folder.
    const QString path =
        QDir(m_deps.dataFolder)
            .filePath(folder + QLatin1Char('/') + certificate.fingerprint.value() + QStringLiteral(".crt"));
    QFuture<void> writing =
        runOnWorkPool([dataFolder = m_deps.dataFolder, folder, path, bytes = certificatePem.toUtf8()] {
            QString folderError;
            // An error thrown in the job comes out at the co_await below, which ends the import
            // before the passphrase is cached.
            if (!makeOwnFolder(dataFolder, folder, &folderError))
                throw StateError(QStringLiteral("cannot create the certificate folder: ") + folderError);
            // Written beside its name and renamed when complete, never through a link at the name.
            QString writeError;
            if (!writeOwnFile(path, bytes, &writeError))
                throw StateError(QStringLiteral("cannot write the certificate file: ") + writeError);
        });
    co_await std::move(writing);

    // An import without a passphrase leaves the cache as it was.
    if (passphrase)
        m_deps.passphrases->set(SecretText::fromString(*passphrase));
    co_return CheckedImport{certificate, std::move(keyPem), path};
}

// Does its writes on the executor received and opens no transaction of its own: the caller's
// transaction is what makes the key row, the removal of older keys and the record succeed or fail
// together.
QCoro::Task<ArcaCredentials> CertificateService::install(db::Executor& executor, CheckedImport checked)
{
    // A missing getter counts as a locked vault. The check comes first, so nothing has been
    // written when it throws.
    const SecretKeyPtr vaultKey = m_deps.vaultKey ? m_deps.vaultKey() : nullptr;
    if (!vaultKey)
        throw StateError(QStringLiteral(
            "Vault is locked — cannot store the private key. Unlock the vault before running cert setup."));
    // encryptField() takes bytes, hence this second copy of the key, overwritten as soon as it is
    // sealed.
    QByteArray plain = checked.keyPem.toUtf8();
    const SealedField sealed = m_deps.crypto->encryptField(*vaultKey, plain);
    wipe(plain);
    QCoro::Task<qint64> storing =
        m_deps.sealedKeys->insert(executor, kStudioKeySystem, sealed, isoUtcText(m_deps.clock->nowUtc()));
    // The new id is needed twice: as the row that the removal spares and as the record's link to
    // its key. If the insert gives 7, the other studio keys go and keyVaultId becomes 7.
    const qint64 keyRowId = co_await std::move(storing);
    // One studio key at a time: the older ones go with the same commit.
    QCoro::Task<void> replacing = m_deps.sealedKeys->removeAll(executor, kStudioKeySystem, keyRowId);
    co_await std::move(replacing);

    const CertParseResult& certificate = checked.certificate;
    // The passphrase is not part of the record: keyPassphraseVaultId stays empty, and a later load
    // takes the passphrase from the cache.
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
    // A repository bound to this executor, so the save and the read after it belong to the same
    // transaction as the key row; m_deps.credentials is not used here.
    const std::unique_ptr<ArcaCredentialsRepository> within = m_deps.credentialsOn(executor);
    QCoro::Task<void> saving = within->save(record);
    co_await std::move(saving);
    // Read back so that the caller gets the record as stored, not the one built above with id 0.
    // That one is returned only if the read finds nothing.
    QCoro::Task<std::optional<ArcaCredentials>> reading = within->get();
    const std::optional<ArcaCredentials> current = co_await std::move(reading);
    co_return current.value_or(record);
}

// Refuses step by step before any cryptography: no key id in the record, vault locked, row gone.
// Then one pool job decrypts and parses, and the passphrase copy is wiped whatever the outcome.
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
    // With no cache or an empty one the parser gets no passphrase, which suits a key that is not
    // encrypted.
    const std::optional<SecretText> cached = m_deps.passphrases ? m_deps.passphrases->get() : std::nullopt;
    // The parser takes text: this copy is wiped once it has read the key, as the cache's is on lock.
    std::optional<QString> passphrase = cached ? std::optional<QString>(cached->toString()) : std::nullopt;
    // Opened, read as text and parsed in one job on the pool: the key's text never leaves it, what
    // the job frees goes overwritten, and the pool clears its stack and registers after it.
    QFuture<RsaPrivateKey> opening = runOnWorkPool(
        [parser = m_deps.parser, crypto = m_deps.crypto, vaultKey, sealed = *sealed, passphrase] {
            // Declared first and so destroyed last: the PEM and the other locals are freed while
            // it is still in force.
            const FreedMemoryWiped wiped;
            QString pem;
            // Runs on every way out of the job, including a failed decryption and a parser that
            // throws.
            const auto wipePem = qScopeGuard([&pem] { wipe(pem); });
            // Only opening the sealed field is inside this try: its errors all become a missing
            // certificate. The parser runs after it, so its own errors keep their type.
            try {
                if (sealed.nonce.isNull() || sealed.ciphertext.isNull())
                    throw StateError(QStringLiteral("key row has no sealed key"));
                QByteArray plain = crypto->decryptField(*vaultKey, sealed.nonce, sealed.ciphertext);
                QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
                // decode() is lazy and the text is produced by this assignment. That is why the
                // bytes are wiped only afterwards and why hasError() is asked last.
                pem = decoder.decode(plain);
                wipe(plain);
                if (decoder.hasError())
                    throw StateError(QStringLiteral("key PEM is not UTF-8"));
            } catch (const Error& error) {
                throw CertificateError::missing(QStringLiteral("Key PEM decryption failed (vault key mismatch?): ")
                                                + error.toString());
            }
            return parser->privateKey(pem, passphrase);
        });
    // The error is held instead of being let through, so that the wipe below runs on success and
    // on failure alike.
    std::exception_ptr failure;
    std::optional<RsaPrivateKey> key;
    try {
        key.emplace(co_await std::move(opening));
    } catch (...) {
        failure = std::current_exception();
    }
    // Wiped only after the await, when the job no longer needs to read it.
    if (passphrase)
        wipe(*passphrase);
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(*key);
}

} // namespace tallyra
