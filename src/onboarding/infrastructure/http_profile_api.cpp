/*
 * Changes the user's profile over the maker's HTTP API and turns each outcome into a typed result
 * or error. The three public calls build their JSON and go through send(), which reads the account
 * token, makes one request and maps transport failures. A status outside 2xx goes to
 * throwForStatus(), so the callers only see bodies of successful answers. Bodies of successes are
 * read strictly and those of failures leniently, because there the status alone can decide.
 * Nothing is retried here.
 */
#include "onboarding/infrastructure/http_profile_api.h"

#include "onboarding/infrastructure/maker_api_url.h"
#include "platform/http_client.h"
#include "shared/logging/logger.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <nlohmann/json.hpp>

namespace tallyra {

namespace {

// Never throws: a failure body that is not JSON, or lacks the key, gives none and the status
// decides alone.
std::optional<QString> stringMember(const QByteArray& body, const char* key)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return std::nullopt;
    const QJsonValue value = document.object().value(QLatin1String(key));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// Unlike stringMember(), refuses a body that is not an object; the operation name serves only the
// message.
QJsonObject replyObject(const QByteArray& body, const char* operation)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw ProfileFormatError(QStringLiteral("%1: the answer is not a JSON object").arg(QLatin1String(operation)));
    return document.object();
}

// Absent (or null) gives none; any other kind than a string is a format failure.
std::optional<QString> optionalString(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw ProfileFormatError(QStringLiteral("\"%1\" is not a string").arg(QLatin1String(key)));
    return value.toString();
}

// The key serves only the message. The result is in UTC whatever offset the text carried.
QDateTime utcTime(const QString& text, const char* key)
{
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        throw ProfileFormatError(QStringLiteral("\"%1\" is not an ISO 8601 time").arg(QLatin1String(key)));
    return time.toUTC();
}

} // namespace

HttpProfileApi::HttpProfileApi(std::shared_ptr<HttpClient> client, QUrl baseUrl, AccountTokenReader token,
                               std::chrono::milliseconds timeout)
    : m_client(std::move(client)), m_baseUrl(std::move(baseUrl)), m_token(std::move(token)), m_timeout(timeout)
{
}

// Does not return: every path ends in a throw, which send() relies on to keep a failed body from
// its callers.
void HttpProfileApi::throwForStatus(int status, const QByteArray& body)
{
    const std::optional<QString> code = stringMember(body, "error");
    // send() follows no redirects, so a 3xx arrives here as an answer and counts as unauthorized.
    if (status >= 300 && status <= 399)
        throw ProfileUnauthorizedError(QStringLiteral("Servidor rechazó la solicitud (redirect)"));
    switch (status) {
    case 400:
        // The server's code is passed on when there is one; the field stays none when the body
        // names none.
        throw ProfileValidationError(code.value_or(QStringLiteral("VALIDATION_ERROR")), stringMember(body, "field"));
    case 401:
        // A 401 can mean a wrong one-time code or a rejected token. Without an error code the
        // comparison is false and the token is taken as rejected.
        if (code == QStringLiteral("OTP_INVALID"))
            throw OtpInvalidError(QStringLiteral("OTP_INVALID"));
        throw ProfileUnauthorizedError(QStringLiteral("UNAUTHORIZED"));
    case 404:
        throw TenantNotFoundError(QStringLiteral("TENANT_NOT_FOUND"));
    case 409:
        if (code == QStringLiteral("EMAIL_TAKEN"))
            throw EmailTakenError(QStringLiteral("EMAIL_TAKEN"));
        if (code == QStringLiteral("NO_PENDING_EMAIL"))
            throw NoPendingEmailError(QStringLiteral("NO_PENDING_EMAIL"));
        // A conflict with an unfamiliar code keeps that code in its text, "CONFLICT" standing in
        // when there is none.
        throw ProfileUnexpectedError(QStringLiteral("HTTP 409: ") + code.value_or(QStringLiteral("CONFLICT")));
    case 410:
        throw OtpExpiredError(QStringLiteral("OTP_EXPIRED"));
    case 429:
        throw ProfileRateLimitedError(QStringLiteral("RATE_LIMITED"));
    case 503:
        throw ProfileResendUnavailableError(QStringLiteral("RESEND_UNAVAILABLE"));
    default:
        break;
    }
    // A 422 without a code reads "HTTP 422: unexpected response".
    const QString text =
        QStringLiteral("HTTP %1: %2").arg(status).arg(code.value_or(QStringLiteral("unexpected response")));
    // Any other 4xx refused the change; any other status came from a server that may have taken it.
    if (status >= 400 && status <= 499)
        throw ProfileUnexpectedError(text);
    throw ProfileServerError(text);
}

// Arguments are by value, since the coroutine still needs them after it suspends. The token is
// read anew for each call, so a sign-in or sign-out counts from the next one.
QCoro::Task<QByteArray> HttpProfileApi::send(QByteArray method, QString path, std::optional<QByteArray> body)
{
    std::optional<QString> token;
    try {
        auto read = m_token();
        token = co_await std::move(read);
    } catch (...) {
        // A keyring that cannot be read leaves the user signed out, as no token does.
        Logger::get(QStringLiteral("tallyra.onboarding.profile"))
            .warning(QStringLiteral("account token not read: ") + exceptionText(std::current_exception()));
    }
    // Stops before any request is built, so nothing leaves without a token. An empty token is
    // treated like a missing one.
    if (!token || token->isEmpty())
        throw ProfileUnauthorizedError(QStringLiteral("No JWT stored locally"));
    if (method != "PATCH" && method != "POST" && method != "DELETE")
        throw ArgumentError(QStringLiteral("Unsupported method: ") + QString::fromLatin1(method));

    HttpRequest request;
    request.method = method;
    request.url = makerApiUrl(m_baseUrl, path);
    request.headers.append({QByteArrayLiteral("authorization"), "Bearer " + token->toUtf8()});
    request.headers.append({QByteArrayLiteral("accept"), QByteArrayLiteral("application/json")});
    // A body given with DELETE is dropped, and no content type is sent for it.
    if (body && method != "DELETE") {
        request.headers.append({QByteArrayLiteral("content-type"), QByteArrayLiteral("application/json")});
        request.body = *body;
    }
    // Keeps the bearer token from travelling on to a redirect's target.
    request.redirects = HttpRedirects::none;
    request.timeout = m_timeout;
    // Caps what is held in memory; a longer answer ends as a ProfileFormatError below.
    request.maxBodyBytes = kMaxAnswerBytes;
    // Optional because the response is assigned inside the try block and used after it.
    std::optional<HttpResponse> response;
    // Timeouts and requests that were never sent are caught ahead of the general transport
    // failure, so that each keeps its own error: after a request that did not leave, the change
    // cannot have happened, while after a lost answer it may have.
    try {
        auto exchange = m_client->send(std::move(request));
        response = co_await std::move(exchange);
    } catch (const HttpTimeoutException& failure) {
        throw ProfileTimeoutError(failure.message());
    } catch (const HttpNotSentException& failure) {
        throw ProfileOfflineError(failure.message());
    } catch (const HttpTransportException& failure) {
        // Every call here is a change, and this one left: the account may have it.
        throw ProfileNoAnswerError(failure.message());
    } catch (const HttpBodyTooLargeException& failure) {
        throw ProfileFormatError(failure.message());
    }
    if (response->statusCode < 200 || response->statusCode > 299)
        throwForStatus(response->statusCode, response->body);
    co_return response->body;
}

QCoro::Task<UpdateProfileResult> HttpProfileApi::updateProfile(std::optional<QString> studyName,
                                                               std::optional<QString> email)
{
    // Checked before send(), so an empty change costs no request and needs no token.
    if (!studyName && !email)
        throw ProfileValidationError(QStringLiteral("At least one of studyName or email must be provided"));
    // A value not given is left out of the body rather than sent as null: a new study name alone
    // gives {"studyName":"..."}. The ordered type keeps the keys as inserted.
    nlohmann::ordered_json request = nlohmann::ordered_json::object();
    if (studyName)
        request["studyName"] = studyName->toStdString();
    if (email)
        request["email"] = email->toStdString();
    const QByteArray json = QByteArray::fromStdString(request.dump());
    auto call = send(QByteArrayLiteral("PATCH"), QStringLiteral("/api/me"), json);
    const QByteArray body = co_await std::move(call);
    const QJsonObject object = replyObject(body, "updateProfile");
    UpdateProfileResult result;
    // A missing name or address becomes an empty text, while a missing pending address stays none,
    // so the caller can tell that no change is waiting.
    result.studyName = optionalString(object, "studyName").value_or(QString());
    result.email = optionalString(object, "email").value_or(QString());
    result.pendingEmail = optionalString(object, "pendingEmail");
    // Without an expiry in the answer, expiresAt keeps its initial value.
    if (const std::optional<QString> expiry = optionalString(object, "pendingEmailTokenExpiresAt"))
        result.expiresAt = utcTime(*expiry, "pendingEmailTokenExpiresAt");
    co_return result;
}

QCoro::Task<ConfirmEmailChangeResult> HttpProfileApi::confirmEmailChange(QString code)
{
    // The code travels under the key "token", which is not the account token in the header.
    const QByteArray json = QJsonDocument(QJsonObject{{QStringLiteral("token"), code}}).toJson(QJsonDocument::Compact);
    auto call = send(QByteArrayLiteral("POST"), QStringLiteral("/api/confirm-email-change"), json);
    const QByteArray body = co_await std::move(call);
    const QJsonObject object = replyObject(body, "confirmEmailChange");
    const std::optional<QString> email = optionalString(object, "email");
    const std::optional<QString> verifiedAt = optionalString(object, "emailVerifiedAt");
    // Stricter than updateProfile(): a missing or null value is a format failure, although the 2xx
    // status means the server accepted the request.
    if (!email || !verifiedAt)
        throw ProfileFormatError(QStringLiteral("confirmEmailChange: \"email\" and \"emailVerifiedAt\" are required"));
    co_return ConfirmEmailChangeResult{*email, utcTime(*verifiedAt, "emailVerifiedAt")};
}

QCoro::Task<void> HttpProfileApi::cancelPendingEmail()
{
    auto call = send(QByteArrayLiteral("DELETE"), QStringLiteral("/api/me/pending-email"), std::nullopt);
    // The answer's body is ignored; returning without an exception means a 2xx status.
    co_await std::move(call);
}

} // namespace tallyra
