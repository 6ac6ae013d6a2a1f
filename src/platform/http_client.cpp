#include "platform/http_client.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>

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
    if (const HttpRequestObserver& observer = requestObserver())
        observer(request);
}

QByteArray HttpResponse::header(QByteArrayView name) const
{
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
    // QUrl gives an IPv4 host in dotted form and an IPv6 one without brackets. Parsed by the C
    // library: Qt's address class would link Qt Network for this one test.
    const QByteArray text = host.toLatin1();
    unsigned char bytes[sizeof(in6_addr)];
    if (::inet_pton(AF_INET, text.constData(), bytes) == 1)
        return bytes[0] == 127;
    if (::inet_pton(AF_INET6, text.constData(), bytes) != 1)
        return false;
    in6_addr address;
    std::memcpy(&address, bytes, sizeof address);
    return IN6_IS_ADDR_LOOPBACK(&address) || (IN6_IS_ADDR_V4MAPPED(&address) && bytes[12] == 127);
}

QCoro::Task<HttpResponse> HttpClient::stream(HttpRequest request, HttpHeadHandler onHead, HttpChunkHandler onChunk)
{
    auto sending = send(std::move(request));
    HttpResponse response = co_await std::move(sending);
    QByteArray body = std::exchange(response.body, {});
    if (onHead(response) && !body.isEmpty())
        onChunk(body);
    co_return response;
}

} // namespace tallyra
