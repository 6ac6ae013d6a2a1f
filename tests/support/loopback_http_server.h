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
        enum class Kind { answer, stall, closeConnection, file, generated, trickle };
        Kind kind = Kind::answer;
        int status = 200;
        QByteArray body;
        // Extra header lines of the answer ("Location: …").
        QList<QByteArray> headers = {};
        // A file: after this many bytes of the body the connection drops (-1: never).
        qsizetype dropAfter = -1;
        // Generated: the body's whole length (the body above is its start), and whether
        // Content-Length announces it.
        qint64 generatedBytes = 0;
        bool announceLength = true;
        // Trickle: the pause before each byte of the body.
        int trickleIntervalMs = 0;
        // An answer sent this long after the request arrived (a slow server); 0: at once.
        int delayMs = 0;
    };
    static Reply answer(int status, QByteArray body = {});
    // The same answer, sent `delayMs` after the request arrived.
    static Reply lateAnswer(int delayMs, int status, QByteArray body = {});
    // A redirect to `location`.
    static Reply redirect(int status, const QUrl& location);
    // Never answers; the connection stays open.
    static Reply stall();
    // Closes the connection without answering.
    static Reply closeConnection();
    // Serves `file` as a download server does: the whole file (200), or from the offset a
    // "Range: bytes=N-" asks for (206 with Content-Range; 416 past the end). With `dropAfter`, the
    // answer announces its full length but the connection drops after that many body bytes.
    static Reply download(QByteArray file, qsizetype dropAfter = -1);
    // A body of `bytes` bytes, `start` and then filler, made as the client takes it: a huge or
    // endless answer that the test never holds. Sending stops when the client hangs up.
    static Reply generated(int status, qint64 bytes, bool announceLength, QByteArray start = {},
                           QList<QByteArray> headers = {});

    // The head (with the body's length) at once, then the body one byte at a time, `intervalMs`
    // apart: a server never silent for long and never done.
    static Reply trickle(int status, QByteArray body, int intervalMs);

    LoopbackHttpServer();
    ~LoopbackHttpServer();

    QUrl baseUrl() const;
    // Stops listening: a request to the address is refused before anything of it leaves, until
    // acceptConnections() listens on the same port again (false when the port was taken meanwhile).
    void refuseConnections();
    bool acceptConnections();
    // The replies for the next requests, in order; after them every request gets the default.
    void script(QList<Reply> replies);
    void setDefaultReply(Reply reply) { m_defaultReply = std::move(reply); }
    // Answers every request that no scripted reply is left for, in place of the default: a stateful
    // fake of the remote API.
    void setResponder(std::function<Reply(const ReceivedRequest&)> responder) { m_responder = std::move(responder); }
    // Every request whose path starts with `pathPrefix` gets `reply`, before the script and the
    // default (two services played by one server).
    void route(QByteArray pathPrefix, Reply reply) { m_routes.append({std::move(pathPrefix), std::move(reply)}); }
    // Answers every request by looking at it (a fake that checks what it is sent); wins over
    // the script.
    void setHandler(std::function<Reply(const ReceivedRequest&)> handler) { m_handler = std::move(handler); }
    const QList<ReceivedRequest>& requests() const { return m_requests; }
    // The body bytes of generated answers handed to the network so far.
    qint64 generatedBytesSent() const { return m_generatedSent; }

private:
    void onConnection();
    void onReadyRead(QTcpSocket* socket);
    void respond(QTcpSocket* socket, const Reply& reply, const ReceivedRequest& request);
    void sendGenerated(QTcpSocket* socket, const Reply& reply);
    void sendTrickle(QTcpSocket* socket, const Reply& reply);

    QTcpServer m_server;
    quint16 m_port = 0;
    std::deque<Reply> m_script;
    Reply m_defaultReply;
    std::function<Reply(const ReceivedRequest&)> m_responder;
    QList<std::pair<QByteArray, Reply>> m_routes;
    std::function<Reply(const ReceivedRequest&)> m_handler;
    QList<ReceivedRequest> m_requests;
    qint64 m_generatedSent = 0;
};

} // namespace tallyra::test
