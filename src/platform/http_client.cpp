/*
 * Holds what HTTP clients share: one process-wide request observer, header lookup, a loopback
 * test, and a stream() built on send() for clients without their own.
 */
#include "platform/http_client.h"

#include <QHostAddress>

namespace tallyra {

namespace {

HttpRequestObserver& requestObserver()
{
    static HttpRequestObserver observer;
    return observer;
}

} // namespace

void setHttpRequestObserver(HttpRequestObserver observer)
{
    requestObserver() = std::move(observer);
}

void notifyHttpRequestStarting(const HttpRequest& request)
{
    // An empty observer tests false, so setting one turns the notices off.
    if (const HttpRequestObserver& observer = requestObserver())
        observer(request);
}

QByteArray HttpResponse::header(QByteArrayView name) const
{
    // When a name repeats, the first in stored order wins.
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool isLoopbackUrl(const QUrl& url)
{
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost"))
        return true;
    // No name is resolved: a host that is not a literal address, such as example.com, gives a null
    // address and so is not loopback.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QCoro::Task<HttpResponse> HttpClient::stream(HttpRequest request, HttpHeadHandler onHead, HttpChunkHandler onChunk)
{
    auto sending = send(std::move(request));
    HttpResponse response = co_await std::move(sending);
    // The body is taken out before onHead sees the response, and arrives as one chunk only if
    // onHead returns true.
    QByteArray body = std::exchange(response.body, {});
    if (onHead(response) && !body.isEmpty())
        onChunk(body);
    co_return response;
}

} // namespace tallyra
