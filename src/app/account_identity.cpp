/*
 * Makes the two callables that supply the account's bearer token and the installation identifier;
 * each call starts a new coroutine and nothing is cached between calls.
 */
#include "app/account_identity.h"

#include "platform/secure_store.h"
#include "core/error.h"

#include <QCryptographicHash>
#include <QSysInfo>

namespace tallyra {

namespace {

QCoro::Task<std::optional<QString>> readBearerToken(std::shared_ptr<SecureStore> store)
{
    auto read = store->read(accountBearerTokenKey());
    std::optional<QString> token = co_await std::move(read);
    // Whitespace alone counts as no token, but any other value is returned as stored, without
    // trimming.
    if (token && token->trimmed().isEmpty())
        token.reset();
    co_return token;
}

QCoro::Task<QString> readInstallationId()
{
    const QByteArray machineId = QSysInfo::machineUniqueId();
    if (machineId.isEmpty())
        throw StateError(QStringLiteral("the system has no machine id"));
    const QByteArray salted = QByteArrayLiteral("tallyra:") + machineId;
    const QByteArray digest = QCryptographicHash::hash(salted, QCryptographicHash::Sha256);
    // SHA-256 gives 64 hex digits and the first 32 are kept. A change to the prefix or to this
    // length would give existing installations a different identifier.
    co_return QString::fromLatin1(digest.toHex().left(32));
}

} // namespace

QString accountBearerTokenKey()
{
    return QStringLiteral("account.bearer_token");
}

BearerTokenReader makeBearerTokenReader(std::shared_ptr<SecureStore> store)
{
    return [store = std::move(store)]() { return readBearerToken(store); };
}

InstallationIdReader makeInstallationIdReader()
{
    return [] { return readInstallationId(); };
}

} // namespace tallyra
