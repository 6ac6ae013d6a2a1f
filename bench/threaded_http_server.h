#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for the benchmarks of hostile answers. It runs on threads
// of its own (one per connection), so what it costs to write an answer never shows in the event
// loop being measured. One request per connection, then the connection closes.

#include <QByteArray>
#include <QList>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tallyra::bench {

struct ServedRequest {
    QByteArray method;
    QByteArray path;
    QByteArray body;
};

struct ServedReply {
    int status = 200;
    // Extra header lines, each ending in "\r\n".
    QByteArray extraHeaders;
    QByteArray body;
    // Sent in pieces of this size with a pause between them; 0: all at once.
    qsizetype piece = 0;
    int pauseMs = 0;
    // After `body`, this many bytes of filler (made as they are sent, never held).
    qint64 fillerBytes = 0;
    // Chunked transfer encoding instead of an announced length.
    bool chunked = false;
    // Accepts the request and never answers.
    bool silent = false;
};

// Listens on 127.0.0.1, on a port of its own, and serves each connection on a thread of its own
// until it is destroyed; `serve` owns the socket and closes it.
class LoopbackListener {
public:
    using Serve = std::function<void(int socket)>;

    LoopbackListener(Serve serve, int backlog) : m_serve(std::move(serve))
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        int yes = 1;
        ::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_socket, backlog);
        socklen_t length = sizeof address;
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_acceptor = std::thread([this] { acceptLoop(); });
    }
    ~LoopbackListener()
    {
        m_stop = true;
        m_acceptor.join();
        std::lock_guard lock(m_mutex);
        for (std::thread& connection : m_connections)
            connection.join();
        ::close(m_socket);
    }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    // Set once the listener is being destroyed: a connection's thread ends its work.
    const std::atomic<bool>& stopping() const { return m_stop; }

private:
    void acceptLoop()
    {
        while (!m_stop) {
            pollfd waiting{m_socket, POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0)
                continue;
            const int socket = ::accept(m_socket, nullptr, nullptr);
            if (socket < 0)
                continue;
            std::lock_guard lock(m_mutex);
            m_connections.emplace_back([this, socket] { m_serve(socket); });
        }
    }

    Serve m_serve;
    int m_socket = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::vector<std::thread> m_connections;
};

class ThreadedHttpServer {
public:
    using Handler = std::function<ServedReply(const ServedRequest&)>;

    explicit ThreadedHttpServer(Handler handler)
        : m_handler(std::move(handler)), m_listener([this](int socket) { serve(socket); }, 32)
    {
    }
    ThreadedHttpServer(const ThreadedHttpServer&) = delete;
    ThreadedHttpServer& operator=(const ThreadedHttpServer&) = delete;

    QString baseUrl() const { return m_listener.baseUrl(); }
    int requests() const { return m_requests; }
    // Body bytes handed to the network so far.
    qint64 bodyBytesSent() const { return m_bodySent; }
    void resetCounts()
    {
        m_requests = 0;
        m_bodySent = 0;
    }
    // The bodies of the requests so far.
    QList<ServedRequest> received() const
    {
        std::lock_guard lock(m_mutex);
        return m_received;
    }

private:
    // Waits up to `ms`; false once the server stops or the client has hung up.
    bool pause(int socket, int ms)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!m_listener.stopping()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return true;
            pollfd waiting{socket, POLLRDHUP, 0};
            if (::poll(&waiting, 1, int(std::min<qint64>(left.count(), 20))) > 0
                && (waiting.revents & (POLLRDHUP | POLLHUP | POLLERR)))
                return false;
        }
        return false;
    }

    bool readRequest(int socket, ServedRequest& request)
    {
        QByteArray data;
        char buffer[16384];
        qsizetype headEnd = -1;
        qint64 bodyLength = 0;
        for (;;) {
            if (headEnd < 0) {
                headEnd = data.indexOf("\r\n\r\n");
                if (headEnd >= 0) {
                    const QList<QByteArray> lines = data.left(headEnd).split('\n');
                    const QList<QByteArray> first = lines.first().trimmed().split(' ');
                    request.method = first.value(0);
                    request.path = first.value(1);
                    for (const QByteArray& line : lines) {
                        if (line.toLower().startsWith("content-length:"))
                            bodyLength = line.mid(15).trimmed().toLongLong();
                    }
                }
            }
            if (headEnd >= 0 && data.size() >= headEnd + 4 + bodyLength) {
                request.body = data.mid(headEnd + 4, bodyLength);
                return true;
            }
            pollfd waiting{socket, POLLIN, 0};
            if (m_listener.stopping() || ::poll(&waiting, 1, 100) < 0)
                return false;
            if (!(waiting.revents & (POLLIN | POLLHUP)))
                continue;
            const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
            if (got <= 0)
                return false;
            data.append(buffer, got);
        }
    }

    bool sendAll(int socket, const char* data, qsizetype size)
    {
        while (size > 0 && !m_listener.stopping()) {
            const ssize_t sent = ::send(socket, data, size_t(size), MSG_NOSIGNAL);
            // A client not reading: look again at whether the server stops.
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                continue;
            if (sent <= 0)
                return false;
            data += sent;
            size -= sent;
        }
        return size == 0;
    }

    bool sendBody(int socket, const ServedReply& reply, const char* data, qsizetype size)
    {
        if (reply.chunked) {
            const QByteArray head = QByteArray::number(size, 16) + "\r\n";
            if (!sendAll(socket, head.constData(), head.size()))
                return false;
        }
        if (!sendAll(socket, data, size))
            return false;
        m_bodySent += size;
        return !reply.chunked || sendAll(socket, "\r\n", 2);
    }

    void serve(int socket)
    {
        timeval sendWait{0, 100 * 1000};
        ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &sendWait, sizeof sendWait);
        ServedRequest request;
        if (readRequest(socket, request)) {
            ++m_requests;
            {
                std::lock_guard lock(m_mutex);
                m_received.append(request);
            }
            const ServedReply reply = m_handler(request);
            if (reply.silent) {
                pause(socket, 24 * 3600 * 1000);
            } else {
                QByteArray head = QByteArray("HTTP/1.1 ") + QByteArray::number(reply.status) + " X\r\n"
                    + "Content-Type: text/html; charset=utf-8\r\nConnection: close\r\n";
                head += reply.chunked ? QByteArray("Transfer-Encoding: chunked\r\n")
                                      : "Content-Length: " + QByteArray::number(reply.body.size() + reply.fillerBytes)
                                          + "\r\n";
                head += reply.extraHeaders + "\r\n";
                bool open = sendAll(socket, head.constData(), head.size());
                const qsizetype piece = reply.piece > 0 ? reply.piece : std::max<qsizetype>(reply.body.size(), 1);
                for (qsizetype at = 0; open && at < reply.body.size(); at += piece) {
                    if (at > 0 && reply.pauseMs > 0 && !pause(socket, reply.pauseMs))
                        open = false;
                    else
                        open = sendBody(socket, reply, reply.body.constData() + at,
                                        std::min(piece, reply.body.size() - at));
                }
                const QByteArray filler(64 * 1024, 'x');
                for (qint64 left = reply.fillerBytes; open && left > 0; left -= filler.size())
                    open = sendBody(socket, reply, filler.constData(), qsizetype(std::min<qint64>(left, filler.size())));
                if (open && reply.chunked)
                    sendAll(socket, "0\r\n\r\n", 5);
            }
        }
        ::shutdown(socket, SHUT_WR);
        ::close(socket);
    }

    Handler m_handler;
    std::atomic<int> m_requests{0};
    std::atomic<qint64> m_bodySent{0};
    mutable std::mutex m_mutex;
    QList<ServedRequest> m_received;
    // Last: its threads end before what they use goes.
    LoopbackListener m_listener;
};

} // namespace tallyra::bench
