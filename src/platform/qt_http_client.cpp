#include "platform/qt_http_client.h"

#include "platform/memory_retention.h"
#include "platform/work_pool.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>
#include <QIODevice>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <string.h> // explicit_bzero: a wipe the compiler may not drop

namespace tallyra {

namespace {

// How much of a body the transport may read ahead of this side: the rest waits in the socket.
constexpr qint64 kReadAhead = 256 * 1024;
// Bodies up to this size are joined where they arrive; larger ones on the pool.
constexpr qint64 kJoinInPlaceBytes = 64 * 1024;

// The body of a request that must not reach the server twice. Qt sends a request again by itself
// when the connection drops before an answer, after rewinding its body; this body cannot be
// rewound, so the exchange fails instead (the caller decides, knowing it may have arrived).
class OneShotBody final : public QIODevice {
public:
    explicit OneShotBody(QByteArray data) : m_data(std::move(data)) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    qint64 bytesAvailable() const override { return m_data.size() - m_position + QIODevice::bytesAvailable(); }
    qint64 size() const override { return m_data.size(); }
    bool atEnd() const override { return m_position >= m_data.size() && QIODevice::bytesAvailable() == 0; }

protected:
    qint64 readData(char* target, qint64 wanted) override
    {
        const qint64 count = std::min(wanted, qint64(m_data.size()) - m_position);
        std::memcpy(target, m_data.constData() + m_position, size_t(count));
        m_position += count;
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_position = 0;
};

// Overwrites a secret request body once its exchange has ended. It goes through the buffer the
// caller's array and the request's upload device share: a copy made here would be wiped instead.
class SecretBodyWipe {
public:
    explicit SecretBodyWipe(HttpRequest& request)
        : m_request(request)
    {
    }
    ~SecretBodyWipe()
    {
        QByteArray& body = m_request.body;
        if (!m_request.secretBody || body.isEmpty())
            return;
        if (body.data_ptr().isMutable())
            explicit_bzero(const_cast<char*>(body.constData()), std::size_t(body.size()));
        body.clear();
    }
    SecretBodyWipe(const SecretBodyWipe&) = delete;
    SecretBodyWipe& operator=(const SecretBodyWipe&) = delete;

private:
    HttpRequest& m_request;
};

// Methods whose repetition changes nothing on the server (RFC 9110): Qt may repeat those.
bool isIdempotent(const QByteArray& method)
{
    static const QByteArrayList idempotent = {"GET", "HEAD", "PUT", "DELETE", "OPTIONS", "TRACE"};
    return idempotent.contains(method.toUpper());
}

// Later, from the event loop: the exchange may end inside a signal of the reply or its timers.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

// What happened to an exchange besides its reply: one of its timers ended it, its body passed the
// limit, a handler refused the body or threw.
struct ExchangeState {
    bool timedOut = false;
    bool stalled = false;
    bool tooLarge = false;
    std::optional<qint64> maxBodyBytes;
    // A held body, taken out of the reply piece by piece as it arrives; joined once it is whole.
    QByteArrayList held;
    qint64 heldBytes = 0;
    bool headDelivered = false;
    bool bodyDeclined = false;
    qint64 bodyBytes = 0;
    std::exception_ptr handlerError;
};

// A body shorter than its announced length: the connection closed early. The transport does not
// always say so itself when the server closes the connection after part of the body.
bool cutShort(QNetworkReply* reply, const QByteArray& method, qint64 received)
{
    // These answers have no body, whatever length they announce.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (method == "HEAD" || status < 200 || status == 204 || status == 304)
        return false;
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity")
        return false;
    bool known = false;
    const qint64 announced = reply->rawHeader("Content-Length").trimmed().toLongLong(&known);
    return known && received < announced;
}

// Connection, socket and proxy errors: no complete answer arrived, even when a status line did
// (a connection dropped in the middle of the body). A redirect refused by the request's policy
// is not one: its status is the answer.
bool isTransportError(QNetworkReply::NetworkError error)
{
    if (error == QNetworkReply::NoError || error == QNetworkReply::TooManyRedirectsError
        || error == QNetworkReply::InsecureRedirectError)
        return false;
    return error < QNetworkReply::ContentAccessDenied;
}

// Failures that come before the request is written: no connection was made, or TLS refused it.
bool failedBeforeSending(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
        return true;
    default:
        return false;
    }
}

// Qt's text says nothing useful when it refused to send a one-shot body again.
QString failureText(QNetworkReply* reply)
{
    if (reply->error() == QNetworkReply::ContentReSendError)
        return QStringLiteral("The connection closed without an answer after the request was sent; it is not sent again");
    return reply->errorString();
}

[[noreturn]] void throwTransportFailure(QNetworkReply* reply)
{
    if (failedBeforeSending(reply->error()))
        throw HttpNotSentException(reply->errorString());
    throw HttpTransportException(failureText(reply));
}

// A body the request's limit refuses, by what its head announces or what has arrived of it; the
// reply is aborted at once.
bool refuseOverLimit(QNetworkReply* reply, ExchangeState& state, qint64 arrived)
{
    if (!state.maxBodyBytes || state.tooLarge)
        return state.tooLarge;
    bool known = false;
    const qint64 announced = reply->rawHeader("Content-Length").trimmed().toLongLong(&known);
    if ((known && announced > *state.maxBodyBytes) || arrived > *state.maxBodyBytes) {
        state.tooLarge = true;
        reply->abort();
    }
    return state.tooLarge;
}


void hold(ExchangeState& state, QByteArray piece)
{
    state.heldBytes += piece.size();
    if (!piece.isEmpty())
        state.held.append(std::move(piece));
}

// The pieces of a held body as one. Writing megabytes into fresh memory costs tens of milliseconds
// (a page fault every 4 KiB), so a large body is put together on the program's pool, never in the window's
// thread; growing one array as the pieces came cost a 4 MiB page a stall of about 100 ms. A secret
// answer is joined where it arrived: on its exchange's own thread, which wipes the pieces as they go.
QCoro::Task<QByteArray> joined(QByteArrayList pieces, qint64 size, bool secret)
{
    if (pieces.size() == 1)
        co_return pieces.constFirst();
    auto join = [pieces = std::move(pieces), size]() mutable {
        QByteArray body;
        body.reserve(size);
        for (const QByteArray& piece : std::exchange(pieces, {}))
            body.append(piece);
        return body;
    };
    if (size <= kJoinInPlaceBytes || secret)
        co_return join();
    QFuture<QByteArray> joining = runOnWorkPool(std::move(join));
    QByteArray body = co_await std::move(joining);
    co_return body;
}

HttpResponse headOf(QNetworkReply* reply)
{
    HttpResponse response;
    response.statusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.headers = reply->rawHeaderPairs();
    return response;
}

// Hands the status and what has arrived of the body to the handlers; a handler's refusal or
// failure aborts the reply.
void deliver(QNetworkReply* reply, ExchangeState& state, const HttpHeadHandler& onHead,
             const HttpChunkHandler& onChunk)
{
    if (state.bodyDeclined || state.handlerError || state.tooLarge)
        return;
    try {
        if (!state.headDelivered) {
            if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
                return;
            if (refuseOverLimit(reply, state, reply->bytesAvailable()))
                return;
            state.headDelivered = true;
            if (!onHead(headOf(reply))) {
                state.bodyDeclined = true;
                reply->abort();
                return;
            }
        }
        if (refuseOverLimit(reply, state, state.bodyBytes + reply->bytesAvailable()))
            return;
        const QByteArray chunk = reply->readAll();
        state.bodyBytes += chunk.size();
        if (!chunk.isEmpty())
            onChunk(chunk);
    } catch (...) {
        state.handlerError = std::current_exception();
        reply->abort();
    }
}

// The request as Qt sends it.
QNetworkRequest networkRequestFor(const HttpRequest& request)
{
    QNetworkRequest networkRequest(request.url);
    for (const auto& [name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    // The server ends a secret exchange's connection with its answer: a connection it kept open
    // kept the socket, whose buffer holds the request, past the exchange.
    if (request.secretBody && !networkRequest.hasRawHeader("Connection"))
        networkRequest.setRawHeader("Connection", "close");
    // One client serves many callers (one portal read after another, for different taxpayers):
    // a request carries only the cookies its caller put in, and answers leave none behind.
    networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    switch (request.redirects) {
    case HttpRedirects::noLessSafe:
        break;
    case HttpRedirects::sameOrigin:
        networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                    QNetworkRequest::SameOriginRedirectPolicy);
        break;
    case HttpRedirects::none:
        networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        break;
    }
    return networkRequest;
}

QNetworkReply* sendOn(QNetworkAccessManager& manager, QNetworkRequest networkRequest, const HttpRequest& request)
{
    if (isIdempotent(request.method))
        return manager.sendCustomRequest(networkRequest, request.method, request.body);
    // Unbuffered, with its length known: Qt reads the body from the device itself and, not
    // able to rewind it, never sends the request a second time.
    networkRequest.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    networkRequest.setHeader(QNetworkRequest::ContentLengthHeader, request.body.size());
    auto* body = new OneShotBody(request.body);
    QNetworkReply* sent = manager.sendCustomRequest(networkRequest, request.method, body);
    body->setParent(sent);
    return sent;
}

// Connects what the exchange watches while the reply runs: the body as it comes (to the handlers,
// or held here with its size checked as it grows) and the timers that may end it.
std::shared_ptr<ExchangeState> watch(QNetworkReply* reply, const HttpRequest& request, const HttpHeadHandler& onHead,
                                     const HttpChunkHandler& onChunk)
{
    // Bounds what the transport reads ahead of this side, which takes every piece as it comes:
    // a server pushing faster (or a window thread busy for a while) costs no memory here.
    reply->setReadBufferSize(kReadAhead);
    // Told again once the reply has started (its start is queued): the network thread only hears
    // of a size set after that, and would otherwise read without bound.
    QMetaObject::invokeMethod(reply, [reply] { reply->setReadBufferSize(kReadAhead); }, Qt::QueuedConnection);

    auto state = std::make_shared<ExchangeState>();
    state->maxBodyBytes = request.maxBodyBytes;
    if (onChunk) {
        QObject::connect(reply, &QNetworkReply::readyRead, reply,
                         [reply, state, onHead, onChunk] { deliver(reply, *state, onHead, onChunk); });
    } else {
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply,
                         [reply, state] { refuseOverLimit(reply, *state, state->heldBytes); });
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, state] {
            if (!refuseOverLimit(reply, *state, state->heldBytes + reply->bytesAvailable()))
                hold(*state, reply->readAll());
        });
    }
    if (request.inactivityTimeout) {
        // Restarted by every sign of life; a server that accepts and then says nothing ends here.
        auto* silence = new QTimer(reply);
        silence->setSingleShot(true);
        QObject::connect(silence, &QTimer::timeout, reply, [state, reply] {
            state->stalled = true;
            reply->abort();
        });
        const auto alive = [silence] { silence->start(); };
        QObject::connect(reply, &QNetworkReply::metaDataChanged, silence, alive);
        QObject::connect(reply, &QNetworkReply::readyRead, silence, alive);
        QObject::connect(reply, &QNetworkReply::downloadProgress, silence, alive);
        QObject::connect(reply, &QNetworkReply::uploadProgress, silence, alive);
        silence->start(*request.inactivityTimeout);
    }
    if (request.timeout) {
        // A timer over the whole exchange: the transfer timeout of QNetworkRequest only
        // measures silence, so a server trickling bytes could hold the caller for ever.
        auto* timer = new QTimer(reply);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, reply, [state, reply] {
            state->timedOut = true;
            reply->abort();
        });
        timer->start(*request.timeout);
    }
    return state;
}

// The answer of a finished reply, or the failure that ended it.
QCoro::Task<HttpResponse> answerOf(std::unique_ptr<QNetworkReply, DeleteLater> reply,
                                   std::shared_ptr<ExchangeState> state, HttpRequest request,
                                   HttpHeadHandler onHead, HttpChunkHandler onChunk)
{
    QNetworkReply* rawReply = reply.get();
    const bool streamed = static_cast<bool>(onChunk);
    const QString address = request.url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
    if (state->timedOut)
        throw HttpTimeoutException(QStringLiteral("No answer from %1 within %2 ms").arg(address).arg(request.timeout->count()));
    if (state->stalled) {
        throw HttpTimeoutException(
            QStringLiteral("Nothing from %1 for %2 ms").arg(address).arg(request.inactivityTimeout->count()));
    }
    if (streamed)
        deliver(rawReply, *state, onHead, onChunk);
    else
        refuseOverLimit(rawReply, *state, state->heldBytes + rawReply->bytesAvailable());
    if (state->tooLarge) {
        throw HttpBodyTooLargeException(
            QStringLiteral("The answer from %1 is longer than %2 bytes").arg(address).arg(*request.maxBodyBytes));
    }
    if (state->handlerError)
        std::rethrow_exception(state->handlerError);
    const QVariant status = rawReply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throwTransportFailure(rawReply);
    if (state->bodyDeclined)
        co_return headOf(rawReply);
    if (isTransportError(rawReply->error()))
        throwTransportFailure(rawReply);

    HttpResponse response = headOf(rawReply);
    if (!streamed) {
        hold(*state, rawReply->readAll());
        state->bodyBytes = state->heldBytes;
    }
    if (cutShort(rawReply, request.method, state->bodyBytes))
        throw HttpTransportException(QStringLiteral("The connection closed after %1 bytes of the answer").arg(state->bodyBytes));
    if (!streamed) {
        // Let go of the reply first: its manager may be gone by the time the body is joined.
        reply.reset();
        QCoro::Task<QByteArray> joining = joined(std::exchange(state->held, {}), state->heldBytes, request.secretBody);
        response.body = co_await std::move(joining);
    }
    co_return response;
}

// Sends the request through `manager` and waits for its answer. `started` hears of the reply as
// soon as it exists, and may abort it.
QCoro::Task<HttpResponse> exchangeOn(QNetworkAccessManager& manager, HttpRequest request, HttpHeadHandler onHead,
                                     HttpChunkHandler onChunk, std::function<void(QNetworkReply*)> started)
{
    std::unique_ptr<QNetworkReply, DeleteLater> reply(sendOn(manager, networkRequestFor(request), request));
    QNetworkReply* rawReply = reply.get();
    const std::shared_ptr<ExchangeState> state = watch(rawReply, request, onHead, onChunk);
    started(rawReply);
    // From here on the caller may be gone: only the reply and locals are used.
    if (!rawReply->isFinished())
        co_await rawReply;
    // Qt may emit `finished` a second time (an abort from close() ahead of a queued finish): the
    // awaiter's connection would resume this frame again once it is gone.
    QObject::disconnect(rawReply, &QNetworkReply::finished, nullptr, nullptr);
    QCoro::Task<HttpResponse> answering =
        answerOf(std::move(reply), state, std::move(request), std::move(onHead), std::move(onChunk));
    HttpResponse response = co_await std::move(answering);
    co_return response;
}

} // namespace

// An exchange that carries a secret runs on a thread of its own, with a network manager of its
// own: Qt copies the request and the answer into buffers the program never sees (the body it
// reads, the socket's, the reply's), and they are all freed here or on the network thread this
// thread starts, both of which overwrite what they free (FreedMemoryWiped). No other work pays
// for it. The thread ends with its manager, its stack and registers cleared, before the answer is
// handed over.
class SecretExchange final : public QThread {
public:
    explicit SecretExchange(HttpRequest request)
        : m_request(std::move(request))
    {
        setObjectName(QStringLiteral("tallyra-secret-exchange"));
        m_promise.start();
    }

    QFuture<HttpResponse> answer() { return m_promise.future(); }

    // From the client's thread: ends the exchange as close() ends the others.
    void abort()
    {
        const QMutexLocker locked(&m_mutex);
        m_aborted = true;
        if (m_reply)
            QMetaObject::invokeMethod(m_reply, &QNetworkReply::abort, Qt::QueuedConnection);
    }

protected:
    void run() override
    {
        exchangeWiping();
        clearStackBelow();
    }

private:
    [[gnu::noinline]] void exchangeWiping()
    {
        const FreedMemoryWiped wiped;
        {
            QNetworkAccessManager manager;
            const QCoro::Task<void> driving = drive(manager);
            exec();
        }
        // What the exchange handed to the event loop to delete goes while this thread wipes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_request = {};
        m_promise.finish();
    }

    QCoro::Task<void> drive(QNetworkAccessManager& manager)
    {
        try {
            QCoro::Task<HttpResponse> exchanging = exchangeOn(manager, m_request, {}, {}, [this](QNetworkReply* reply) {
                const QMutexLocker locked(&m_mutex);
                m_reply = reply;
                if (m_aborted)
                    reply->abort();
            });
            HttpResponse response = co_await std::move(exchanging);
            m_promise.addResult(std::move(response));
        } catch (...) {
            m_promise.setException(std::current_exception());
        }
        {
            const QMutexLocker locked(&m_mutex);
            m_reply = nullptr;
        }
        quit();
    }

    HttpRequest m_request;
    QPromise<HttpResponse> m_promise;
    QMutex m_mutex;
    QNetworkReply* m_reply = nullptr;
    bool m_aborted = false;
};

QtHttpClient::QtHttpClient() = default;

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
    for (const QPointer<SecretExchange>& secret : std::exchange(m_secretsInFlight, {})) {
        if (secret)
            secret->abort();
    }
}

QCoro::Task<HttpResponse> QtHttpClient::send(HttpRequest request)
{
    auto exchanging = exchange(std::move(request), {}, {});
    HttpResponse response = co_await std::move(exchanging);
    co_return response;
}

QCoro::Task<HttpResponse> QtHttpClient::stream(HttpRequest request, HttpHeadHandler onHead, HttpChunkHandler onChunk)
{
    auto exchanging = exchange(std::move(request), std::move(onHead), std::move(onChunk));
    HttpResponse response = co_await std::move(exchanging);
    co_return response;
}

QCoro::Task<HttpResponse> QtHttpClient::exchange(HttpRequest request, HttpHeadHandler onHead, HttpChunkHandler onChunk)
{
    const SecretBodyWipe wipeAtEnd(request);
    if (m_closed)
        throw HttpNotSentException(QStringLiteral("The HTTP client is closed"));
    // Its handlers would run on the exchange's own thread.
    if (request.secretBody && onChunk)
        throw HttpNotSentException(QStringLiteral("A secret exchange's answer is not streamed"));
    notifyHttpRequestStarting(request);
    if (request.secretBody) {
        QCoro::Task<HttpResponse> exchanging = exchangeApart(request);
        HttpResponse response = co_await std::move(exchanging);
        co_return response;
    }
    // Made for the first request: building one looks for Qt's network plug-ins, work a window
    // that never goes online (or not yet) does not need.
    if (!m_manager)
        m_manager = std::make_unique<QNetworkAccessManager>();
    QSet<QNetworkReply*>* inFlight = &m_inFlight;
    QNetworkAccessManager* manager = m_manager.get();
    QCoro::Task<HttpResponse> exchanging = exchangeOn(
        *manager, std::move(request), std::move(onHead), std::move(onChunk), [inFlight, manager](QNetworkReply* reply) {
            inFlight->insert(reply);
            QObject::connect(reply, &QNetworkReply::finished, manager, [inFlight, reply] { inFlight->remove(reply); });
        });
    HttpResponse response = co_await std::move(exchanging);
    co_return response;
}

QCoro::Task<HttpResponse> QtHttpClient::exchangeApart(HttpRequest request)
{
    m_secretsInFlight.removeIf([](const QPointer<SecretExchange>& secret) { return secret.isNull(); });
    auto* secret = new SecretExchange(std::move(request));
    QObject::connect(secret, &QThread::finished, secret, &QObject::deleteLater);
    m_secretsInFlight.append(secret);
    QFuture<HttpResponse> answering = secret->answer();
    secret->start();
    HttpResponse response = co_await std::move(answering);
    co_return response;
}

} // namespace tallyra
