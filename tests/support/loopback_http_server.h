#pragma once

#include <QByteArray>
#include <QList>
#include <QTcpServer>
#include <QUrl>

#include <deque>
#include <functional>
#include <utility>

class QTcpSocket;

namespace tallyra::test {

// One request as the server read it; header names in lower case.
struct ReceivedRequest {
    QByteArray method;
    QByteArray path;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    bool hasHeader(const QByteArray& name) const;
    QByteArray header(const QByteArray& name) const;
};

// A small HTTP/1.1 server on 127.0.0.1 that plays a remote API: it reads one request per
// connection and answers it as scripted, then closes the connection.
class LoopbackHttpServer {
public:
    struct Reply {
        enum class Kind { answer, stall, closeConnection };
        Kind kind = Kind::answer;
        int status = 200;
        QByteArray body;
        // Extra header lines of the answer ("Location: …").
        QList<QByteArray> headers = {};
    };
    static Reply answer(int status, QByteArray body = {});
    // A redirect to `location`.
    static Reply redirect(int status, const QUrl& location);
    // Never answers; the connection stays open.
    static Reply stall();
    // Closes the connection without answering.
    static Reply closeConnection();

    LoopbackHttpServer();
    ~LoopbackHttpServer();

    QUrl baseUrl() const;
    // The replies for the next requests, in order; after them every request gets the default.
    void script(QList<Reply> replies);
    void setDefaultReply(Reply reply) { m_defaultReply = std::move(reply); }
    // Answers every request that no scripted reply is left for, in place of the default: a stateful
    // fake of the remote API.
    void setResponder(std::function<Reply(const ReceivedRequest&)> responder) { m_responder = std::move(responder); }
    const QList<ReceivedRequest>& requests() const { return m_requests; }

private:
    void onConnection();
    void onReadyRead(QTcpSocket* socket);
    void respond(QTcpSocket* socket, const Reply& reply);

    QTcpServer m_server;
    std::deque<Reply> m_script;
    Reply m_defaultReply;
    std::function<Reply(const ReceivedRequest&)> m_responder;
    QList<ReceivedRequest> m_requests;
};

} // namespace tallyra::test
