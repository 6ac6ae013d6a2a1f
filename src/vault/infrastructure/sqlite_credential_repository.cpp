#include "vault/infrastructure/sqlite_credential_repository.h"

#include "audit/domain/audit_time.h"
#include "core/error.h"
#include "db/table/typed_ops.h"
#include "shared/domain/format_exception.h"
#include "shared/domain/iso_time.h"
#include "shared/logging/logger.h"
#include "vault/domain/vault_errors.h"
#include "vault/infrastructure/cryptography_impl.h"
#include "vault/schema/client_credentials_table.h"

namespace tallyra {

namespace {

Logger logger()
{
    return Logger::get(QStringLiteral("tallyra.vault.credential_repository"));
}

// The tax-agency rows are kept out of every list by their exact systems, so a client login whose
// system merely begins with the same letters still shows.
const QString& notTaxAgency()
{
    static const QString clause = QStringLiteral("system NOT IN ('%1', '%2', '%3')")
                                      .arg(QLatin1String(kTaxAgencyStudioKeySystem),
                                           QLatin1String(kTaxAgencyPendingKeySystem),
                                           QLatin1String(kTaxAgencyPortalPasswordSystem));
    return clause;
}

SecretText openText(const CryptoService& crypto, const SecretKey& key, const std::optional<QByteArray>& nonce,
                    const std::optional<QByteArray>& ciphertext, const char* field)
{
    if (!nonce || !ciphertext)
        throw StateError(QStringLiteral("credential %1 is missing").arg(QLatin1String(field)));
    QByteArray plain = crypto.decryptField(key, *nonce, *ciphertext);
    if (!plain.isValidUtf8()) {
        wipe(plain);
        throw FormatException(QStringLiteral("credential %1 is not valid UTF-8").arg(QLatin1String(field)));
    }
    return SecretText::adoptUtf8(plain);
}

SealedField seal(const CryptoService& crypto, const SecretKey& key, const SecretText& text)
{
    return crypto.encryptField(key, text.utf8());
}

// The six sealed columns of a login.
struct SealedLogin {
    SealedField username;
    SealedField password;
    std::optional<SealedField> notes;
};

SealedLogin sealLogin(const CryptoService& crypto, const SecretKey& key, const SecretText& username,
                      const SecretText& password, const std::optional<SecretText>& notes)
{
    SealedLogin sealed{seal(crypto, key, username), seal(crypto, key, password), std::nullopt};
    if (notes)
        sealed.notes = seal(crypto, key, *notes);
    return sealed;
}

void putSealed(ClientCredentialsCompanion& values, const SealedLogin& sealed)
{
    values.usernameNonce = std::optional<QByteArray>(sealed.username.nonce);
    values.usernameCt = std::optional<QByteArray>(sealed.username.ciphertext);
    values.passwordNonce = std::optional<QByteArray>(sealed.password.nonce);
    values.passwordCt = std::optional<QByteArray>(sealed.password.ciphertext);
    values.notesNonce = sealed.notes ? std::optional<QByteArray>(sealed.notes->nonce) : std::nullopt;
    values.notesCt = sealed.notes ? std::optional<QByteArray>(sealed.notes->ciphertext) : std::nullopt;
}

QDateTime instantOf(const QString& text)
{
    return toDateTime(parseIsoInstant(text));
}

// A column of a row that may not map: its text when it holds text (or a number or bytes that
// read as text), empty otherwise.
QString lenientText(const db::QueryResult& result, std::size_t row, const QString& column)
{
    const int index = result.indexOf(column);
    if (index < 0)
        return {};
    const db::SqlValue& value = result.rows.at(row).at(std::size_t(index));
    if (const auto* text = std::get_if<QString>(&value))
        return *text;
    if (const auto* number = std::get_if<qint64>(&value))
        return QString::number(*number);
    if (const auto* bytes = std::get_if<QByteArray>(&value))
        return QString::fromUtf8(*bytes);
    return {};
}

qint64 lenientId(const db::QueryResult& result, std::size_t row)
{
    const int index = result.indexOf(QStringLiteral("id"));
    if (index < 0)
        return 0;
    const auto* id = std::get_if<qint64>(&result.rows.at(row).at(std::size_t(index)));
    return id ? *id : 0;
}

// An instant that may be damaged: none (an invalid date) rather than a failure.
QDateTime lenientInstant(const QString& text)
{
    try {
        return instantOf(text);
    } catch (...) {
        return {};
    }
}

// What a row shows when it cannot be opened or even mapped: its plain columns, as far as they read.
Credential unreadableCredential(const db::QueryResult& result, std::size_t row)
{
    Credential unreadable;
    unreadable.id = lenientId(result, row);
    unreadable.clientId = lenientText(result, row, QStringLiteral("client_id"));
    unreadable.system = lenientText(result, row, QStringLiteral("system"));
    const QString label = lenientText(result, row, QStringLiteral("label"));
    if (!label.isEmpty())
        unreadable.label = label;
    unreadable.createdAt = lenientInstant(lenientText(result, row, QStringLiteral("created_at")));
    unreadable.updatedAt = lenientInstant(lenientText(result, row, QStringLiteral("updated_at")));
    unreadable.unreadable = true;
    return unreadable;
}

db::SqlValue blobOrNull(const std::optional<QByteArray>& value)
{
    return value ? db::SqlValue(*value) : db::SqlValue();
}

// One row's new sealed columns, computed before any statement runs.
struct ResealedRow {
    qint64 id = 0;
    std::optional<QByteArray> usernameNonce;
    std::optional<QByteArray> usernameCt;
    std::optional<QByteArray> passwordNonce;
    std::optional<QByteArray> passwordCt;
    std::optional<QByteArray> notesNonce;
    std::optional<QByteArray> notesCt;
};

} // namespace

SqliteCredentialRepository::SqliteCredentialRepository(std::shared_ptr<CryptoService> crypto, VaultKeyGetter key,
                                                     std::shared_ptr<const Clock> clock)
    : m_crypto(std::move(crypto)), m_key(std::move(key)), m_clock(std::move(clock))
{
}

SecretKeyPtr SqliteCredentialRepository::requireKey() const
{
    SecretKeyPtr key = m_key ? m_key() : nullptr;
    if (!key)
        throw VaultLockedError();
    return key;
}

Credential SqliteCredentialRepository::open(const SecretKey& key, const ClientCredentialRow& row) const
{
    Credential credential;
    credential.id = row.id;
    credential.clientId = row.clientId;
    credential.system = row.system;
    credential.label = row.label;
    credential.username = openText(*m_crypto, key, row.usernameNonce, row.usernameCt, "username");
    credential.password = openText(*m_crypto, key, row.passwordNonce, row.passwordCt, "password");
    if (row.notesNonce && row.notesCt)
        credential.notes = openText(*m_crypto, key, row.notesNonce, row.notesCt, "notes");
    credential.createdAt = instantOf(row.createdAt);
    credential.updatedAt = instantOf(row.updatedAt);
    return credential;
}

QCoro::Task<Credential> SqliteCredentialRepository::create(db::Executor& executor, CredentialDraft input)
{
    const SecretKeyPtr key = requireKey();
    const QString now = isoUtcText(m_clock->nowUtc());
    const SealedLogin sealed = sealLogin(*m_crypto, *key, input.username, input.password, input.notes);
    ClientCredentialsCompanion values = ClientCredentialsCompanion::insert(input.clientId, input.system, now, now);
    values.label = input.label;
    putSealed(values, sealed);
    auto insert = db::insertRow(executor, clientCredentialsTable(), values);
    const qint64 id = co_await std::move(insert);
    Credential created;
    created.id = id;
    created.clientId = input.clientId;
    created.system = input.system;
    created.username = input.username;
    created.password = input.password;
    created.label = input.label;
    created.notes = input.notes;
    created.createdAt = instantOf(now);
    created.updatedAt = created.createdAt;
    co_return created;
}

QCoro::Task<Credential> SqliteCredentialRepository::update(db::Executor& executor, Credential credential)
{
    const SecretKeyPtr key = requireKey();
    const QString now = isoUtcText(m_clock->nowUtc());
    const SealedLogin sealed =
        sealLogin(*m_crypto, *key, credential.username, credential.password, credential.notes);
    ClientCredentialsCompanion values;
    values.system = credential.system;
    values.label = credential.label;
    putSealed(values, sealed);
    values.updatedAt = now;
    auto write = db::updateRows(executor, clientCredentialsTable(), values, QStringLiteral("id = ?"),
                                {db::SqlValue(credential.id)});
    const qint64 changed = co_await std::move(write);
    // A row deleted meanwhile must not be reported (or audited) as updated.
    if (changed == 0)
        throw CredentialNotFoundError(credential.id);
    credential.updatedAt = instantOf(now);
    co_return credential;
}

QCoro::Task<void> SqliteCredentialRepository::remove(db::Executor& executor, qint64 id)
{
    auto remove = executor.execute(QStringLiteral("DELETE FROM client_credentials WHERE id = ?"), {db::SqlValue(id)});
    co_await std::move(remove);
}

Credential SqliteCredentialRepository::openOrMarkUnreadable(const SecretKey& key, const db::QueryResult& result,
                                                          std::size_t row) const
{
    try {
        return open(key, clientCredentialsTable().mapRow(result, row));
    } catch (const VaultLockedError&) {
        throw;
    } catch (...) {
        // One damaged row (a sealed field that does not open, a column of the wrong type, an
        // unreadable date) must not hide the client's other credentials.
        logger().warning(QStringLiteral("credential %1 could not be opened").arg(lenientId(result, row)),
                         std::current_exception());
        return unreadableCredential(result, row);
    }
}

QCoro::Task<std::optional<Credential>> SqliteCredentialRepository::findById(db::Executor& executor, qint64 id)
{
    const SecretKeyPtr key = requireKey();
    auto select = db::selectAll(executor, clientCredentialsTable(), QStringLiteral("WHERE id = ?"), {db::SqlValue(id)});
    const std::vector<ClientCredentialRow> rows = co_await std::move(select);
    if (rows.empty())
        co_return std::nullopt;
    std::optional<Credential> found = open(*key, rows.front());
    co_return found;
}

QCoro::Task<QList<Credential>> SqliteCredentialRepository::findByClient(db::Executor& executor, QString clientId)
{
    const SecretKeyPtr key = requireKey();
    auto select = executor.select(QStringLiteral("SELECT * FROM client_credentials WHERE client_id = ? AND ")
                                      + notTaxAgency() + QStringLiteral(" ORDER BY id ASC"),
                                  {db::SqlValue(clientId)});
    const db::QueryResult result = co_await std::move(select);
    QList<Credential> credentials;
    credentials.reserve(qsizetype(result.size()));
    for (std::size_t row = 0; row < result.size(); ++row)
        credentials.append(openOrMarkUnreadable(*key, result, row));
    co_return credentials;
}

QCoro::Task<QStringList> SqliteCredentialRepository::distinctSystems(db::Executor& executor)
{
    auto select = executor.select(QStringLiteral("SELECT system FROM client_credentials WHERE ") + notTaxAgency()
                                  + QStringLiteral(" GROUP BY system ORDER BY system ASC"));
    const db::QueryResult result = co_await std::move(select);
    QStringList systems;
    for (const auto& row : result.rows)
        systems.append(std::get<QString>(row.at(0)));
    co_return systems;
}

QCoro::Task<ResealOutcome> SqliteCredentialRepository::resealAll(db::Executor& executor, SecretKeyPtr from,
                                                                SecretKeyPtr to, QString changedAt)
{
    if (!from || !to)
        throw VaultLockedError();
    auto select = executor.select(QStringLiteral("SELECT * FROM client_credentials ORDER BY id ASC"));
    const db::QueryResult result = co_await std::move(select);
    std::vector<ResealedRow> resealed;
    resealed.reserve(result.size());
    ResealOutcome outcome;
    std::exception_ptr firstFailure;
    for (std::size_t index = 0; index < result.size(); ++index) {
        // Opening under the old key is where a damaged row shows; such a row keeps its columns
        // and the others move on. Sealing under the new key has no such excuse: it fails the change.
        std::optional<ClientCredentialRow> mapped;
        QByteArray plainKey;
        std::optional<Credential> login;
        try {
            mapped = clientCredentialsTable().mapRow(result, index);
            const ClientCredentialRow& row = *mapped;
            if (row.system == QLatin1String(kTaxAgencyStudioKeySystem)
                || row.system == QLatin1String(kTaxAgencyPendingKeySystem)) {
                // A private key sealed directly under the vault key; its username pair stays empty.
                if (!row.passwordNonce || !row.passwordCt)
                    throw StateError(QStringLiteral("credential %1 has no sealed key").arg(row.id));
                plainKey = m_crypto->decryptField(*from, *row.passwordNonce, *row.passwordCt);
            } else if (row.system == QLatin1String(kTaxAgencyPortalPasswordSystem)) {
                // A portal password under a sub-key of the vault key; the salt sits in the username nonce.
                if (!row.usernameNonce || !row.passwordNonce || !row.passwordCt)
                    throw StateError(QStringLiteral("credential %1 has no sealed portal password").arg(row.id));
                const SecretKeyPtr oldSubKey = deriveSubKey(*from, *row.usernameNonce);
                plainKey = m_crypto->decryptField(*oldSubKey, *row.passwordNonce, *row.passwordCt);
            } else {
                login = open(*from, row);
            }
        } catch (...) {
            wipe(plainKey);
            if (!firstFailure)
                firstFailure = std::current_exception();
            const Credential shown = unreadableCredential(result, index);
            logger().warning(QStringLiteral("credential %1 does not open; left as it is by the key change").arg(shown.id),
                             std::current_exception());
            outcome.skipped.append(UnresealedCredential{shown.id, shown.clientId, shown.system, shown.label});
            continue;
        }
        const ClientCredentialRow& row = *mapped;
        ResealedRow next{row.id,        row.usernameNonce, row.usernameCt, row.passwordNonce,
                         row.passwordCt, row.notesNonce,    row.notesCt};
        if (login) {
            const SealedLogin sealed = sealLogin(*m_crypto, *to, login->username, login->password, login->notes);
            next.usernameNonce = sealed.username.nonce;
            next.usernameCt = sealed.username.ciphertext;
            next.passwordNonce = sealed.password.nonce;
            next.passwordCt = sealed.password.ciphertext;
            next.notesNonce = sealed.notes ? std::optional<QByteArray>(sealed.notes->nonce) : std::nullopt;
            next.notesCt = sealed.notes ? std::optional<QByteArray>(sealed.notes->ciphertext) : std::nullopt;
        } else if (row.system == QLatin1String(kTaxAgencyPortalPasswordSystem)) {
            const QByteArray salt = freshSalt();
            const SecretKeyPtr newSubKey = deriveSubKey(*to, salt);
            const SealedField sealed = m_crypto->encryptField(*newSubKey, plainKey);
            wipe(plainKey);
            next.usernameNonce = salt;
            next.passwordNonce = sealed.nonce;
            next.passwordCt = sealed.ciphertext;
        } else {
            const SealedField sealed = m_crypto->encryptField(*to, plainKey);
            wipe(plainKey);
            next.passwordNonce = sealed.nonce;
            next.passwordCt = sealed.ciphertext;
        }
        resealed.push_back(std::move(next));
    }
    // Not one row opens: the old key is wrong, not the rows damaged. Nothing is moved to a key
    // under which every secret would then be lost.
    if (resealed.empty() && firstFailure)
        std::rethrow_exception(firstFailure);
    // One job on the worker for every row: the transaction holds it anyway.
    auto write = executor.run(
        [resealed = std::move(resealed), changedAt](db::SqliteConnection& connection) {
            const QString sql = QStringLiteral(
                "UPDATE client_credentials SET username_nonce = ?, username_ct = ?, password_nonce = ?, "
                "password_ct = ?, notes_nonce = ?, notes_ct = ?, updated_at = ? WHERE id = ?");
            for (const ResealedRow& row : resealed) {
                connection.execute(sql, {blobOrNull(row.usernameNonce), blobOrNull(row.usernameCt),
                                         blobOrNull(row.passwordNonce), blobOrNull(row.passwordCt),
                                         blobOrNull(row.notesNonce), blobOrNull(row.notesCt), db::SqlValue(changedAt),
                                         db::SqlValue(row.id)});
            }
            return int(resealed.size());
        },
        QStringLiteral("UPDATE client_credentials (re-seal)"));
    outcome.resealed = co_await std::move(write);
    co_return outcome;
}

} // namespace tallyra
