/*
 * Reads and writes certificate records through one executor, which must outlive the repository.
 * get() takes the ownerless row with the highest id and builds the record from its columns by
 * name. save() deletes and inserts instead of updating, so a saved record without owner gets a new
 * id and becomes the one get() finds. A record saved with an owner is stored, but get() passes
 * over it.
 */
#include "arca/infrastructure/sqlite_arca_credentials_repository.h"

#include "audit/domain/audit_time.h"
#include "db/sqlite/executor.h"
#include "shared/domain/iso_time.h"

namespace tallyra {

namespace {

// None covers a missing column, a NULL and a value of another type alike, so a caller cannot tell
// them apart.
std::optional<QString> textAt(const db::QueryResult& result, const std::vector<db::SqlValue>& row, const char* column)
{
    const int index = result.indexOf(QLatin1String(column));
    const auto* text = index >= 0 ? std::get_if<QString>(&row.at(std::size_t(index))) : nullptr;
    return text ? std::optional<QString>(*text) : std::nullopt;
}

std::optional<qint64> integerAt(const db::QueryResult& result, const std::vector<db::SqlValue>& row, const char* column)
{
    const int index = result.indexOf(QLatin1String(column));
    const auto* value = index >= 0 ? std::get_if<qint64>(&row.at(std::size_t(index))) : nullptr;
    return value ? std::optional<qint64>(*value) : std::nullopt;
}

// An absent id becomes a default SqlValue rather than 0, which integerAt() would read back as a
// real id.
db::SqlValue optionalValue(const std::optional<qint64>& value)
{
    return value ? db::SqlValue(*value) : db::SqlValue();
}

} // namespace

QCoro::Task<std::optional<ArcaCredentials>> SqliteArcaCredentialsRepository::get()
{
    // With ownerless rows 3, 5 and 6 this gives row 6.
    QCoro::Task<db::QueryResult> selecting = m_database.select(
        QStringLiteral("SELECT * FROM arca_credentials WHERE owner_user_id IS NULL ORDER BY id DESC LIMIT 1"));
    const db::QueryResult result = co_await std::move(selecting);
    if (result.isEmpty())
        co_return std::nullopt;
    const auto& row = result.rows.front();
    // Kept as an optional because a login that never took place must stay none: only stored text
    // goes to the parser.
    const std::optional<QString> lastLogin = textAt(result, row, "last_wsaa_login_at");
    ArcaCredentials credentials{
        .id = integerAt(result, row, "id").value_or(0),
        .certFingerprint = CertificateFingerprint(textAt(result, row, "cert_fingerprint").value_or(QString())),
        .cuit = Cuit::parse(textAt(result, row, "cuit").value_or(QString())),
        .validUntil = toDateTime(parseIsoInstant(textAt(result, row, "valid_until").value_or(QString()))),
        .certFilePath = textAt(result, row, "cert_file_path").value_or(QString()),
        .keyPassphraseVaultId = integerAt(result, row, "key_passphrase_vault_id"),
        .keyVaultId = integerAt(result, row, "key_vault_id"),
        .lastWsaaLoginAt = lastLogin ? std::optional<QDateTime>(toDateTime(parseIsoInstant(*lastLogin))) : std::nullopt,
        .status = arcaCredentialsStatusFromText(textAt(result, row, "status")),
        .ownerUserId = textAt(result, row, "owner_user_id"),
    };
    co_return credentials;
}

QCoro::Task<void> SqliteArcaCredentialsRepository::save(ArcaCredentials credentials)
{
    // The record is captured by value, and captures live in the function object rather than in the
    // coroutine's frame, so that object has to stay alive until its task ends. Both statements go
    // through tx so that removal and insertion share one transaction.
    std::function<QCoro::Task<void>(db::Executor&)> body = [credentials](db::Executor& tx) -> QCoro::Task<void> {
        QCoro::Task<db::ExecResult> removing = tx.execute(
            QStringLiteral("DELETE FROM arca_credentials WHERE cert_fingerprint = ? AND owner_user_id IS NULL"),
            {credentials.certFingerprint.value()});
        co_await std::move(removing);
        // The order matches the column list below. The record's own id is left out, so the
        // database assigns one.
        db::SqlParams params{credentials.certFingerprint.value(),
                             credentials.cuit.digits(),
                             isoUtcText(credentials.validUntil),
                             credentials.certFilePath,
                             optionalValue(credentials.keyPassphraseVaultId),
                             optionalValue(credentials.keyVaultId),
                             credentials.lastWsaaLoginAt ? db::SqlValue(isoUtcText(*credentials.lastWsaaLoginAt))
                                                         : db::SqlValue(),
                             arcaCredentialsStatusText(credentials.status),
                             credentials.ownerUserId ? db::SqlValue(*credentials.ownerUserId) : db::SqlValue()};
        QCoro::Task<db::ExecResult> inserting = tx.execute(
            QStringLiteral("INSERT INTO arca_credentials (cert_fingerprint, cuit, valid_until, cert_file_path, "
                           "key_passphrase_vault_id, key_vault_id, last_wsaa_login_at, status, owner_user_id) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            std::move(params));
        co_await std::move(inserting);
    };
    QCoro::Task<void> saving = m_database.transaction<void>(std::move(body));
    co_await std::move(saving);
}

ArcaCredentialsRepositoryOn arcaCredentialsOn()
{
    // Each call makes a new repository that keeps a reference to the executor, so it must not be
    // used after that executor is gone.
    return [](db::Executor& executor) -> std::unique_ptr<ArcaCredentialsRepository> {
        return std::make_unique<SqliteArcaCredentialsRepository>(executor);
    };
}

} // namespace tallyra
