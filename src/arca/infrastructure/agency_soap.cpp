/*
 * Posts SOAP envelopes to the agency and turns the HTTP client's exceptions into NetworkError.
 * postAgencySoap fills in the request and sendMapped sends it, so the mapping sits in one place. A
 * response is handed back as it came, whatever its HTTP status; looksLikeSoap offers a rough test
 * of its text, and agencyUrl joins a base address and a path.
 */
#include "arca/infrastructure/agency_soap.h"

#include "arca/domain/arca_error.h"

#include <chrono>

namespace tallyra {

namespace {

// The first matching handler wins, so the specific HTTP exceptions must stay ahead of Error and
// std::exception.
QCoro::Task<HttpResponse> sendMapped(std::shared_ptr<HttpClient> http, HttpRequest request)
{
    std::optional<NetworkError> failure;
    try {
        QCoro::Task<HttpResponse> sending = http->send(std::move(request));
        HttpResponse response = co_await std::move(sending);
        co_return response;
    } catch (const HttpTimeoutException& error) {
        failure = NetworkError::timeout(QStringLiteral("SocketException: ") + error.message());
    } catch (const HttpNotSentException& error) {
        // A refused connection is no slow one: it is said as it is.
        failure = NetworkError::unreachable(QStringLiteral("SocketException: ") + error.message());
    } catch (const HttpTransportException& error) {
        failure = NetworkError::connectionLost(QStringLiteral("SocketException: ") + error.message());
    } catch (const HttpBodyTooLargeException& error) {
        failure = NetworkError::answerTooLarge(error.message());
    } catch (const Error& error) {
        failure = NetworkError::timeout(QStringLiteral("ClientException: ") + error.toString());
    } catch (const std::exception& error) {
        failure = NetworkError::timeout(QStringLiteral("Network error: ") + QString::fromUtf8(error.what()));
    }
    // Success returns inside the try block, so this line is reached only after a handler has set
    // the failure.
    throw *failure;
}

} // namespace

QCoro::Task<HttpResponse> postAgencySoap(std::shared_ptr<HttpClient> http, QUrl url, QByteArray soapAction,
                                         QByteArray envelope, std::chrono::milliseconds deadline,
                                         qint64 maxReplyBytes)
{
    HttpRequest request;
    request.method = QByteArrayLiteral("POST");
    request.url = std::move(url);
    request.headers = {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("text/xml; charset=utf-8")},
                       {QByteArrayLiteral("SOAPAction"), std::move(soapAction)}};
    request.body = std::move(envelope);
    request.secretBody = true;
    request.timeout = deadline;
    request.maxBodyBytes = maxReplyBytes;
    // A request carrying a ticket never follows a redirect elsewhere.
    request.redirects = HttpRedirects::sameOrigin;
    QCoro::Task<HttpResponse> sending = sendMapped(std::move(http), std::move(request));
    HttpResponse response = co_await std::move(sending);
    co_return response;
}

// A case-sensitive substring test, not an XML parse: a prefixed name such as "soapenv:Envelope"
// matches, and so does any other text containing either word.
bool looksLikeSoap(const QString& body)
{
    const QString trimmed = body.trimmed();
    return trimmed.contains(QLatin1String("Envelope")) || trimmed.contains(QLatin1String("Fault"));
}

// Slashes at the end of the base path are dropped, so "/ws/" and "/login" give "/ws/login". None
// is added, so the path must bring its own.
QUrl agencyUrl(const QUrl& base, const QString& path)
{
    QUrl url = base;
    QString basePath = url.path();
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    url.setPath(basePath + path);
    return url;
}

} // namespace tallyra
