/*
 * Runs a sign-up in the browser and catches its answer with a small HTTP listener on this machine.
 * start() opens the listener, builds a callback address with a random path, adds it to the sign-up
 * address and opens that in the browser. Bytes from a connection are buffered until the request
 * head is complete, then the path is checked and a short page is sent back. The first request that
 * matches sets m_handled, closes the listener and emits finished; from then on reopen() returns
 * false.
 */
#include "whatsapp/infrastructure/loopback_sign_up_session.h"

#include "platform/url_opener.h"
#include "shared/logging/logger.h"

#include <QRandomGenerator>
#include <QTcpSocket>
#include <QUrlQuery>

namespace tallyra {

namespace {

// A request head larger than this is no callback.
constexpr qsizetype kMaxHead = 16 * 1024;

Logger sessionLog()
{
    return Logger::get(QStringLiteral("tallyra.whatsapp.sign_up"));
}

QByteArray randomSecret()
{
    // The length must stay a multiple of four, because fillRange writes whole 32-bit words: 24
    // bytes are 6 words, and become 48 hex characters that need no escaping in a URL path.
    QByteArray bytes(24, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return bytes.toHex();
}

QString pageText(const OAuthWebViewResult& result)
{
    switch (result.kind) {
    case OAuthWebViewResult::Kind::success:
        return QStringLiteral("Listo: volvé a Tallyra para terminar de conectar WhatsApp Business. Podés cerrar esta "
                              "pestaña.");
    case OAuthWebViewResult::Kind::cancelled:
        return QStringLiteral("La conexión se canceló. Podés cerrar esta pestaña y volver a Tallyra.");
    case OAuthWebViewResult::Kind::error:
        // Leaves the switch for the text below, which sends the user to the application for the
        // detail instead of showing it in the browser.
        break;
    }
    return QStringLiteral("La conexión no se completó. Volvé a Tallyra para ver el detalle.");
}

} // namespace

QString LoopbackSignUpSession::callbackParameter()
{
    return QStringLiteral("callback");
}

LoopbackSignUpSession::LoopbackSignUpSession(std::shared_ptr<UrlOpener> opener, QString administrationHost,
                                             QObject* parent)
    : SignUpSession(parent), m_opener(std::move(opener)), m_administrationHost(std::move(administrationHost))
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] { onConnection(); });
}

LoopbackSignUpSession::~LoopbackSignUpSession()
{
    m_server.close();
}

bool LoopbackSignUpSession::start(const QUrl& signUpUrl)
{
    // Checked before listening, so a refused address opens no port.
    if (!signUpUrl.isValid() || signUpUrl.scheme() != QLatin1String("https") || signUpUrl.host().isEmpty()) {
        sessionLog().warning(QStringLiteral("sign-up address refused: not an https address"));
        return false;
    }
    // Port 0 lets the system pick a free port. A listener that is already open is kept, so a
    // repeated start() stays on the same port.
    if (!m_server.isListening() && !m_server.listen(QHostAddress::LocalHost, 0)) {
        sessionLog().warning(QStringLiteral("no loopback listener for the sign-up callback: ")
                             + m_server.errorString());
        return false;
    }
    // Each start draws a new secret, so a callback address from an earlier start no longer
    // matches.
    m_secretPath = QByteArrayLiteral("/onboarding/") + randomSecret();
    m_callbackUrl = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())
                         + QString::fromLatin1(m_secretPath));
    m_openedUrl = signUpUrl;
    QUrlQuery query(signUpUrl);
    // A callback parameter already in the address is dropped first, so that exactly one is sent.
    query.removeAllQueryItems(callbackParameter());
    query.addQueryItem(callbackParameter(), m_callbackUrl.toString(QUrl::FullyEncoded));
    m_openedUrl.setQuery(query);
    return reopen();
}

bool LoopbackSignUpSession::reopen()
{
    if (m_openedUrl.isEmpty() || m_handled)
        return false;
    return m_opener->openUrl(m_openedUrl);
}

void LoopbackSignUpSession::onConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // Buffers are keyed by the socket's address, so the entry must go with the socket; a later
        // socket at the same address would otherwise inherit old bytes. deleteLater is needed
        // because the socket is still emitting its signal here.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void LoopbackSignUpSession::onReadyRead(QTcpSocket* socket)
{
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    // The head can arrive in several pieces, and a blank line marks its end. Until it is seen the
    // bytes stay in m_buffers, and a sender that passes kMaxHead without it is cut off.
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        if (buffer.size() > kMaxHead)
            socket->abort();
        return;
    }
    const QByteArray head = buffer.left(headEnd);
    buffer.clear();
    // Splitting at the line feed leaves a carriage return that trimmed() removes. value() gives
    // empty text for a missing part, so a malformed request line falls through to the 404. For
    // "GET /onboarding/ab?ok=1 HTTP/1.1" the path is "/onboarding/ab" and the query text "ok=1".
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    const QByteArray method = requestLine.value(0);
    const QByteArray target = requestLine.value(1);
    const qsizetype queryStart = target.indexOf('?');
    const QByteArray path = queryStart < 0 ? target : target.left(queryStart);
    const QByteArray queryText = queryStart < 0 ? QByteArray() : target.mid(queryStart + 1);

    // A wrong path leaves m_handled alone, so a browser's extra request, such as one for an icon,
    // does not use up the callback.
    if (method != "GET" || m_secretPath.isEmpty() || path != m_secretPath) {
        answer(socket, 404, QStringLiteral("No encontrado."));
        return;
    }
    if (m_handled) {
        answer(socket, 410, QStringLiteral("Esta conexión ya se procesó. Volvé a Tallyra."));
        return;
    }
    // Stays empty when there is no https Referer; the interpreter gets that absence as it is. With
    // several such headers the last one counts.
    std::optional<QUrl> source;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == "referer") {
            const QUrl referer(QString::fromLatin1(line.mid(colon + 1).trimmed()), QUrl::StrictMode);
            if (referer.scheme() == QLatin1String("https"))
                source = referer;
        }
    }
    // The query is moved onto the common callback prefix, so the interpreter does not see the
    // loopback port or the secret path.
    const QUrl callback(signUpCallbackPrefix() + QLatin1Char('?') + QString::fromLatin1(queryText),
                        QUrl::StrictMode);
    const OAuthWebViewResult result = interpretSignUpCallback(callback, source, m_administrationHost);
    m_handled = true;
    answer(socket, 200, pageText(result));
    m_server.close();
    // Emitted last, when the page is written and the listener closed, so that a slot finds the
    // session in its final state.
    Q_EMIT finished(result);
}

// The text is encoded before its size is taken, because Content-Length counts bytes and an
// accented letter takes two in UTF-8.
void LoopbackSignUpSession::answer(QTcpSocket* socket, int status, const QString& text)
{
    const QByteArray body = QByteArrayLiteral("<!doctype html><html lang=\"es\"><head><meta charset=\"utf-8\">"
                                              "<title>Tallyra</title></head><body><p>")
        + text.toHtmlEscaped().toUtf8() + QByteArrayLiteral("</p></body></html>");
    const QByteArray reason = status == 200 ? QByteArrayLiteral(" OK")
        : status == 410                     ? QByteArrayLiteral(" Gone")
                                            : QByteArrayLiteral(" Not Found");
    QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + reason;
    response += "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    socket->write(response);
    // Closes only after the bytes still waiting have been written; abort() would drop them.
    socket->disconnectFromHost();
}

} // namespace tallyra
