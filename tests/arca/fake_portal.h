#pragma once

// A loopback stand-in for the agency's web portal: a form login that answers with a redirect and
// several cookies, and the two debt pages, served only to a request that carries the session of
// the last good login (otherwise the login page comes back, as the portal does).

#include "portal_pages.h"

#include "arca/domain/portal_hosts.h"
#include "support/loopback_http_server.h"

#include <QHash>

#include <deque>

namespace tallyra::arca_test {

class FakePortal {
public:
    using Reply = test::LoopbackHttpServer::Reply;

    FakePortal()
    {
        server.setHandler([this](const test::ReceivedRequest& request) { return answer(request); });
    }

    // Every host on this one server; the constancia pages' host stays the real one.
    ArcaPortalHosts hosts() const
    {
        ArcaPortalHosts hosts;
        hosts.auth = server.baseUrl();
        hosts.services = server.baseUrl();
        hosts.account = server.baseUrl();
        return hosts;
    }

    // The form fields of every login, in the order they came.
    struct Login {
        QList<std::pair<QString, QString>> fields;
        QByteArray contentType;
        QByteArray cookie;
    };

    test::LoopbackHttpServer server;
    // CUIT digits → that CUIT's own portal password.
    QHash<QString, QString> accounts;
    QString ccmaPage = portalPage(QStringLiteral("ccma_with_debt.html"));
    QString tributosPage = portalPage(QStringLiteral("tributos_total.html"));
    // Answers that the next debt-page requests get instead of the page.
    std::deque<Reply> ccmaScript;
    std::deque<Reply> tributosScript;
    // A login itself answers this status when set.
    std::optional<int> loginStatus;
    // A login answers this instead, after its fields were recorded, when set.
    std::optional<Reply> loginReply;
    QList<Login> logins;
    // The Cookie header of every debt-page request.
    QList<QByteArray> pageCookies;

    qsizetype requestCount() const { return server.requests().size(); }

private:
    Reply answer(const test::ReceivedRequest& request)
    {
        if (request.method == "POST" && request.path == "/contribuyente_/loginClave.xhtml")
            return login(request);
        if (request.path == "/contribuyente_/bienvenida.xhtml") {
            Reply welcome = test::LoopbackHttpServer::answer(200, "<html>Bienvenido</html>");
            // The welcome page belongs to the login's application: it needs both cookies of the login.
            const QByteArray cookie = request.header("cookie");
            if (cookie.contains(QByteArray("SESSION=").append(m_session))
                && cookie.contains(QByteArray("JSESSIONID=j").append(m_session)))
                welcome.headers.append("Set-Cookie: PORTAL=" + m_session + "; Path=/");
            return welcome;
        }
        if (request.path == "/tramites_con_clave_fiscal/ccam/P04_ctacte.asp")
            return page(request, ccmaScript, ccmaPage);
        if (request.path == "/tributos")
            return page(request, tributosScript, tributosPage);
        return test::LoopbackHttpServer::answer(404, "<html>no</html>");
    }

    Reply login(const test::ReceivedRequest& request)
    {
        Login seen{{}, request.header("content-type"), request.header("cookie")};
        QHash<QString, QString> form;
        for (const QByteArray& pair : request.body.split('&')) {
            const qsizetype equals = pair.indexOf('=');
            const QString name = QUrl::fromPercentEncoding(pair.left(equals));
            const QString value = QUrl::fromPercentEncoding(pair.mid(equals + 1).replace('+', ' '));
            seen.fields.append({name, value});
            form.insert(name, value);
        }
        logins.append(seen);
        if (loginReply)
            return *loginReply;
        if (loginStatus)
            return test::LoopbackHttpServer::answer(*loginStatus, "<html>error</html>");
        const QString cuit = form.value(QStringLiteral("F1:cuil"));
        const QString password = form.value(QStringLiteral("F1:password"));
        if (!accounts.contains(cuit) || accounts.value(cuit) != password)
            return test::LoopbackHttpServer::answer(200, portalPage(QStringLiteral("login_page.html")).toUtf8());
        m_session = QByteArray::number(logins.size());
        QUrl welcome = server.baseUrl();
        welcome.setPath(QStringLiteral("/contribuyente_/bienvenida.xhtml"));
        Reply redirect = test::LoopbackHttpServer::redirect(302, welcome);
        redirect.headers.append("Set-Cookie: SESSION=" + m_session + "; Path=/; HttpOnly");
        redirect.headers.append("Set-Cookie: JSESSIONID=j" + m_session + "; Path=/contribuyente_");
        return redirect;
    }

    Reply page(const test::ReceivedRequest& request, std::deque<Reply>& script, const QString& html)
    {
        pageCookies.append(request.header("cookie"));
        if (!script.empty()) {
            Reply scripted = script.front();
            script.pop_front();
            return scripted;
        }
        const QByteArray cookie = request.header("cookie");
        const bool inSession = !m_session.isEmpty() && cookie.contains(QByteArray("SESSION=").append(m_session))
            && cookie.contains(QByteArray("PORTAL=").append(m_session));
        return test::LoopbackHttpServer::answer(
            200, (inSession ? html : portalPage(QStringLiteral("login_page.html"))).toUtf8());
    }

    QByteArray m_session;
};

} // namespace tallyra::arca_test
