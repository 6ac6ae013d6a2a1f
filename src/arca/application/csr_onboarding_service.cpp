/*
 * Carries one certificate request from key generation to installation. generateAndBuildCsr seals a
 * new key and stores it with a row holding the subject; the row's pendingKeyVaultId is the link by
 * which later calls find the key again. rebuildCsr and ingestIssuedCert go through
 * getInProgressRequest first and then open the key with pendingKeyPem. The free functions at the
 * top are the transaction bodies: they write or delete row and key together, so a step that throws
 * does not leave one without the other. Sealing and opening a key need an unlocked vault; looking
 * up or discarding a request does not.
 */
#include "arca/application/csr_onboarding_service.h"

#include "arca/application/arca_csr_request_repository.h"
#include "arca/application/certificate_service.h"
#include "arca/domain/arca_error.h"
#include "audit/domain/audit_time.h"
#include "db/sqlite/executor.h"
#include "platform/clock.h"
#include "shared/domain/iso_time.h"
#include "vault/domain/credential.h"

#include <QSaveFile>
#include <QStringDecoder>

namespace tallyra {

namespace {

// Storing and clearing must name the same key system, or ending a request would leave its sealed
// key behind.
const QString kPendingKeySystem = QString::fromLatin1(kTaxAgencyPendingKeySystem);

CsrOnboardingRecord recordOf(const ArcaCsrRequestRow& row)
{
    return CsrOnboardingRecord{
        .csrPem = std::nullopt,
        .subject = CsrSubject(Cuit::parse(row.cuit), row.organizationName, row.commonName),
        // Only "homo" is the test service; anything else is production.
        .environment = row.environment == QLatin1String("homo") ? ArcaEnvironment::homo : ArcaEnvironment::prod,
        .pendingKeyVaultId = row.pendingKeyVaultId,
        .createdAt = toDateTime(parseIsoInstant(row.createdAt)),
    };
}

// Takes the executor from its caller so that both deletes join the caller's transaction. The
// shared pointers are passed by value because a coroutine keeps its parameters in its own frame;
// tx is a reference and has to outlive the run.
QCoro::Task<void> endRequest(db::Executor& tx, std::shared_ptr<ArcaCsrRequestRepository> requests,
                             std::shared_ptr<SealedKeyStore> keys)
{
    QCoro::Task<void> deletingRequests = requests->deleteByOwner(tx);
    co_await std::move(deletingRequests);
    QCoro::Task<void> deletingKeys = keys->removeAll(tx, kPendingKeySystem, std::nullopt);
    co_await std::move(deletingKeys);
}

QCoro::Task<qint64> storeRequest(db::Executor& tx, std::shared_ptr<ArcaCsrRequestRepository> requests,
                                 std::shared_ptr<SealedKeyStore> keys, SealedField sealed, CsrSubject subject, ArcaEnvironment environment, QString nowIso)
{
    // Clearing comes first because it names the key system, not a single key: after the insert it
    // would take the new key too.
    QCoro::Task<void> clearing = endRequest(tx, requests, keys);
    co_await std::move(clearing);
    QCoro::Task<qint64> storingKey = keys->insert(tx, kPendingKeySystem, sealed, nowIso);
    const qint64 keyId = co_await std::move(storingKey);
    // The row refers to the key by id, so the key has to be inserted before the row can be built.
    ArcaCsrRequestTableCompanion values = ArcaCsrRequestTableCompanion::insert(
        subject.cuit().digits(), subject.organizationName(), subject.commonName(), arcaEnvironmentText(environment),
        keyId, nowIso);
    QCoro::Task<qint64> storingRequest = requests->upsert(tx, std::move(values));
    co_await std::move(storingRequest);
    co_return keyId;
}

// Installing and ending share one transaction. If the install throws, the row and the pending key
// stay, and the user can try again with another certificate.
QCoro::Task<ArcaCredentials> installIssued(db::Executor& tx, std::shared_ptr<ArcaCsrRequestRepository> requests,
                                           std::shared_ptr<CertificateService> certificates,
                                           CertificateService::CheckedImport checked)
{
    QCoro::Task<ArcaCredentials> installing = certificates->install(tx, std::move(checked));
    ArcaCredentials stored = co_await std::move(installing);
    QCoro::Task<void> ending = endRequest(tx, requests, certificates->sealedKeys());
    co_await std::move(ending);
    co_return stored;
}

} // namespace

CsrOnboardingService::CsrOnboardingService(Deps deps)
    : m_deps(std::move(deps))
{
}

// An existing request or a locked vault is refused before the slow key generation starts.
// Generating, building and sealing happen outside the transaction, which is left with the writes
// alone.
QCoro::Task<CsrOnboardingRecord> CsrOnboardingService::generateAndBuildCsr(ArcaEnvironment environment,
                                                                           CsrSubject subject)
{
    QCoro::Task<std::optional<ArcaCsrRequestRow>> reading = m_deps.requests->getActive(*m_deps.database);
    const std::optional<ArcaCsrRequestRow> active = co_await std::move(reading);
    // The exception carries the stored request, so the caller can show what is already in
    // progress.
    if (active)
        throw CsrOnboardingConflictException(recordOf(*active));
    // A getter that was not set counts as a locked vault, just like one that returns null.
    const SecretKeyPtr vaultKey = m_deps.vaultKey ? m_deps.vaultKey() : nullptr;
    if (!vaultKey)
        throw StateError(QStringLiteral("Vault is locked — unlock the vault before generating a certificate."));

    QCoro::Task<QString> generating = m_deps.generateKey();
    QString keyPem = co_await std::move(generating);
    // The builder needs the clear key, so the request text is made before the key is overwritten
    // below.
    const QString csrPem = m_deps.requestBuilder->build(keyPem, subject);
    QByteArray plain = keyPem.toUtf8();
    const SealedField sealed = m_deps.crypto->encryptField(*vaultKey, plain);
    wipe(plain);
    keyPem.fill(QLatin1Char('\0'));

    const QString nowIso = isoUtcText(m_deps.clock->nowUtc());
    std::shared_ptr<ArcaCsrRequestRepository> requests = m_deps.requests;
    std::shared_ptr<SealedKeyStore> keys = m_deps.certificates->sealedKeys();
    // This lambda is not a coroutine: it hands copies to storeRequest, whose frame then owns them.
    // Written as a coroutine itself, it would read its captures through the closure, which may be
    // gone by the time it resumes.
    std::function<QCoro::Task<qint64>(db::Executor&)> body = [requests, keys, sealed, subject, environment,
                                                              nowIso](db::Executor& tx) {
        return storeRequest(tx, requests, keys, sealed, subject, environment, nowIso);
    };
    QCoro::Task<qint64> storing = m_deps.database->transaction<qint64>(std::move(body));
    const qint64 keyId = co_await std::move(storing);
    // Here csrPem is filled; records read back through recordOf leave it empty, and rebuildCsr
    // supplies the text instead.
    co_return CsrOnboardingRecord{.csrPem = csrPem,
                                  .subject = subject,
                                  .environment = environment,
                                  .pendingKeyVaultId = keyId,
                                  .createdAt = m_deps.clock->nowUtc()};
}

// A lookup that can also write: a row whose key no longer exists is deleted, which lets
// generateAndBuildCsr start a new request instead of raising a conflict.
QCoro::Task<std::optional<CsrOnboardingRecord>> CsrOnboardingService::getInProgressRequest()
{
    QCoro::Task<std::optional<ArcaCsrRequestRow>> reading = m_deps.requests->getActive(*m_deps.database);
    const std::optional<ArcaCsrRequestRow> active = co_await std::move(reading);
    if (!active)
        co_return std::nullopt;
    // Presence is enough here and needs no vault key, so the lookup also works while the vault is
    // locked.
    QCoro::Task<bool> checking = m_deps.certificates->sealedKeys()->exists(*m_deps.database, active->pendingKeyVaultId);
    if (!co_await std::move(checking)) {
        // Its key is gone: the request can never be finished.
        QCoro::Task<void> deleting = m_deps.requests->deleteByOwner(*m_deps.database);
        co_await std::move(deleting);
        co_return std::nullopt;
    }
    co_return recordOf(*active);
}

// Returns the key in clear, so the caller has to overwrite the string after use. A locked vault
// has its own error; a missing row and a key that cannot be opened or decoded are both reported as
// missing.
QCoro::Task<QString> CsrOnboardingService::pendingKeyPem(qint64 pendingKeyVaultId)
{
    const SecretKeyPtr vaultKey = m_deps.vaultKey ? m_deps.vaultKey() : nullptr;
    if (!vaultKey)
        throw CertificateError::vaultLocked(
            QStringLiteral("Bóveda bloqueada — desbloqueá la bóveda antes de validar el certificado."));
    QCoro::Task<std::optional<SealedField>> reading = m_deps.certificates->sealedKeys()->read(*m_deps.database, pendingKeyVaultId);
    const std::optional<SealedField> sealed = co_await std::move(reading);
    // The earlier existence check does not cover this read: the row can be deleted between the two
    // awaits.
    if (!sealed)
        throw CertificateError::missing(
            QStringLiteral("Pending key vault row id=%1 not found. La clave del certificado en proceso no está "
                           "disponible.")
                .arg(pendingKeyVaultId));
    QString pem;
    try {
        QByteArray plain = m_deps.crypto->decryptField(*vaultKey, sealed->nonce, sealed->ciphertext);
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        pem = decoder.decode(plain);
        // The text has been converted by the assignment above, so the bytes can go now. Wiping
        // before the error check means that undecodable content does not skip it.
        wipe(plain);
        if (decoder.hasError())
            throw StateError(QStringLiteral("the pending key is not UTF-8"));
    } catch (const Error& error) {
        throw CertificateError::missing(QStringLiteral("Pending key decryption failed: ") + error.toString());
    }
    co_return pem;
}

// Uses the same pending key as the first text, so a certificate issued for the rebuilt request
// still passes the modulus check in ingestIssuedCert.
QCoro::Task<QString> CsrOnboardingService::rebuildCsr()
{
    QCoro::Task<std::optional<CsrOnboardingRecord>> reading = getInProgressRequest();
    const std::optional<CsrOnboardingRecord> request = co_await std::move(reading);
    if (!request)
        throw CertificateError::missing(QStringLiteral(
            "No hay una solicitud de certificado en curso. Generá una nueva solicitud desde Ajustes → ARCA."));
    QCoro::Task<QString> loading = pendingKeyPem(request->pendingKeyVaultId);
    QString keyPem = co_await std::move(loading);
    const QString csrPem = m_deps.requestBuilder->build(keyPem, request->subject);
    keyPem.fill(QLatin1Char('\0'));
    co_return csrPem;
}

QCoro::Task<QString> CsrOnboardingService::exportCsrToFile(QString csrPem, QString path)
{
    QSaveFile file(path);
    const bool opened = file.open(QIODevice::WriteOnly);
    // Access is narrowed to the owner before the text is written, not afterwards.
    if (opened)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The order matters: no write without an open file, no commit after a failed write. QSaveFile
    // replaces the target at commit, so a failure before that leaves an existing file as it was.
    if (!opened || file.write(csrPem.toUtf8()) < 0 || !file.commit())
        throw CsrExportError::writeFailed(file.errorString());
    co_return path;
}

QCoro::Task<ArcaCredentials> CsrOnboardingService::ingestIssuedCert(QString certificatePem)
{
    QCoro::Task<std::optional<CsrOnboardingRecord>> reading = getInProgressRequest();
    const std::optional<CsrOnboardingRecord> request = co_await std::move(reading);
    if (!request)
        throw CertificateError::missing(QStringLiteral(
            "No hay una solicitud de certificado en curso. Generá una nueva solicitud desde Ajustes → ARCA."));
    // The certificate is parsed before the key is opened, so unreadable text is refused without
    // asking for the vault.
    QCoro::Task<CertParseResult> parsingCertificate = m_deps.certificates->parseCertificateOffThread(certificatePem);
    const CertParseResult certificate = co_await std::move(parsingCertificate);
    QCoro::Task<QString> loading = pendingKeyPem(request->pendingKeyVaultId);
    QString keyPem = co_await std::move(loading);
    QCoro::Task<RsaPrivateKey> parsing = m_deps.certificates->parseKeyOffThread(keyPem, std::nullopt);
    const RsaPrivateKey key = co_await std::move(parsing);
    // Both halves of an RSA pair share the modulus. A certificate issued for an earlier, discarded
    // request has a different one and stops here.
    if (key.modulus() != certificate.rsaModulus)
        throw CertificateError::keyMismatch();
    const Cuit& expected = request->subject.cuit();
    if (certificate.cuit != expected)
        throw CertificateError::cuitMismatch(
            QStringLiteral("cert CUIT=%1 expected=%2").arg(certificate.cuit.digits(), expected.digits()));

    // Everything that can fail without the database is checked before the transaction opens.
    QCoro::Task<CertificateService::CheckedImport> checking =
        m_deps.certificates->checkImport(certificatePem, keyPem, std::nullopt, expected);
    CertificateService::CheckedImport checked = co_await std::move(checking);
    keyPem.fill(QLatin1Char('\0'));
    std::shared_ptr<ArcaCsrRequestRepository> requests = m_deps.requests;
    std::shared_ptr<CertificateService> certificates = m_deps.certificates;
    // std::function needs a copyable closure, so checked is copied in. Each call passes on a fresh
    // copy, which installIssued may then move from.
    std::function<QCoro::Task<ArcaCredentials>(db::Executor&)> body = [requests, certificates,
                                                                       checked](db::Executor& tx) {
        return installIssued(tx, requests, certificates, checked);
    };
    QCoro::Task<ArcaCredentials> installing = m_deps.database->transaction<ArcaCredentials>(std::move(body));
    ArcaCredentials stored = co_await std::move(installing);
    co_return stored;
}

// Once the key is deleted, a certificate the agency issues later for this request can no longer be
// installed.
QCoro::Task<void> CsrOnboardingService::discardInProgressRequest()
{
    std::shared_ptr<ArcaCsrRequestRepository> requests = m_deps.requests;
    std::shared_ptr<SealedKeyStore> keys = m_deps.certificates->sealedKeys();
    std::function<QCoro::Task<void>(db::Executor&)> body = [requests, keys](db::Executor& tx) {
        return endRequest(tx, requests, keys);
    };
    QCoro::Task<void> discarding = m_deps.database->transaction<void>(std::move(body));
    co_await std::move(discarding);
}

} // namespace tallyra
