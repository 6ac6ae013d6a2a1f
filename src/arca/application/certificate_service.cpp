#include "arca/application/certificate_service.h"

#include "platform/private_files.h"
#include "arca/application/passphrase_cache.h"
#include "arca/domain/arca_error.h"
#include "db/sqlite/executor.h"
#include "platform/clock.h"
#include "platform/system_error_text.h"
#include "platform/work_pool.h"
#include "shared/domain/iso_time.h"
#include "vault/domain/credential.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    auto parsing = runOnWorkPool([parser, pem, passphrase] { return parser->privateKey(pem, passphrase); });
    // The worker's own error (a CertificateError) comes back with its type.
    RsaPrivateKey key = co_await std::move(parsing);
    co_return key;
}

CertParseResult CertificateService::parseCertificate(const QString& pem) const
{
    return m_deps.parser->certificate(pem, m_deps.clock->nowUtc());
}

namespace {

// What the user is told of a chosen path that is no file: a read from a FIFO, a device or a
// socket would wait for a writer that never comes.
[[noreturn]] void refuseNotAFile(mode_t mode)
{
    QString what = QStringLiteral("algo que no es un archivo común");
    if (S_ISDIR(mode))
        what = QStringLiteral("una carpeta");
    else if (S_ISFIFO(mode))
        what = QStringLiteral("una tubería (FIFO)");
    else if (S_ISCHR(mode) || S_ISBLK(mode))
        what = QStringLiteral("un dispositivo");
    else if (S_ISSOCK(mode))
        what = QStringLiteral("un socket");
    throw CertificateError::unusableFile(
        QStringLiteral("not a regular file (mode %1)").arg(mode, 0, 8),
        QStringLiteral("Es %1, no un archivo. Elegí el archivo del certificado o de la clave.").arg(what));
}

[[noreturn]] void refuseUnopened(int error)
{
    throw CertificateError::unusableFile(QStringLiteral("cannot open: ") + systemErrorText(error),
                                         error == EACCES || error == EPERM
                                             ? QStringLiteral("No tenés permiso para leer el archivo.")
                                             : QStringLiteral("No se pudo abrir el archivo."));
}

QString readChosenFileNow(const QString& path, CertificateFileKind kind)
{
    // Only a regular file is read, checked before it is opened (opening a device may act on it),
    // and again on what was opened, without waiting on a FIFO put there meanwhile.
    const QByteArray name = QFile::encodeName(path);
    struct stat chosen {};
    if (::stat(name.constData(), &chosen) != 0)
        refuseUnopened(errno);
    if (!S_ISREG(chosen.st_mode))
        refuseNotAFile(chosen.st_mode);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        refuseUnopened(errno);
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        refuseNotAFile(opened.st_mode);
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw CertificateError::unusableFile(QStringLiteral("cannot open: ") + file.errorString(),
                                             QStringLiteral("No se pudo abrir el archivo."));
    }
    // A larger file is refused before it is read; one that grows meanwhile (or a device that
    // reports no size) is cut one byte past the cap, which is refused too.
    if (file.size() > kCertificateFileCap)
        throw oversizedCertificateFile(file.size());
    QByteArray bytes;
    while (bytes.size() <= kCertificateFileCap) {
        const QByteArray chunk = file.read(kCertificateFileCap + 1 - bytes.size());
        if (chunk.isEmpty())
            break;
        bytes += chunk;
    }
    if (file.error() != QFileDevice::NoError)
        throw CertificateError::unusableFile(QStringLiteral("cannot read: ") + file.errorString(),
                                             QStringLiteral("No se pudo leer el archivo."));
    return certificateFileText(bytes, kind);
}

} // namespace

QCoro::Task<CertParseResult> CertificateService::parseCertificateOffThread(QString pem)
{
    std::shared_ptr<const CertificateParser> parser = m_deps.parser;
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
    QCoro::Task<CertParseResult> reading = parseCertificateOffThread(certificatePem);
    const CertParseResult certificate = co_await std::move(reading);
    QCoro::Task<RsaPrivateKey> parsing = parseKeyOffThread(keyPem, passphrase);
    const RsaPrivateKey key = co_await std::move(parsing);
    // A key that is not the certificate's would sign requests the agency always refuses.
    if (key.modulus() != certificate.rsaModulus)
        throw CertificateError::keyMismatch();
    if (expectedCuit && *expectedCuit != certificate.cuit)
        throw CertificateError::cuitMismatch(
            QStringLiteral("cert=%1 expected=%2").arg(certificate.cuit.digits(), expectedCuit->digits()));

    // Folders of the data folder's own, never reached through a link.
    const QString folder = QStringLiteral("arca/certs");
    QString folderError;
    if (!makeOwnFolder(m_deps.dataFolder, folder, &folderError))
        throw StateError(QStringLiteral("cannot create the certificate folder: ") + folderError);
    const QString path =
        QDir(m_deps.dataFolder)
            .filePath(folder + QLatin1Char('/') + certificate.fingerprint.value() + QStringLiteral(".crt"));
    QSaveFile file(path);
    const bool opened = file.open(QIODevice::WriteOnly);
    if (opened)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!opened || file.write(certificatePem.toUtf8()) < 0 || !file.commit())
        throw StateError(QStringLiteral("cannot write the certificate file: ") + file.errorString());

    if (passphrase)
        m_deps.passphrases->set(SecretText::fromString(*passphrase));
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
    const std::optional<SecretText> cached = m_deps.passphrases ? m_deps.passphrases->get() : std::nullopt;
    // The parser takes text: this copy is wiped once it has read the key, as the cache's is on lock.
    std::optional<QString> passphrase = cached ? std::optional<QString>(cached->toString()) : std::nullopt;
    std::exception_ptr failure;
    std::optional<RsaPrivateKey> key;
    try {
        QCoro::Task<RsaPrivateKey> parsing = parseKeyOffThread(pem, passphrase);
        key.emplace(co_await std::move(parsing));
    } catch (...) {
        failure = std::current_exception();
    }
    if (passphrase)
        wipe(*passphrase);
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(*key);
}

} // namespace tallyra
