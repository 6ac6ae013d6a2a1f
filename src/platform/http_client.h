#pragma once

#include "core/error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCoro/QCoroTask>
#include <QList>
#include <QUrl>

#include <chrono>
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
    // None: a 3xx answer is the result, for requests that carry the account's token.
    none,
};

struct HttpRequest {
    QByteArray method = QByteArrayLiteral("GET");
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
    // The whole exchange, from sending to the last byte of the answer; none waits without limit.
    std::optional<std::chrono::milliseconds> timeout;
    HttpRedirects redirects = HttpRedirects::noLessSafe;
};

struct HttpResponse {
    int statusCode = 0;
    HttpHeaders headers;
    QByteArray body;

    // The first header of that name, compared without regard to case; empty when missing.
    QByteArray header(QByteArrayView name) const;
};

// The request never got an HTTP answer: no connection, the connection dropped, the client closed.
TALLYRA_DECLARE_ERROR(HttpTransportException, Error)
// No complete answer within the request's timeout.
TALLYRA_DECLARE_ERROR(HttpTimeoutException, HttpTransportException)

// Sends HTTP requests. Every status the server answers is a result, 4xx and 5xx included;
// only transport failures throw (HttpTransportException, HttpTimeoutException).
class HttpClient {
public:
    virtual ~HttpClient() = default;
    virtual QCoro::Task<HttpResponse> send(HttpRequest request) = 0;
    // Ends the client: requests in flight fail with HttpTransportException, later ones too.
    virtual void close() = 0;
};

} // namespace tallyra
