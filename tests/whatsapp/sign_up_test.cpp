/*
 * Checks how the outcome of a browser sign-up is read and how the loopback listener receives it.
 * The first test hands callback addresses and source pages straight to interpretSignUpCallback.
 * The others run a LoopbackSignUpSession: RecordingOpener keeps the address that would go to the
 * browser, and browse() plays the browser's last request over a real socket. SessionRig joins the
 * two, and its start() comes first because it returns the callback address to browse to.
 */
#include "platform/url_opener.h"
#include "support/wait_until.h"
#include "whatsapp/domain/sign_up_result.h"
#include "whatsapp/infrastructure/loopback_sign_up_session.h"

#include <gtest/gtest.h>

#include <QTcpSocket>
#include <QUrlQuery>

using namespace tallyra;

namespace {

const QString kAdminHost = QStringLiteral("admin.example.test");

TEST(SignUpCallbackTest, TheCallbackIsReadOnlyAfterAPageOfTheAdministrationHost)
{
    // An optional, so that a row can also pass std::nullopt for a callback that no page led to.
    const std::optional<QUrl> admin = QUrl(QStringLiteral("https://admin.example.test/whatsapp/done"));
    // The rows fix the precedence: ok=1 beats cancelled, and cancelled beats an error code even
    // without a value. An ok other than 1 with no error code gives "unknown". The source must
    // match in both scheme and host, so the right host over plain http is refused as well.
    const struct {
        const char* name;
        QString callback;
        std::optional<QUrl> source;
        OAuthWebViewResult expected;
    } cases[] = {
        {"ok", QStringLiteral("quillet://onboarding?ok=1"), admin, OAuthWebViewResult::success()},
        {"ok wins over cancelled", QStringLiteral("quillet://onboarding?ok=1&cancelled=1"), admin,
         OAuthWebViewResult::success()},
        {"cancelled wins over error", QStringLiteral("quillet://onboarding?cancelled&error=x"), admin,
         OAuthWebViewResult::cancelled()},
        {"error code", QStringLiteral("quillet://onboarding?error=access_denied"), admin,
         OAuthWebViewResult::error(QStringLiteral("access_denied"))},
        {"ok other than 1", QStringLiteral("quillet://onboarding?ok=yes"), admin,
         OAuthWebViewResult::error(QStringLiteral("unknown"))},
        {"other host", QStringLiteral("quillet://onboarding?ok=1"), QUrl(QStringLiteral("https://evil.example.test/x")),
         OAuthWebViewResult::error(QStringLiteral("untrusted_redirect_source"))},
        {"plain http admin", QStringLiteral("quillet://onboarding?ok=1"),
         QUrl(QStringLiteral("http://admin.example.test/x")),
         OAuthWebViewResult::error(QStringLiteral("untrusted_redirect_source"))},
        {"no page", QStringLiteral("quillet://onboarding?ok=1"), std::nullopt,
         OAuthWebViewResult::error(QStringLiteral("untrusted_redirect_source"))},
        {"broken callback", QStringLiteral("quillet://onboarding?ok=1%zz"), admin,
         OAuthWebViewResult::error(QStringLiteral("invalid_redirect"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // StrictMode leaves "ok=1%zz" an invalid QUrl. The default tolerant mode would repair the
        // stray percent sign, and the last row would no longer test a broken address.
        EXPECT_EQ(interpretSignUpCallback(QUrl(c.callback, QUrl::StrictMode), c.source, kAdminHost), c.expected);
    }
}

class RecordingOpener final : public UrlOpener {
public:
    QList<QUrl> opened;
    // What openUrl answers; false plays a browser that cannot be opened.
    bool accept = true;
    bool openUrl(const QUrl& url) override
    {
        // Recorded before answering, so a refused attempt counts too.
        opened.append(url);
        return accept;
    }
};

// What the browser does at the end of the sign-up: a GET of the callback address.
QByteArray browse(const QUrl& url, const QByteArray& referer)
{
    QTcpSocket socket;
    // Only the port is taken from the address; the connection goes to the local machine whatever
    // the host says.
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(url.port()));
    EXPECT_TRUE(socket.waitForConnected(2000));
    // Without scheme and authority the path and query remain, as in "/onboarding/0000?ok=1", which
    // is what a request line carries.
    QByteArray request = "GET " + url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    // An empty referer leaves the header out altogether instead of sending it blank.
    if (!referer.isEmpty())
        request += "Referer: " + referer + "\r\n";
    socket.write(request + "\r\n");
    QByteArray answer;
    // The answer may arrive in pieces, so each check first takes what has come. A closed
    // connection ends the wait as well, for an answer without "</html>".
    test::waitUntil([&] {
        answer += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState || answer.contains("</html>");
    });
    return answer;
}

struct SessionRig {
    // Declared before the session, which receives it on construction. The rig keeps its own share
    // to read the recorded addresses.
    std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
    LoopbackSignUpSession session{opener, kAdminHost};
    QList<OAuthWebViewResult> finished;

    SessionRig()
    {
        // Connected before any test can call start(), so no result is missed. The lambda holds the
        // rig's address, so the rig must stay where it was built.
        QObject::connect(&session, &SignUpSession::finished, &session,
                         [this](const OAuthWebViewResult& result) { finished.append(result); });
    }

    QUrl start()
    {
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one. That is also why value(0) is read below: on an empty list it
        // gives an empty URL.
        EXPECT_TRUE(session.start(QUrl(QStringLiteral("https://admin.example.test/whatsapp/signup?s=42"))));
        EXPECT_EQ(opener->opened.size(), 1);
        const QUrlQuery query(opener->opened.value(0));
        // The sign-up address already had a query, which must survive the adding of the callback
        // parameter.
        EXPECT_EQ(query.queryItemValue(QStringLiteral("s")), QStringLiteral("42"));
        // The callback is itself a URL carried inside a query value, so it has to be fully decoded
        // before it is parsed.
        return QUrl(query.queryItemValue(LoopbackSignUpSession::callbackParameter(), QUrl::FullyDecoded));
    }
    // Gives a default result when none has arrived, so callers check the size of the list first.
    OAuthWebViewResult result() const { return finished.value(0); }
};

TEST(SignUpSessionTest, TheBrowserComesBackToTheSecretAddressFromTheAdministrationHost)
{
    SessionRig rig;
    const QUrl callback = rig.start();
    EXPECT_EQ(callback.host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(callback, rig.session.callbackUrl());
    EXPECT_GE(callback.path().size(), 40);

    // Another path of the listener is no callback.
    QUrl guessed = callback;
    // Same port, wrong path: the listener answers 404 and the sign-up stays open for the real
    // callback below.
    guessed.setPath(QStringLiteral("/onboarding/0000"));
    guessed.setQuery(QStringLiteral("ok=1"));
    EXPECT_TRUE(browse(guessed, "https://admin.example.test/").startsWith("HTTP/1.1 404"));
    EXPECT_EQ(rig.finished.size(), 0);

    QUrl done = callback;
    done.setQuery(QStringLiteral("ok=1"));
    const QByteArray page = browse(done, "https://admin.example.test/whatsapp/done");
    EXPECT_TRUE(page.startsWith("HTTP/1.1 200"));
    EXPECT_TRUE(page.contains("volvé a Tallyra"));
    ASSERT_EQ(rig.finished.size(), 1);
    EXPECT_EQ(rig.result(), OAuthWebViewResult::success());
    // One callback per sign-up.
    EXPECT_FALSE(rig.session.reopen());
    EXPECT_EQ(rig.finished.size(), 1);
}

TEST(SignUpSessionTest, ACallbackFromElsewhereIsAnUntrustedResult)
{
    // In turn: another host, no Referer header at all, and the right host over plain http.
    const QByteArray referers[] = {"https://evil.example.test/", "", "http://admin.example.test/"};
    for (const QByteArray& referer : referers) {
        SCOPED_TRACE(referer.toStdString());
        // A new rig for each referer, since a session gives one result.
        SessionRig rig;
        QUrl done = rig.start();
        done.setQuery(QStringLiteral("ok=1"));
        browse(done, referer);
        ASSERT_EQ(rig.finished.size(), 1);
        EXPECT_EQ(rig.result(), OAuthWebViewResult::error(QStringLiteral("untrusted_redirect_source")));
    }
}

TEST(SignUpSessionTest, OnlyAnHttpsSignUpIsOpenedAndAFailingBrowserIsReported)
{
    SessionRig rig;
    EXPECT_FALSE(rig.session.start(QUrl(QStringLiteral("http://admin.example.test/signup"))));
    EXPECT_FALSE(rig.session.start(QUrl(QStringLiteral("file:///etc/passwd"))));
    // Both addresses were refused before the opener was asked.
    EXPECT_TRUE(rig.opener->opened.isEmpty());
    // Now the address is acceptable and the opener refuses it: one attempt is recorded, and
    // start() passes the failure on.
    rig.opener->accept = false;
    EXPECT_FALSE(rig.session.start(QUrl(QStringLiteral("https://admin.example.test/signup"))));
    EXPECT_EQ(rig.opener->opened.size(), 1);
}

} // namespace
