/*
 * Stores sealed keys as rows of client_credentials and finds them again by id. The free functions
 * hold the SQL, and SqliteSealedKeyStore only forwards to them. To replace a key and keep its
 * creation time, insert() has to run before removeAll() with the new id as keep, because insert()
 * copies that time from the row still there. The executor is taken by reference and must outlive
 * the returned task.
 */
#include "arca/infrastructure/sealed_key_rows.h"

#include "db/sqlite/executor.h"

namespace tallyra::sealed_key_rows {

namespace {
const QString kClient = QStringLiteral("0");
}

QCoro::Task<qint64> insert(db::Executor& executor, QString system, SealedField sealed, QString nowIso)
{
    // The order follows the placeholders: client and system come a second time for the subquery,
    // then nowIso as the fallback for created_at and again as updated_at.
    db::SqlParams params{kClient,          system, QByteArray(), QByteArray(), sealed.nonce, sealed.ciphertext,
                         kClient,          system, nowIso,       nowIso};
    // If the system already has a row, COALESCE carries its created_at over; the first row gets
    // nowIso.
    QCoro::Task<db::ExecResult> inserting = executor.execute(
        QStringLiteral("INSERT INTO client_credentials (client_id, system, username_nonce, username_ct, "
                       "password_nonce, password_ct, notes_nonce, notes_ct, created_at, updated_at) "
                       "VALUES (?, ?, ?, ?, ?, ?, NULL, NULL, COALESCE((SELECT created_at FROM client_credentials "
                       "WHERE client_id = ? AND system = ?), ?), ?)"),
        std::move(params));
    const db::ExecResult inserted = co_await std::move(inserting);
    co_return inserted.lastInsertRowId;
}

QCoro::Task<void> removeAll(db::Executor& executor, QString system, std::optional<qint64> keep)
{
    QString sql = QStringLiteral("DELETE FROM client_credentials WHERE client_id = ? AND system = ?");
    db::SqlParams params{kClient, system};
    // The extra condition and its parameter are added together, so placeholders and values match:
    // two without keep, three with it.
    if (keep) {
        sql += QStringLiteral(" AND id <> ?");
        params.push_back(*keep);
    }
    QCoro::Task<db::ExecResult> deleting = executor.execute(std::move(sql), std::move(params));
    co_await std::move(deleting);
}

QCoro::Task<bool> exists(db::Executor& executor, qint64 id)
{
    QCoro::Task<db::QueryResult> selecting =
        executor.select(QStringLiteral("SELECT id FROM client_credentials WHERE id = ?"), {id});
    const db::QueryResult result = co_await std::move(selecting);
    co_return !result.isEmpty();
}

QCoro::Task<std::optional<SealedField>> read(db::Executor& executor, qint64 id)
{
    QCoro::Task<db::QueryResult> selecting = executor.select(
        QStringLiteral("SELECT password_nonce, password_ct FROM client_credentials WHERE id = ?"), {id});
    const db::QueryResult result = co_await std::move(selecting);
    if (result.isEmpty())
        co_return std::nullopt;
    // A column that holds no blob leaves its part of the field empty; only a missing row gives
    // none.
    const auto* nonce = std::get_if<QByteArray>(&result.rows.front().at(0));
    const auto* ciphertext = std::get_if<QByteArray>(&result.rows.front().at(1));
    SealedField sealed;
    if (nonce)
        sealed.nonce = *nonce;
    if (ciphertext)
        sealed.ciphertext = *ciphertext;
    co_return sealed;
}

} // namespace tallyra::sealed_key_rows

namespace tallyra {

QCoro::Task<qint64> SqliteSealedKeyStore::insert(db::Executor& executor, QString system, SealedField sealed,
                                                 QString nowIso)
{
    // The qualified name is needed: a plain insert here would name this method itself.
    return sealed_key_rows::insert(executor, std::move(system), std::move(sealed), std::move(nowIso));
}

QCoro::Task<void> SqliteSealedKeyStore::removeAll(db::Executor& executor, QString system, std::optional<qint64> keep)
{
    return sealed_key_rows::removeAll(executor, std::move(system), keep);
}

QCoro::Task<bool> SqliteSealedKeyStore::exists(db::Executor& executor, qint64 id)
{
    return sealed_key_rows::exists(executor, id);
}

QCoro::Task<std::optional<SealedField>> SqliteSealedKeyStore::read(db::Executor& executor, qint64 id)
{
    return sealed_key_rows::read(executor, id);
}

} // namespace tallyra
