/*
 * Caches login tickets so that one still valid can serve again without a new login. upsert() seals
 * token and sign separately and writes them in one row; getValid() picks the matching row that
 * expires last and opens both parts. The key is fetched from m_key when it is needed and not kept
 * in the object. Without a key upsert() throws, while getValid() reports no ticket.
 */
#include "arca/infrastructure/sqlite_wsaa_token_repository.h"

#include "platform/work_pool.h"

#include "db/sqlite/executor.h"
#include "shared/domain/iso_time.h"
#include "shared/logging/logger.h"
#include "vault/domain/vault_errors.h"

#include <QStringDecoder>

namespace tallyra {

namespace {

const Logger& log()
{
    static const Logger logger = Logger::get(QStringLiteral("tallyra.arca.wsaa_token_repository"));
    return logger;
}

QByteArray blobAt(const std::vector<db::SqlValue>& row, int index)
{
    const auto* bytes = index >= 0 ? std::get_if<QByteArray>(&row.at(std::size_t(index))) : nullptr;
    return bytes ? *bytes : QByteArray();
}

QString openText(const CryptoService& crypto, const SecretKey& key, const QByteArray& nonce, const QByteArray& ct)
{
    QByteArray plain = crypto.decryptField(key, nonce, ct);
    // Stateless makes a UTF-8 sequence cut off at the end count as an error instead of being held
    // back for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a lazy object that still refers to plain. The declared QString type makes
    // the decoding happen here; with auto it would run after the wipe.
    const QString text = decoder.decode(plain);
    wipe(plain);
    // Decrypting and decoding left pieces of the text in the frames below this one and in the
    // vector registers.
    clearStackBelow();
    // Bytes that decrypt but are not valid UTF-8 are treated like a failed decryption, so
    // getValid() drops the row in the same way. The check comes after the wipe so that plain is
    // overwritten on this path too.
    if (decoder.hasError())
        throw DecryptionAuthError();
    return text;
}

} // namespace

SqliteWsaaTokenRepository::SqliteWsaaTokenRepository(db::Executor& database, std::shared_ptr<CryptoService> crypto,
                                                   TicketKeySource key)
    : m_database(database)
    , m_crypto(std::move(crypto))
    , m_key(std::move(key))
{
}

QCoro::Task<std::optional<AuthToken>> SqliteWsaaTokenRepository::getValid(QString serviceId, Cuit cuit,
                                                                         ArcaEnvironment environment, QDateTime now,
                                                                         std::optional<QString> currentUser)
{
    QString sql = QStringLiteral("SELECT id, token_nonce, token_ct, sign_nonce, sign_ct FROM wsaa_tokens "
                                 "WHERE service_id = ? AND cuit_representada = ? AND environment = ? "
                                 "AND expires_at > ? AND ");
    // A ticket must have more than 300 seconds left: at 12:00:00 one that ends at 12:05:00 is
    // passed over and one that ends at 12:05:01 is used. upsert() also writes expires_at through
    // isoUtcText, so both sides of the comparison have the same text form.
    db::SqlParams params{serviceId, cuit.digits(), arcaEnvironmentText(environment), isoUtcText(now.addSecs(300))};
    if (currentUser) {
        sql += QStringLiteral("owner_user_id = ?");
        params.emplace_back(*currentUser);
    } else {
        // In SQL nothing equals NULL, so the ownerless case needs IS NULL instead of a bound
        // value.
        sql += QStringLiteral("owner_user_id IS NULL");
    }
    sql += QStringLiteral(" ORDER BY expires_at DESC LIMIT 1");
    QCoro::Task<db::QueryResult> selecting = m_database.select(sql, std::move(params));
    const db::QueryResult result = co_await std::move(selecting);
    if (result.isEmpty())
        co_return std::nullopt;
    // The key is asked for only once a row is found, so a lookup without a match does not call the
    // key source.
    QCoro::Task<SecretKeyPtr> keying = m_key();
    const SecretKeyPtr key = co_await std::move(keying);
    const auto& row = result.rows.front();
    try {
        // A missing key takes the same way out as a wrong one: a warning and no ticket.
        if (!key)
            throw DecryptionAuthError();
        // Positions follow the SELECT list, with id at 0; changing that list means changing these
        // too.
        AuthToken token{openText(*m_crypto, *key, blobAt(row, 1), blobAt(row, 2)),
                        openText(*m_crypto, *key, blobAt(row, 3), blobAt(row, 4))};
        co_return token;
    } catch (const DecryptionAuthError& error) {
        log().warning(QStringLiteral("stored ticket id=%1 does not open with the current key; a new login replaces it")
                          .arg(std::get<qint64>(row.at(0))),
                      std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<void> SqliteWsaaTokenRepository::upsert(WsaaToken token, AuthToken credentials)
{
    QCoro::Task<SecretKeyPtr> keying = m_key();
    const SecretKeyPtr key = co_await std::move(keying);
    if (!key)
        throw StateError(QStringLiteral("no key to seal the ticket with"));
    QByteArray tokenBytes = credentials.token.toUtf8();
    QByteArray signBytes = credentials.sign.toUtf8();
    const SealedField sealedToken = m_crypto->encryptField(*key, tokenBytes);
    const SealedField sealedSign = m_crypto->encryptField(*key, signBytes);
    wipe(tokenBytes);
    wipe(signBytes);
    db::SqlParams params{token.serviceId,
                         token.cuitRepresentada.digits(),
                         sealedToken.nonce,
                         sealedToken.ciphertext,
                         sealedSign.nonce,
                         sealedSign.ciphertext,
                         isoUtcText(token.expiresAt),
                         arcaEnvironmentText(token.environment),
                         token.ownerUserId ? db::SqlValue(*token.ownerUserId) : db::SqlValue()};
    QCoro::Task<db::ExecResult> writing = m_database.execute(
        QStringLiteral(
            "INSERT OR REPLACE INTO wsaa_tokens (service_id, cuit_representada, token_nonce, token_ct, "
            "sign_nonce, sign_ct, expires_at, environment, owner_user_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        std::move(params));
    co_await std::move(writing);
}

} // namespace tallyra
