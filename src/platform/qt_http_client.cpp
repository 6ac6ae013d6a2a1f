#include "platform/qt_http_client.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace tallyra {

namespace {

struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};

// Set when the request's own timer, not a failure, ended the exchange.
struct ExchangeState {
    bool timedOut = false;
};

} // namespace

QtHttpClient::QtHttpClient() : m_manager(std::make_unique<QNetworkAccessManager>()) {}

QtHttpClient::~QtHttpClient()
{
    close();
}

void QtHttpClient::close()
{
    m_closed = true;
    // Aborting finishes each reply, which resumes its waiting request with a transport failure.
    const QSet<QNetworkReply*> inFlight = std::exchange(m_inFlight, {});
    for (QNetworkReply* reply : inFlight)
        reply->abort();
}

QCoro::Task<HttpResponse> QtHttpClient::send(HttpRequest request)
{
    if (m_closed)
        throw HttpTransportException(QStringLiteral("The HTTP client is closed"));

    QNetworkRequest networkRequest(request.url);
    for (const auto& [name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    if (request.redirects == HttpRedirects::sameOrigin)
        networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                    QNetworkRequest::SameOriginRedirectPolicy);
    else if (request.redirects == HttpRedirects::none)
        networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(
        m_manager->sendCustomRequest(networkRequest, request.method, request.body));

    QNetworkReply* rawReply = reply.get();
    m_inFlight.insert(rawReply);
    QSet<QNetworkReply*>* inFlight = &m_inFlight;
    QObject::connect(rawReply, &QNetworkReply::finished, m_manager.get(),
                     [inFlight, rawReply] { inFlight->remove(rawReply); });

    auto state = std::make_shared<ExchangeState>();
    if (request.timeout) {
        // A timer over the whole exchange: the transfer timeout of QNetworkRequest only
        // measures silence, so a server trickling bytes could hold the caller for ever.
        auto* timer = new QTimer(rawReply);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, rawReply, [state, rawReply] {
            state->timedOut = true;
            rawReply->abort();
        });
        timer->start(*request.timeout);
    }

    // From here on `this` may be gone: only the reply and locals are used.
    if (!rawReply->isFinished())
        co_await rawReply;

    if (state->timedOut) {
        throw HttpTimeoutException(QStringLiteral("No answer from %1 within %2 ms")
                                       .arg(request.url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery))
                                       .arg(request.timeout->count()));
    }
    const QVariant status = rawReply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw HttpTransportException(rawReply->errorString());

    HttpResponse response;
    response.statusCode = status.toInt();
    response.headers = rawReply->rawHeaderPairs();
    response.body = rawReply->readAll();
    co_return response;
}

} // namespace tallyra
