/*
 * Fetches the terms in force for a product and turns the JSON answer into CurrentTerms.
 * `getCurrent` builds the address, sends the request, maps transport failures and statuses to
 * onboarding errors, and hands the body to `decodeCurrentTerms` for a 200 alone. The decoder keeps
 * no state and needs no client, so it can be used on its own. A body that is too large or
 * malformed ends as TermsFormatError.
 */
#include "onboarding/infrastructure/http_terms_api.h"

#include "onboarding/domain/onboarding_errors.h"
#include "platform/http_client.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QUrlQuery>

namespace tallyra {

namespace {

// Missing and wrongly typed fields share one error; an empty string is accepted.
QString requiredString(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        throw TermsFormatError(QStringLiteral("current terms: \"%1\" missing or not a string").arg(QLatin1String(key)));
    return value.toString();
}

QUrl currentTermsUrl(const QUrl& base, const QString& productCode)
{
    // Read and set again in decoded form, so an escape in the base path is encoded once, not
    // twice. A base path of "/maker/" gives "/maker/api/terms/current", and "/" gives
    // "/api/terms/current".
    QString path = base.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // The copy keeps the scheme, host and port; a query in the base is replaced below.
    QUrl url = base;
    url.setPath(path + QStringLiteral("/api/terms/current"));
    // Fully encoded, so a space or "&" in the code stays inside the one parameter.
    url.setQuery(QStringLiteral("productCode=")
                     + QString::fromLatin1(QUrl::toPercentEncoding(productCode)),
                 QUrl::StrictMode);
    return url;
}

} // namespace

HttpTermsApi::HttpTermsApi(std::shared_ptr<HttpClient> client, QUrl baseUrl, std::chrono::milliseconds timeout)
    : m_client(std::move(client)), m_baseUrl(std::move(baseUrl)), m_timeout(timeout)
{
}

QCoro::Task<CurrentTerms> HttpTermsApi::getCurrent(QString productCode)
{
    // No method is set, so the request relies on HttpRequest's default being the GET that the
    // header names.
    HttpRequest request;
    request.url = currentTermsUrl(m_baseUrl, productCode);
    request.headers.append({QByteArrayLiteral("accept"), QByteArrayLiteral("application/json")});
    request.timeout = m_timeout;
    request.maxBodyBytes = kMaxAnswerBytes;
    std::optional<HttpResponse> response;
    try {
        auto send = m_client->send(std::move(request));
        response = co_await std::move(send);
    } catch (const HttpTimeoutException&) {
        // A slow server is not a missing connection.
        throw OnboardingTimeoutError();
    } catch (const HttpTransportException&) {
        // Every transport failure other than a timeout is reported as being offline.
        throw OnboardingOfflineError();
    } catch (const HttpBodyTooLargeException& failure) {
        throw TermsFormatError(QStringLiteral("current terms: ") + failure.message());
    }
    const int status = response->statusCode;
    // Only 200 is promised to carry the terms: a 204 has no body to decode and falls through to
    // the last throw.
    if (status == 200)
        co_return decodeCurrentTerms(response->body);
    if (status == 404)
        throw TermsNotFound();
    if (status == 429)
        throw OnboardingRateLimited();
    if (status >= 500)
        throw OnboardingServerError();
    // Reached by what is left below 500, such as a 302 or a 403; the text keeps the status, which
    // the error type alone would lose.
    throw OnboardingServerError(QStringLiteral("Unexpected HTTP %1 from /api/terms/current").arg(status));
}

CurrentTerms decodeCurrentTerms(const QByteArray& body)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        throw TermsFormatError(QStringLiteral("current terms: the answer is not a JSON object"));
    const QJsonObject object = document.object();
    // Must be present, but its value is neither kept nor compared with the code that was asked
    // for.
    requiredString(object, "productCode");
    CurrentTerms terms;
    terms.version = requiredString(object, "version");
    terms.content = requiredString(object, "content");
    const QString published = requiredString(object, "publishedAt");
    terms.publishedAt = QDateTime::fromString(published, Qt::ISODateWithMs);
    if (!terms.publishedAt.isValid())
        throw TermsFormatError(QStringLiteral("current terms: \"publishedAt\" is not an ISO 8601 time"));
    // Brings times with different offsets to one form: 12:00+02:00 is stored as 10:00 UTC.
    terms.publishedAt = terms.publishedAt.toUTC();
    return terms;
}

} // namespace tallyra
