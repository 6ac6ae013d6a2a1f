#include "support/loopback_http_server.h"

#include <QTcpSocket>

namespace tallyra::test {

bool ReceivedRequest::hasHeader(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key == name.toLower())
            return true;
    }
    return false;
}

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

LoopbackHttpServer::Reply LoopbackHttpServer::stall()
{
    return Reply{Reply::Kind::stall, 0, {}, {}};
}

LoopbackHttpServer::Reply LoopbackHttpServer::closeConnection()
{
    return Reply{Reply::Kind::closeConnection, 0, {}, {}};
}

LoopbackHttpServer::LoopbackHttpServer()
{
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { onConnection(); });
    m_server.listen(QHostAddress::LocalHost, 0);
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    m_server.close();
}

QUrl LoopbackHttpServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
}

void LoopbackHttpServer::script(QList<Reply> replies)
{
    m_script.assign(replies.begin(), replies.end());
}

void LoopbackHttpServer::onConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(&m_server);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onReadyRead(socket); });
    }
}

void LoopbackHttpServer::onReadyRead(QTcpSocket* socket)
{
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", buffer);
    if (socket->property("done").toBool())
        return;
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;

    ReceivedRequest request;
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
    if (buffer.size() - bodyStart < contentLength)
        return;
    request.body = buffer.mid(bodyStart, contentLength);
    socket->setProperty("done", true);
    m_requests.append(request);

    Reply reply = m_defaultReply;
    if (!m_script.empty()) {
        reply = m_script.front();
        m_script.pop_front();
    } else if (m_responder) {
        reply = m_responder(request);
    }
    respond(socket, reply);
}

void LoopbackHttpServer::respond(QTcpSocket* socket, const Reply& reply)
{
    switch (reply.kind) {
    case Reply::Kind::stall:
        return;
    case Reply::Kind::closeConnection:
        socket->close();
        return;
    case Reply::Kind::answer:
        break;
    }
    QByteArray response = "HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\n";
    response += "Content-Type: application/json\r\n";
    for (const QByteArray& header : reply.headers)
        response += header + "\r\n";
    response += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    response += "Connection: close\r\n\r\n";
    response += reply.body;
    socket->write(response);
    socket->disconnectFromHost();
}

} // namespace tallyra::test
