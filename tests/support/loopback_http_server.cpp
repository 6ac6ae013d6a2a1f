/*
 * Plays scripted HTTP replies to a client over a local TCP socket and records the requests it
 * received. Small factories build Reply values, and the test queues or registers them before the
 * client connects. Each connection gathers bytes until one request is complete, which is recorded
 * and matched to a reply; respond() then turns that reply into bytes, a delay, silence or a close.
 * Everything runs on Qt signals and timers, so the thread that owns the server must run its event
 * loop for a reply to go out.
 */
#include "support/loopback_http_server.h"

#include <QTimer>

#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace tallyra::test {

bool ReceivedRequest::hasHeader(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        // Stored names are already lower case, so only the argument is folded: "Range" and "range"
        // find the same header.
        if (key == name.toLower())
            return true;
    }
    return false;
}

// With a repeated header the first one received wins. A missing header and one with an empty value
// both give an empty array; hasHeader() tells them apart.
QByteArray ReceivedRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key == name.toLower())
            return value;
    }
    return {};
}

LoopbackHttpServer::Reply LoopbackHttpServer::answer(int status, QByteArray body)
{
    return Reply{Reply::Kind::answer, status, std::move(body), {}};
}

LoopbackHttpServer::Reply LoopbackHttpServer::redirect(int status, const QUrl& location)
{
    return Reply{Reply::Kind::answer, status, {}, {"Location: " + location.toEncoded()}};
}

LoopbackHttpServer::Reply LoopbackHttpServer::lateAnswer(int delayMs, int status, QByteArray body)
{
    Reply reply = answer(status, std::move(body));
    // Only marks the reply; the waiting is done in respond().
    reply.delayMs = delayMs;
    return reply;
}

LoopbackHttpServer::Reply LoopbackHttpServer::stall()
{
    return Reply{Reply::Kind::stall, 0, {}, {}};
}

LoopbackHttpServer::Reply LoopbackHttpServer::closeConnection()
{
    return Reply{Reply::Kind::closeConnection, 0, {}, {}};
}

LoopbackHttpServer::Reply LoopbackHttpServer::download(QByteArray file, qsizetype dropAfter)
{
    // The 200 is provisional: filePart() turns it into 206 or 416 when the request carries a
    // Range.
    return Reply{Reply::Kind::file, 200, std::move(file), {}, dropAfter};
}

LoopbackHttpServer::Reply LoopbackHttpServer::generated(int status, qint64 bytes, bool announceLength, QByteArray start,
                                                        QList<QByteArray> headers)
{
    // The body holds just the opening bytes here; the full length travels in generatedBytes, so a
    // huge answer costs no memory.
    Reply reply{Reply::Kind::generated, status, std::move(start), std::move(headers)};
    reply.generatedBytes = bytes;
    reply.announceLength = announceLength;
    return reply;
}

LoopbackHttpServer::Reply LoopbackHttpServer::trickle(int status, QByteArray body, int intervalMs)
{
    Reply reply{Reply::Kind::trickle, status, std::move(body), {}};
    reply.trickleIntervalMs = intervalMs;
    return reply;
}

LoopbackHttpServer::LoopbackHttpServer()
{
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { onConnection(); });
    // Port 0 lets the system pick a free port, so servers running side by side do not collide.
    m_server.listen(QHostAddress::LocalHost, 0);
    // Kept because serverPort() gives 0 once the server is closed, while baseUrl() and
    // acceptConnections() still need the number.
    m_port = m_server.serverPort();
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    m_server.close();
}

QUrl LoopbackHttpServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

void LoopbackHttpServer::refuseConnections()
{
    m_server.close();
}

bool LoopbackHttpServer::acceptConnections()
{
    // The listening check comes first because listen() fails on a server that already listens;
    // calling this twice still gives true.
    return m_server.isListening() || m_server.listen(QHostAddress::LocalHost, m_port);
}

void LoopbackHttpServer::script(QList<Reply> replies)
{
    // Replaces whatever was left of an earlier script rather than adding to it.
    m_script.assign(replies.begin(), replies.end());
}

void LoopbackHttpServer::onConnection()
{
    // One newConnection signal may stand for several waiting clients, so the queue is drained.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(&m_server);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onReadyRead(socket); });
    }
}

void LoopbackHttpServer::onReadyRead(QTcpSocket* socket)
{
    // A request may arrive in pieces. The bytes so far are kept on the socket itself, so
    // connections do not mix, and each new piece parses the request again from its start.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", buffer);
    // Bytes that come after the complete request must not record or answer it a second time.
    if (socket->property("done").toBool())
        return;
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;

    ReceivedRequest request;
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() removes.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.path = requestLine.value(1);
    qsizetype contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name == "content-length")
            contentLength = value.toLongLong();
    }
    const qsizetype bodyStart = headerEnd + 4;
    // With a Content-Length of 5 and 3 body bytes here, this waits for the next readyRead; nothing
    // has been recorded yet.
    if (buffer.size() - bodyStart < contentLength)
        return;
    request.body = buffer.mid(bodyStart, contentLength);
    socket->setProperty("done", true);
    m_requests.append(request);

    Reply reply = m_defaultReply;
    // Routes are tried in the order they were added, so a longer prefix must be added before a
    // shorter one that also fits. A reply from a route or the handler leaves the script
    // unconsumed.
    const auto routed = std::find_if(m_routes.cbegin(), m_routes.cend(),
                                     [&request](const auto& route) { return request.path.startsWith(route.first); });
    if (routed != m_routes.cend()) {
        reply = routed->second;
    } else if (m_handler) {
        reply = m_handler(request);
    } else if (!m_script.empty()) {
        reply = m_script.front();
        m_script.pop_front();
    } else if (m_responder) {
        reply = m_responder(request);
    }
    respond(socket, reply, request);
}

namespace {
// The answer of a download server to this request: the whole file, or the part a Range asks for.
LoopbackHttpServer::Reply filePart(const LoopbackHttpServer::Reply& file, const ReceivedRequest& request)
{
    LoopbackHttpServer::Reply reply = file;
    const QByteArray range = request.header("range");
    if (range.isEmpty())
        return reply;
    // "bytes=4-" gives 4: the text after the equals sign, up to the dash.
    const qsizetype from = range.mid(range.indexOf('=') + 1).split('-').value(0).toLongLong();
    const qsizetype size = file.body.size();
    // For a file of 10 bytes an offset of 10 is already past the end, since the last byte is
    // number 9.
    if (from >= size) {
        reply.status = 416;
        reply.headers.append("Content-Range: bytes */" + QByteArray::number(size));
        reply.body.clear();
        return reply;
    }
    reply.status = 206;
    // Offset 4 of 10 bytes gives "bytes 4-9/10" and a body of 6 bytes.
    reply.headers.append("Content-Range: bytes " + QByteArray::number(from) + '-' + QByteArray::number(size - 1) + '/'
                         + QByteArray::number(size));
    reply.body = file.body.mid(from);
    return reply;
}
} // namespace

void LoopbackHttpServer::respond(QTcpSocket* socket, const Reply& scripted, const ReceivedRequest& request)
{
    if (scripted.delayMs > 0) {
        Reply now = scripted;
        // Without clearing the delay the second call would start another timer instead of
        // answering.
        now.delayMs = 0;
        // Tied to the socket: a client that hung up meanwhile gets nothing.
        QTimer::singleShot(scripted.delayMs, socket, [this, socket, now, request] { respond(socket, now, request); });
        return;
    }
    switch (scripted.kind) {
    case Reply::Kind::stall:
        return;
    case Reply::Kind::closeConnection:
        socket->close();
        return;
    case Reply::Kind::generated:
        sendGenerated(socket, scripted);
        return;
    case Reply::Kind::trickle:
        sendTrickle(socket, scripted);
        return;
    case Reply::Kind::answer:
    case Reply::Kind::file:
        break;
    }
    const Reply reply = scripted.kind == Reply::Kind::file ? filePart(scripted, request) : scripted;
    QByteArray response = "HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\n";
    response += reply.kind == Reply::Kind::file ? "Content-Type: application/octet-stream\r\n"
                                                : "Content-Type: application/json\r\n";
    for (const QByteArray& header : reply.headers)
        response += header + "\r\n";
    // Taken from the whole body before dropAfter cuts it: 6 bytes with dropAfter 2 announce 6 and
    // send 2.
    response += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    response += "Connection: close\r\n\r\n";
    // A dropped connection: the length announced above, fewer bytes sent.
    response += reply.dropAfter >= 0 ? reply.body.left(reply.dropAfter) : reply.body;
    socket->write(response);
    // Closes after the queued bytes have gone out.
    socket->disconnectFromHost();
}

void LoopbackHttpServer::sendGenerated(QTcpSocket* socket, const Reply& reply)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\n";
    for (const QByteArray& header : reply.headers)
        head += header + "\r\n";
    if (reply.announceLength)
        head += "Content-Length: " + QByteArray::number(reply.generatedBytes) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);

    // A little ahead of what the client has taken, never the whole body.
    constexpr qint64 kAhead = 1024 * 1024;
    static const QByteArray filler(64 * 1024, 'x');
    // Cut to the total, so an opening longer than generatedBytes cannot exceed it. Shared
    // pointers, because the pump outlives this call and its runs must see the same progress.
    auto start = std::make_shared<QByteArray>(reply.body.left(reply.generatedBytes));
    auto left = std::make_shared<qint64>(reply.generatedBytes);
    auto pump = [this, socket, start, left] {
        // Stops once about 1 MiB is queued, some 16 filler pieces; bytesWritten resumes it as the
        // client reads.
        while (*left > 0 && socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < kAhead) {
            const QByteArray& piece = start->isEmpty() ? filler : *start;
            // The last piece is shortened: 100000 bytes without an opening go as 65536 and 34464.
            const qint64 size = std::min<qint64>(piece.size(), *left);
            socket->write(piece.constData(), size);
            *left -= size;
            m_generatedSent += size;
            // Must follow the write, since piece may refer to this array. Once empty, filler takes
            // over.
            start->clear();
        }
        if (*left == 0 && socket->state() == QAbstractSocket::ConnectedState) {
            *left = -1;
            socket->disconnectFromHost();
        }
    };
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, pump);
    pump();
}

void LoopbackHttpServer::sendTrickle(QTcpSocket* socket, const Reply& reply)
{
    socket->write("HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\nContent-Length: "
                  + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n");
    // Owned by the socket, so the timer cannot fire after the socket is gone.
    auto* timer = new QTimer(socket);
    auto sent = std::make_shared<qsizetype>(0);
    QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, sent, body = reply.body] {
        if (*sent >= body.size() || socket->state() != QAbstractSocket::ConnectedState) {
            timer->stop();
            return;
        }
        // Sends the byte at the current index, then advances it for the next tick.
        socket->write(body.mid((*sent)++, 1));
    });
    timer->start(reply.trickleIntervalMs);
}

} // namespace tallyra::test
