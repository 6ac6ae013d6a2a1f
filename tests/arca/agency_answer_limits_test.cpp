#include "arca/domain/arca_error.h"
#include "arca/infrastructure/constancia_inscripcion_client.h"
#include "arca/infrastructure/fiscal_status_scraper.h"
#include "arca/infrastructure/wsaa_client.h"
#include "arca/infrastructure/xml_tree.h"
#include "platform/clock.h"
#include "platform/qt_http_client.h"
#include "support/loopback_http_server.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <functional>

using namespace tallyra;
using tallyra::test::LoopbackHttpServer;

namespace {

// The process's peak resident memory so far, in bytes.
qint64 peakMemory()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<qint64>(usage.ru_maxrss) * 1024;
}

constexpr qint64 kMiB = 1024 * 1024;

// The technical detail and user message of the ArcaError a call raised; empty when none.
std::pair<QString, QString> arcaFailureOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const ArcaError& error) {
        return {error.technicalDetail(), error.userMessage()};
    }
    return {};
}

} // namespace

TEST(AgencyAnswerLimitsTest, AHundredMegabyteReplyIsRefusedAtTheCapWithoutBeingHeld)
{
    const qint64 before = peakMemory();
    const QByteArray soapStart = "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
                                 "<loginCmsReturn>";
    const Cuit cuit = Cuit::parse(QStringLiteral("20123456786"));
    const struct {
        const char* name;
        const char* path;
        bool announced;
    } cases[] = {
        {"ticket login", "/ws/services/LoginCms", false},
        {"ticket login, length announced", "/ws/services/LoginCms", true},
        {"registry lookup", "/sr-padron/webservices/personaServiceA5", false},
        {"portal login", "/contribuyente_/loginClave.xhtml", false},
        {"portal login, length announced", "/contribuyente_/loginClave.xhtml", true},
        {"portal debt page", "/tramites_con_clave_fiscal/ccam/P04_ctacte.asp", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server;
        server.setDefaultReply(LoopbackHttpServer::answer(200, "<html>Bienvenido</html>"));
        server.route(c.path, LoopbackHttpServer::generated(200, 100 * kMiB, c.announced, soapStart));
        auto http = std::make_shared<QtHttpClient>();
        ArcaPortalHosts hosts;
        hosts.auth = server.baseUrl();
        hosts.services = server.baseUrl();
        hosts.account = server.baseUrl();
        const auto [detail, userMessage] = arcaFailureOf([&] {
            const QByteArray path(c.path);
            if (path.startsWith("/ws/")) {
                WsaaClient client(http, server.baseUrl(), server.baseUrl());
                test::runTask(client.loginCms(QStringLiteral("Q01T"), ArcaEnvironment::prod));
            } else if (path.startsWith("/sr-padron/")) {
                ConstanciaInscripcionClient client(http, server.baseUrl(), server.baseUrl());
                test::runTask(client.getPersona(cuit, AuthToken{QStringLiteral("T"), QStringLiteral("S")},
                                                ArcaEnvironment::prod));
            } else {
                FiscalStatusScraper scraper(http, hosts, std::make_shared<SystemClock>());
                test::runTask(scraper.scrape(QStringLiteral("clave"), cuit, 7, ArcaEnvironment::prod));
            }
        });
        http->close();

        QUrl address = server.baseUrl();
        address.setPath(QString::fromLatin1(c.path));
        EXPECT_EQ(detail, QStringLiteral("AnswerTooLarge: The answer from %1 is longer than 4194304 bytes")
                              .arg(address.toString()));
        EXPECT_EQ(userMessage, QStringLiteral("ARCA envió una respuesta demasiado grande y no la pudimos leer. "
                                              "Intentá de nuevo en unos minutos; si vuelve a pasar, contactá al "
                                              "soporte."));
        // The client hung up near the cap: most of the reply was never even sent.
        EXPECT_LT(server.generatedBytesSent(), 32 * kMiB);
    }
    EXPECT_LT(peakMemory() - before, 96 * kMiB) << "the replies were held";
}

TEST(AgencyAnswerLimitsTest, XmlTextStaysOnItsOwnElement)
{
    const XmlElement root = readXmlDocument(
        QStringLiteral("<a>x<b>y<c>z</c>v</b><![CDATA[w]]></a>"));
    EXPECT_EQ(root.text, QStringLiteral("xw"));
    ASSERT_EQ(root.children.size(), 1);
    EXPECT_EQ(root.children.at(0).text, QStringLiteral("yv"));
    EXPECT_EQ(root.children.at(0).children.at(0).text, QStringLiteral("z"));
    EXPECT_EQ(root.childText(QStringLiteral("b")), QStringLiteral("yv"));

    // Two megabytes of text under sixty elements is held once, not once per ancestor.
    const qint64 before = peakMemory();
    QString deep;
    for (int level = 0; level < 60; ++level)
        deep += QStringLiteral("<e%1>").arg(level);
    deep += QString(2 * kMiB, QLatin1Char('t'));
    for (int level = 59; level >= 0; --level)
        deep += QStringLiteral("</e%1>").arg(level);
    const XmlElement tree = readXmlDocument(deep);
    const XmlElement* innermost = tree.findFirst(QStringLiteral("e59"));
    ASSERT_TRUE(innermost);
    EXPECT_EQ(innermost->text.size(), 2 * kMiB);
    EXPECT_TRUE(tree.text.isEmpty());
    EXPECT_TRUE(tree.findFirst(QStringLiteral("e58"))->text.isEmpty());
    EXPECT_LT(peakMemory() - before, 48 * kMiB);
}
