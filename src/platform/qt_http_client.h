#pragma once

#include "platform/http_client.h"

#include <QSet>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace tallyra {

// HttpClient over QNetworkAccessManager. Lives on, and is used from, one thread.
class QtHttpClient final : public HttpClient {
public:
    QtHttpClient();
    ~QtHttpClient() override;
    QtHttpClient(const QtHttpClient&) = delete;
    QtHttpClient& operator=(const QtHttpClient&) = delete;

    QCoro::Task<HttpResponse> send(HttpRequest request) override;
    void close() override;

private:
    std::unique_ptr<QNetworkAccessManager> m_manager;
    QSet<QNetworkReply*> m_inFlight;
    bool m_closed = false;
};

} // namespace tallyra
