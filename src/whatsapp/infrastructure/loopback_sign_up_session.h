#pragma once

#include "whatsapp/application/sign_up_session.h"

#include <QByteArray>
#include <QHash>
#include <QPointer>
#include <QTcpServer>

#include <optional>

class QTcpSocket;

namespace tallyra {

class UrlOpener;

// The sign-up in the system browser. The callback comes back to a listener on 127.0.0.1 at a
// path holding a one-time secret; the maker's administration page sends the browser there with
// the sign-up's answer in the query ("ok=1", "cancelled", "error=<code>") once it is done. The
// answer is trusted only when the page it came from (its Referer) is an https page of the
// administration host; the first callback on the right path is the only one taken.
class LoopbackSignUpSession final : public SignUpSession {
    Q_OBJECT
public:
    // The query parameter of the sign-up address that carries the callback address.
    static QString callbackParameter(); // "callback"

    LoopbackSignUpSession(std::shared_ptr<UrlOpener> opener, QString administrationHost, QObject* parent = nullptr);
    ~LoopbackSignUpSession() override;

    bool start(const QUrl& signUpUrl) override;
    bool reopen() override;

    // Where the browser is sent back to; empty before start().
    QUrl callbackUrl() const { return m_callbackUrl; }
    // The address opened in the browser: the sign-up with the callback added.
    QUrl openedUrl() const { return m_openedUrl; }
    bool isHandled() const { return m_handled; }

private:
    void onConnection();
    void onReadyRead(QTcpSocket* socket);
    void answer(QTcpSocket* socket, int status, const QString& text);

    std::shared_ptr<UrlOpener> m_opener;
    QString m_administrationHost;
    QTcpServer m_server;
    QByteArray m_secretPath;
    QUrl m_callbackUrl;
    QUrl m_openedUrl;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    bool m_handled = false;
};

} // namespace tallyra
