/*
 * Talks to the maker's linking endpoints and carries their outcome into the local token store and
 * settings. Each request first gets the account's bearer token, then goes through one helper that
 * builds and sends it, and the calling method judges the status code. The server is asked before
 * anything local changes: linking stores the token and then the settings, unlinking deletes the
 * token and then resets the settings. A missing account session is an unknown answer when the
 * status is read, but an exception for the sign-up address and for unlinking.
 */
#include "whatsapp/application/whatsapp_connection_service.h"

#include "platform/http_client.h"
#include "whatsapp/application/whatsapp_settings_repository.h"
#include "whatsapp/domain/endpoint_safety.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tallyra {

// Held by every call's frame, so a call outlives a service dropped meanwhile.
struct WhatsAppConnectionService::Shared {
    // Called again for each request; no bearer token is kept between calls here.
    BearerTokenSource bearerToken;
    std::shared_ptr<WhatsAppSettingsRepository> settings;
    std::shared_ptr<WhatsAppSecureTokenStorage> tokens;
    std::shared_ptr<HttpClient> http;
    QUrl base;
    // Limits the one HTTP request; the time spent reading the bearer token before it is not
    // counted.
    std::chrono::milliseconds timeout;
};

namespace {

// Gives back the response whatever its status, so each caller decides which codes are errors. The
// arguments are taken by value because the coroutine then owns its copies across the suspension.
QCoro::Task<HttpResponse> call(std::shared_ptr<WhatsAppConnectionService::Shared> shared, QByteArray method,
                               QStringList path, QString bearer)
{
    // Checked before the authorization header is built, so a refused base never gets the bearer
    // token.
    if (!isTokenSafeBase(shared->base))
        throw WhatsAppConnectionException(QStringLiteral("the maker's API address must be https"));
    HttpRequest request;
    request.method = std::move(method);
    request.url = urlWithSegments(shared->base, path);
    request.headers = {{QByteArrayLiteral("authorization"), QByteArrayLiteral("Bearer ") + bearer.toUtf8()},
                       {QByteArrayLiteral("accept"), QByteArrayLiteral("application/json")}};
    request.timeout = shared->timeout;
    // A link address or a connection record; far below this.
    request.maxBodyBytes = 1024 * 1024;
    request.redirects = HttpRedirects::sameOrigin;
    auto send = shared->http->send(std::move(request));
    HttpResponse response = co_await std::move(send);
    co_return response;
}

// Meant for error texts: bytes that are not valid UTF-8 become replacement characters instead of
// raising an error.
QString bodyText(const HttpResponse& response)
{
    return QString::fromUtf8(response.body);
}

// Shared by the status read and the unlinking; only the method, GET or DELETE, tells them apart.
const QStringList kConnectionPath = {QStringLiteral("api"), QStringLiteral("whatsapp"), QStringLiteral("connection")};

// A whole default record, not the stored one with some fields emptied, so everything else the
// settings held is reset as well.
WhatsAppPersistedSettings unlinkedSettings()
{
    return WhatsAppPersistedSettings{};
}

QCoro::Task<std::optional<QString>> readBearer(std::shared_ptr<WhatsAppConnectionService::Shared> shared)
{
    auto read = shared->bearerToken();
    std::optional<QString> token = co_await std::move(read);
    // Trimming only serves the test: a token of blanks counts as no session, while " abc " is
    // passed on with its spaces.
    if (token && token->trimmed().isEmpty())
        token.reset();
    co_return token;
}

// For the calls that have no neutral answer to give without a session: the missing token becomes
// an exception whose text asks the user to sign in.
QCoro::Task<QString> requireBearer(std::shared_ptr<WhatsAppConnectionService::Shared> shared)
{
    auto read = readBearer(shared);
    const std::optional<QString> token = co_await std::move(read);
    if (!token)
        throw WhatsAppConnectionException(
            QStringLiteral("no hay una sesión iniciada en la cuenta de Tallyra; iniciá sesión y reintentá"));
    QString copy = *token;
    co_return copy;
}
} // namespace

WhatsAppConnectionService::WhatsAppConnectionService(BearerTokenSource bearerToken,
                                                     std::shared_ptr<WhatsAppSettingsRepository> settings,
                                                     std::shared_ptr<WhatsAppSecureTokenStorage> tokens,
                                                     std::shared_ptr<HttpClient> http, QUrl makerApiBase,
                                                     std::chrono::milliseconds timeout)
    : m_shared(std::make_shared<Shared>(Shared{std::move(bearerToken), std::move(settings), std::move(tokens),
                                               std::move(http), std::move(makerApiBase), timeout}))
{
}

QCoro::Task<QString> WhatsAppConnectionService::getOAuthUrl()
{
    // Copied before the first co_await; nothing after it reads the service object itself.
    const std::shared_ptr<Shared> shared = m_shared;
    auto bearerRead = requireBearer(shared);
    const QString bearer = co_await std::move(bearerRead);
    const QStringList path = {QStringLiteral("api"), QStringLiteral("whatsapp"), QStringLiteral("onboarding"),
                              QStringLiteral("start")};
    auto send = call(shared, QByteArrayLiteral("GET"), path, bearer);
    const HttpResponse response = co_await std::move(send);
    if (response.statusCode != 200)
        throw WhatsAppConnectionException(
            QStringLiteral("start endpoint returned %1: ").arg(response.statusCode) + bodyText(response));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        throw FormatException(QStringLiteral("the start answer is not a JSON object"));
    const QJsonValue url = document.object().value(QStringLiteral("url"));
    // An absent, null or empty address is the server's "no URL". This comes before the type check,
    // since a null is not a string either and would be reported as a malformed answer; a number
    // such as 5 passes here and fails there.
    if (url.isUndefined() || url.isNull() || (url.isString() && url.toString().isEmpty()))
        throw WhatsAppConnectionException(QStringLiteral("start endpoint returned no URL"));
    if (!url.isString())
        throw FormatException(QStringLiteral("the start answer's \"url\" is not a text"));
    co_return url.toString();
}

QCoro::Task<WhatsAppConnectionRead> WhatsAppConnectionService::readStatus()
{
    const std::shared_ptr<Shared> shared = m_shared;
    auto bearerRead = readBearer(shared);
    const std::optional<QString> bearer = co_await std::move(bearerRead);
    // Without a session no request is made, and the answer is unknown rather than notFound:
    // nothing was learned about the link.
    if (!bearer)
        co_return WhatsAppConnectionRead{WhatsAppConnectionRead::Kind::unknown, std::nullopt};
    auto send = call(shared, QByteArrayLiteral("GET"), kConnectionPath, *bearer);
    const HttpResponse response = co_await std::move(send);
    // Must precede the general status check, which would throw. Only a 404 means that no
    // connection exists; a 500, for example, raises an exception.
    if (response.statusCode == 404)
        co_return WhatsAppConnectionRead{WhatsAppConnectionRead::Kind::notFound, std::nullopt};
    if (response.statusCode != 200)
        throw WhatsAppConnectionException(QStringLiteral("connection endpoint returned %1").arg(response.statusCode));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &parseError);
    // A body that does not parse says nothing about the link, so it must not pass for a lost
    // connection.
    if (parseError.error != QJsonParseError::NoError)
        co_return WhatsAppConnectionRead{WhatsAppConnectionRead::Kind::unknown, std::nullopt};
    // An object or an array is wrapped alike, which leaves it to fromJson to judge the shape.
    const QJsonValue value = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    // Only an unreadable connection date becomes unknown; any other exception of fromJson reaches
    // the caller.
    try {
        WhatsAppConnectionInfo info = WhatsAppConnectionInfo::fromJson(value);
        co_return WhatsAppConnectionRead{WhatsAppConnectionRead::Kind::connected, std::move(info)};
    } catch (const ConnectedAtFormatException&) {
        co_return WhatsAppConnectionRead{WhatsAppConnectionRead::Kind::unknown, std::nullopt};
    }
}

// Drops the kind, so notFound and unknown both come out as no value; a caller that must tell them
// apart uses readStatus.
QCoro::Task<std::optional<WhatsAppConnectionInfo>> WhatsAppConnectionService::fetchStatus()
{
    auto read = readStatus();
    WhatsAppConnectionRead result = co_await std::move(read);
    co_return std::move(result.info);
}

QCoro::Task<WhatsAppConnectionInfo> WhatsAppConnectionService::fetchAndSaveLocally()
{
    const std::shared_ptr<Shared> shared = m_shared;
    auto read = fetchStatus();
    const std::optional<WhatsAppConnectionInfo> info = co_await std::move(read);
    // Every read without a connection ends here: a 404, a missing session or an unreadable body.
    if (!info)
        throw WhatsAppConnectionException(QStringLiteral("No connection found on backend"));
    // Checked before any write, so an answer without the token leaves the stored token and
    // settings untouched.
    if (!info->accessToken)
        throw WhatsAppConnectionException(
            QStringLiteral("Token already delivered to a previous session - re-connect to get a new token"));
    auto writeToken = shared->tokens->writeAccessToken(*info->accessToken);
    co_await std::move(writeToken);
    // Starts from the defaults, not from the stored settings: a field not set below does not keep
    // its earlier value.
    WhatsAppPersistedSettings settings;
    settings.enabled = true;
    settings.phoneNumberId = info->phoneNumberId;
    settings.wabaId = info->wabaId;
    settings.displayPhone = info->displayName;
    settings.connectionVerified = true;
    auto save = shared->settings->save(settings);
    co_await std::move(save);
    WhatsAppConnectionInfo copy = *info;
    co_return copy;
}

QCoro::Task<void> WhatsAppConnectionService::disconnect()
{
    const std::shared_ptr<Shared> shared = m_shared;
    auto bearerRead = requireBearer(shared);
    const QString bearer = co_await std::move(bearerRead);
    auto send = call(shared, QByteArrayLiteral("DELETE"), kConnectionPath, bearer);
    const HttpResponse response = co_await std::move(send);
    // Any status but 200, a 404 included, stops here with the local token and settings still in
    // place; clearLocalConnection forgets them without asking the server.
    if (response.statusCode != 200)
        throw WhatsAppConnectionException(
            QStringLiteral("disconnect returned %1: ").arg(response.statusCode) + bodyText(response));
    auto clear = clearLocalConnection();
    co_await std::move(clear);
}

QCoro::Task<void> WhatsAppConnectionService::clearLocalConnection()
{
    const std::shared_ptr<Shared> shared = m_shared;
    // The secret goes first. If its deletion throws, the settings are not yet reset, and a
    // repeated call runs both steps again.
    auto remove = shared->tokens->deleteAccessToken();
    co_await std::move(remove);
    auto save = shared->settings->save(unlinkedSettings());
    co_await std::move(save);
}

} // namespace tallyra
