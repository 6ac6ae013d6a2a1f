#pragma once

// A loopback stand-in for the agency: it checks every login's CMS with the openssl tool
// against the studio certificate, answers tickets or scripted faults, and answers registry
// lookups with a scripted record.

#include "arca_fixtures.h"
#include "openssl_cli.h"
#include "support/loopback_http_server.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace tallyra::arca_test {

inline QByteArray soapFault(const QString& code, const QString& text)
{
    return QStringLiteral("<?xml version=\"1.0\"?><soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/"
                          "envelope/\"><soapenv:Body><soapenv:Fault><faultcode>%1</faultcode><faultstring>%2"
                          "</faultstring></soapenv:Fault></soapenv:Body></soapenv:Envelope>")
        .arg(code, text)
        .toUtf8();
}

class FakeAgency {
public:
    explicit FakeAgency(QString certificatePem)
        : m_certificatePem(std::move(certificatePem))
    {
        m_certFile = m_dir.filePath(QStringLiteral("studio.pem"));
        QFile file(m_certFile);
        if (file.open(QIODevice::WriteOnly))
            file.write(m_certificatePem.toUtf8());
        server.setHandler([this](const test::ReceivedRequest& request) { return answer(request); });
    }

    test::LoopbackHttpServer server;
    int logins = 0;
    QStringList verifiedServices;
    // The next login answers this fault string instead of a ticket.
    std::optional<QString> nextLoginFault;
    // How long the tickets say they last.
    qint64 ticketSeconds = 24 * 3600;
    // Ends every ticket's token and sign ("TOKEN-<login><tag>"): a tag made up for one test finds
    // them wherever they are.
    QString ticketTag;
    test::LoopbackHttpServer::Reply registryReply = test::LoopbackHttpServer::answer(500, "not scripted");
    QList<test::ReceivedRequest> registryRequests;

private:
    test::LoopbackHttpServer::Reply answer(const test::ReceivedRequest& request)
    {
        if (request.path.endsWith("/sr-padron/webservices/personaServiceA5")) {
            registryRequests.append(request);
            return registryReply;
        }
        if (!request.path.endsWith("/ws/services/LoginCms"))
            return test::LoopbackHttpServer::answer(404, "<html>no</html>");
        static const QRegularExpression in0(QStringLiteral("<wsaa:in0>([^<]*)</wsaa:in0>"));
        const QByteArray cms =
            QByteArray::fromBase64(in0.match(QString::fromUtf8(request.body)).captured(1).toLatin1());
        const QString cmsFile = m_dir.filePath(QStringLiteral("login.cms"));
        const QString contentFile = m_dir.filePath(QStringLiteral("login.xml"));
        QFile file(cmsFile);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(cms);
            file.close();
        }
        const OpensslRun verify = runOpenssl(
            {QStringLiteral("cms"), QStringLiteral("-verify"), QStringLiteral("-inform"), QStringLiteral("DER"),
             QStringLiteral("-in"), cmsFile, QStringLiteral("-certfile"), m_certFile, QStringLiteral("-CAfile"),
             m_certFile, QStringLiteral("-purpose"), QStringLiteral("any"), QStringLiteral("-out"), contentFile});
        if (verify.exitCode != 0)
            return test::LoopbackHttpServer::answer(
                500, soapFault(QStringLiteral("ns1:cms.sign.invalid"), QStringLiteral("cms_bad_sign")));
        QFile content(contentFile);
        content.open(QIODevice::ReadOnly);
        static const QRegularExpression service(QStringLiteral("<service>([^<]*)</service>"));
        verifiedServices.append(service.match(QString::fromUtf8(content.readAll())).captured(1));
        ++logins;
        if (nextLoginFault) {
            const QString fault = *std::exchange(nextLoginFault, std::nullopt);
            return test::LoopbackHttpServer::answer(500, soapFault(QStringLiteral("ns1:coe.notAuthorized"), fault));
        }
        // The agency's own form: the ticket as escaped XML inside loginCmsReturn.
        const QDateTime expires = QDateTime::currentDateTimeUtc().addSecs(ticketSeconds).toOffsetFromUtc(-3 * 3600);
        const QString ticket =
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><loginTicketResponse version=\"1.0\"><header>"
                           "<expirationTime>%1</expirationTime></header><credentials><token>TOKEN-%2%3</token>"
                           "<sign>SIGN-%2%3</sign></credentials></loginTicketResponse>")
                .arg(expires.toString(Qt::ISODateWithMs))
                .arg(logins)
                .arg(ticketTag)
                .toHtmlEscaped();
        return test::LoopbackHttpServer::answer(
            200,
            QStringLiteral("<?xml version=\"1.0\"?><soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/"
                           "soap/envelope/\"><soapenv:Body><loginCmsResponse><loginCmsReturn>%1</loginCmsReturn>"
                           "</loginCmsResponse></soapenv:Body></soapenv:Envelope>")
                .arg(ticket)
                .toUtf8());
    }

    QString m_certificatePem;
    QTemporaryDir m_dir;
    QString m_certFile;
};

} // namespace tallyra::arca_test
