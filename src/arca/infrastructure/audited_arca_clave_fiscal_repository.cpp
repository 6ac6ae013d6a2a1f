/*
 * Keeps one sealed portal password per client and reports each write and read to the audit
 * service. store encrypts under a sub-key made from the vault key and a fresh salt, replaces the
 * client's older rows in one transaction, then records the event. decrypt takes the newest row,
 * derives the same sub-key from the salt kept there, and records the access before it hands the
 * password back. Both demand an audit service and an unlocked vault before they touch the
 * database.
 */
#include "arca/infrastructure/audited_arca_clave_fiscal_repository.h"

#include "arca/domain/arca_error.h"
#include "audit/domain/audit_service_port.h"
#include "db/sqlite/executor.h"
#include "platform/clock.h"
#include "shared/domain/iso_time.h"
#include "vault/domain/credential.h"

namespace tallyra {

namespace {

// Every write and read of a portal password is recorded: without the trail neither runs.
void requireTrail(const std::shared_ptr<AuditServicePort>& audit)
{
    if (!audit)
        throw StateError(QStringLiteral("the portal-password store has no audit trail"));
}

// The key is asked for at the moment of use, so a vault locked since the last call is noticed. A
// missing provider counts as locked.
SecretKeyPtr unlockedKey(const std::function<SecretKeyPtr()>& vaultKey)
{
    SecretKeyPtr key = vaultKey ? vaultKey() : nullptr;
    if (!key)
        throw StateError(QStringLiteral("Vault is locked — cannot access clave fiscal"));
    return key;
}

// The event names the client rather than the row, because each store puts a new row in place of
// the old one.
RecordEventRequest claveFiscalEvent(qint64 clientId, ChangeEventType type, const QString& description)
{
    RecordEventRequest request;
    request.entityType = ChangeEventEntityType::arcaFiscalCredential;
    request.entityId = clientId;
    request.eventType = type;
    request.actor = QStringLiteral("system");
    request.overrideHumanDescription = description;
    return request;
}

} // namespace

// Part of every query's filter and of every stored row: with a different text, existing passwords
// would no longer be found.
const QString AuditedArcaClaveFiscalRepository::kSystem = QString::fromLatin1(kTaxAgencyPortalPasswordSystem);

AuditedArcaClaveFiscalRepository::AuditedArcaClaveFiscalRepository(Deps deps)
    : m_deps(std::move(deps))
{
}

QCoro::Task<void> AuditedArcaClaveFiscalRepository::store(qint64 clientId, SecretText claveFiscal)
{
    requireTrail(m_deps.audit);
    const SecretKeyPtr vaultKey = unlockedKey(m_deps.vaultKey);
    const std::shared_ptr<AuditServicePort> audit = m_deps.audit;
    // The same salt has to reach the row, since decrypt cannot derive the sub-key again without
    // it.
    const QByteArray salt = freshSalt();
    const SecretKeyPtr subKey = m_deps.crypto->deriveSubKey(*vaultKey, salt);
    const SealedField sealed = m_deps.crypto->encryptField(*subKey, claveFiscal.utf8());
    // The password is let go as soon as it is sealed, instead of staying in the coroutine's frame
    // during the database and audit work.
    claveFiscal = SecretText();

    const QString client = QString::number(clientId);
    const QString now = isoUtcText(m_deps.clock->nowUtc());
    std::function<QCoro::Task<void>(db::Executor&)> body = [client, salt, sealed,
                                                            now](db::Executor& tx) -> QCoro::Task<void> {
        // The username columns hold the salt and an empty, non-null blob. Client and system appear
        // twice, for the row and for the subquery; now appears twice, as the fallback for
        // created_at and as updated_at.
        db::SqlParams params{client,  kSystem, salt, QByteArray(""), sealed.nonce, sealed.ciphertext, client,
                             kSystem, now,     now};
        // The insert must run before the delete, because the subquery reads created_at from the
        // client's oldest row. A password first stored on Monday and replaced on Friday keeps
        // Monday; for a first password the subquery gives NULL and COALESCE takes now.
        QCoro::Task<db::ExecResult> inserting = tx.execute(
            QStringLiteral("INSERT INTO client_credentials (client_id, system, username_nonce, username_ct, "
                           "password_nonce, password_ct, notes_nonce, notes_ct, created_at, updated_at) "
                           "VALUES (?, ?, ?, ?, ?, ?, NULL, NULL, COALESCE((SELECT created_at FROM client_credentials "
                           "WHERE client_id = ? AND system = ? ORDER BY id ASC LIMIT 1), ?), ?)"),
            std::move(params));
        const db::ExecResult inserted = co_await std::move(inserting);
        // One password per client: the older rows go with the same commit.
        db::SqlParams older{client, kSystem, inserted.lastInsertRowId};
        QCoro::Task<db::ExecResult> removing =
            tx.execute(QStringLiteral("DELETE FROM client_credentials WHERE client_id = ? AND system = ? AND id <> ?"),
                       std::move(older));
        co_await std::move(removing);
    };
    QCoro::Task<void> writing = m_deps.database.transaction<void>(std::move(body));
    co_await std::move(writing);

    RecordEventRequest event =
        claveFiscalEvent(clientId, ChangeEventType::created, QStringLiteral("Clave fiscal del cliente guardada"));
    QCoro::Task<qint64> recording = audit->recordEvent(std::move(event));
    co_await std::move(recording);
}

QCoro::Task<SecretText> AuditedArcaClaveFiscalRepository::decrypt(qint64 clientId)
{
    requireTrail(m_deps.audit);
    const SecretKeyPtr vaultKey = unlockedKey(m_deps.vaultKey);
    const std::shared_ptr<AuditServicePort> audit = m_deps.audit;
    const std::shared_ptr<CryptoService> crypto = m_deps.crypto;
    db::SqlParams params{QString::number(clientId), kSystem};
    QCoro::Task<db::QueryResult> reading = m_deps.database.select(
        QStringLiteral("SELECT username_nonce, password_nonce, password_ct FROM client_credentials "
                       "WHERE client_id = ? AND system = ? ORDER BY id DESC LIMIT 1"),
        std::move(params));
    const db::QueryResult result = co_await std::move(reading);
    // No row means that no password is stored, which callers can tell from the StateError raised
    // for an unreadable one.
    if (result.isEmpty())
        throw ScrapingError::noCredentials(clientId);
    const auto& row = result.rows.front();
    // get_if gives null when a column holds another type, such as NULL, so a row lacking a sealed
    // value is refused before any decryption.
    const auto* salt = std::get_if<QByteArray>(&row.at(0));
    const auto* nonce = std::get_if<QByteArray>(&row.at(1));
    const auto* ciphertext = std::get_if<QByteArray>(&row.at(2));
    if (!salt || !nonce || !ciphertext)
        throw StateError(QStringLiteral("the portal password of client %1 is not sealed").arg(clientId));
    const SecretKeyPtr subKey = crypto->deriveSubKey(*vaultKey, *salt);
    QByteArray plain = crypto->decryptField(*subKey, *nonce, *ciphertext);
    // No SecretText owns the plain bytes yet, so they are wiped by hand before the exception
    // leaves.
    if (!plain.isValidUtf8()) {
        wipe(plain);
        throw StateError(QStringLiteral("the portal password of client %1 is not UTF-8").arg(clientId));
    }
    SecretText password = SecretText::adoptUtf8(plain);

    RecordEventRequest event = claveFiscalEvent(clientId, ChangeEventType::accessed,
                                                QStringLiteral("Clave fiscal del cliente consultada para scraping"));
    // Recording comes before the return: if it fails, the exception reaches the caller and the
    // password does not.
    QCoro::Task<qint64> recording = audit->recordEvent(std::move(event));
    co_await std::move(recording);
    co_return password;
}

} // namespace tallyra
