#pragma once

#include "platform/http_client.h"

#include <QList>
#include <QPointer>
#include <QSet>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace tallyra {

class SecretExchange;

// HttpClient over QNetworkAccessManager. Lives on, and is used from, one thread.
class QtHttpClient final : public HttpClient {
public:
    QtHttpClient();
    ~QtHttpClient() override;
    QtHttpClient(const QtHttpClient&) = delete;
    QtHttpClient& operator=(const QtHttpClient&) = delete;

    QCoro::Task<HttpResponse> send(HttpRequest request) override;
    QCoro::Task<HttpResponse> stream(HttpRequest request, HttpHeadHandler onHead, HttpChunkHandler onChunk) override;
    void close() override;

private:
    // The body goes to the handlers when there are any, into the answer otherwise.
    QCoro::Task<HttpResponse> exchange(HttpRequest request, HttpHeadHandler onHead, HttpChunkHandler onChunk);
    // A secret exchange, on a thread and a network manager of its own.
    QCoro::Task<HttpResponse> exchangeApart(HttpRequest request);

    std::unique_ptr<QNetworkAccessManager> m_manager;
    QSet<QNetworkReply*> m_inFlight;
    QList<QPointer<SecretExchange>> m_secretsInFlight;
    bool m_closed = false;
};

} // namespace tallyra
