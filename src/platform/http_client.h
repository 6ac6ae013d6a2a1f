#pragma once

#include "core/error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCoro/QCoroTask>
#include <QList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

namespace tallyra {

// Header name and value, in the order they are sent or were received.
using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

// Which redirects the client follows by itself.
enum class HttpRedirects {
    // Any that does not go from https to http.
    noLessSafe,
    // Only those that stay on the request's origin: a request carrying a token never follows
    // a redirect elsewhere.
    sameOrigin,
    // None: a 3xx is the answer. For requests carrying the account's token, and downloads whose
    // address was checked before sending.
    none,
};

// What a request allows unless its caller says otherwise: no remote call waits or takes
// without bound by default.
inline constexpr std::chrono::milliseconds kDefaultHttpTimeout{30000};
inline constexpr qint64 kDefaultMaxBodyBytes = 1024 * 1024;

struct HttpRequest {
    QByteArray method = QByteArrayLiteral("GET");
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
    // The exchange holds a secret (a password in a form, a login ticket): once it ends, the client
    // overwrites the body where all its copies share it, and the pieces of the answer it held.
    bool secretBody = false;
    // The whole exchange, from sending to the last byte of the answer. None (only for a caller
    // that bounds the exchange itself) waits without limit.
    std::optional<std::chrono::milliseconds> timeout = kDefaultHttpTimeout;
    // The longest silence: no byte sent or received for this long ends the exchange
    // (HttpTimeoutException), however long the whole may take.
    std::optional<std::chrono::milliseconds> inactivityTimeout;
    // The most body bytes the answer may have: one announcing or bringing more is cut off as soon
    // as that shows (HttpBodyTooLargeException), before more of it is held. None only for a
    // streamed body whose handler bounds it.
    std::optional<qint64> maxBodyBytes = kDefaultMaxBodyBytes;
    HttpRedirects redirects = HttpRedirects::noLessSafe;
};

struct HttpResponse {
    int statusCode = 0;
    HttpHeaders headers;
    QByteArray body;

    // The first header of that name, compared without regard to case; empty when missing.
    QByteArray header(QByteArrayView name) const;
};

// Takes an answer's status and headers before its body: true to receive the body, false to end
// the exchange there (the answer is then returned without a body).
using HttpHeadHandler = std::function<bool(const HttpResponse& head)>;
// Takes the body piece by piece as it arrives; what it throws ends the exchange and is raised
// again from stream().
using HttpChunkHandler = std::function<void(QByteArrayView chunk)>;

// An address reaching this machine only (localhost, 127.0.0.0/8, ::1).
bool isLoopbackUrl(const QUrl& url);

// The request never got an HTTP answer: no connection, the connection dropped, the client closed.
TALLYRA_DECLARE_ERROR(HttpTransportException, Error)
// A transport failure known to come before any byte of the request left this machine: no
// connection (refused, unknown host), a failed TLS handshake, a closed client. Any other transport
// failure may come after the server got the request.
TALLYRA_DECLARE_ERROR(HttpNotSentException, HttpTransportException)
// No complete answer within the request's timeout, or a silence longer than its inactivity limit.
TALLYRA_DECLARE_ERROR(HttpTimeoutException, HttpTransportException)
// The answer's body is longer than the request allows. An answer, not a transport failure: asking
// again brings the same.
TALLYRA_DECLARE_ERROR(HttpBodyTooLargeException, Error)

// Sends HTTP requests. Every status the server answers is a result, 4xx and 5xx included;
// only transport failures (HttpTransportException, HttpTimeoutException) and a body over the
// request's limit (HttpBodyTooLargeException) throw.
class HttpClient {
public:
    virtual ~HttpClient() = default;
    virtual QCoro::Task<HttpResponse> send(HttpRequest request) = 0;
    // Like send(), but the body goes to `onChunk` instead of the answer, so a large download is
    // never held whole. A connection that drops in the middle of the body is a transport
    // failure, after the chunks that arrived. This default receives the whole body first.
    virtual QCoro::Task<HttpResponse> stream(HttpRequest request, HttpHeadHandler onHead, HttpChunkHandler onChunk);
    // Ends the client: requests in flight fail with HttpTransportException, later ones too.
    virtual void close() = 0;
};

// Hears every request as it starts; tests use it to check rules about when requests may start.
// None by default. Not thread-safe: set it before any request.
using HttpRequestObserver = std::function<void(const HttpRequest& request)>;
void setHttpRequestObserver(HttpRequestObserver observer);
// Called by each client as a request starts.
void notifyHttpRequestStarting(const HttpRequest& request);

} // namespace tallyra
