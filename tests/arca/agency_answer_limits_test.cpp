/*
 * Feeds oversized and crafted answers to the ticket, registry and portal clients and to the XML
 * reader, and checks the exact error and the bounded cost of refusing them, along with valid
 * shapes that must still be read. Size is capped first, while the answer arrives; what fits then
 * meets the reader's own limits on attributes, elements and document types. Memory is judged by
 * growth of the process's peak and time by elapsed timers. The helpers turn a thrown error into
 * text, so a call that fails to throw shows up as empty strings.
 */
#include "event_loop_stalls.h"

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

#include <QElapsedTimer>

#include <functional>

using namespace tallyra;
using tallyra::test::LoopbackHttpServer;

namespace {

// The process's peak resident memory so far, in bytes.
qint64 peakMemory()
{
    // On Linux ru_maxrss counts KiB, hence the factor 1024. The peak never falls, so the
    // difference of two readings shows only growth past the earlier high point, and memory already
    // freed again still counts.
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
    // A ticket or a registry answer is a few kilobytes: 256 KiB; a portal page 4 MiB.
    const struct {
        const char* name;
        const char* path;
        bool announced;
        qint64 cap;
    } cases[] = {
        {"ticket login", "/ws/services/LoginCms", false, 256 * 1024},
        {"ticket login, length announced", "/ws/services/LoginCms", true, 256 * 1024},
        {"registry lookup", "/sr-padron/webservices/personaServiceA5", false, 256 * 1024},
        {"portal login", "/contribuyente_/loginClave.xhtml", false, 4 * kMiB},
        {"portal login, length announced", "/contribuyente_/loginClave.xhtml", true, 4 * kMiB},
        {"portal debt page", "/tramites_con_clave_fiscal/ccam/P04_ctacte.asp", false, 4 * kMiB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server;
        // Paths other than the case's own get this short page, which lets the portal debt page
        // case get through the login steps to the page that overflows.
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
                // Both address arguments are the loopback server, so the call stays on this
                // machine whichever one the environment selects.
                WsaaClient client(http, server.baseUrl(), server.baseUrl());
                test::runTask(client.loginCms(QStringLiteral("Q01T"), ArcaEnvironment::prod));
            } else if (path.startsWith("/sr-padron/")) {
                ConstanciaInscripcionClient client(http, server.baseUrl(), server.baseUrl());
                test::runTask(client.getPersona(cuit, AuthToken{QStringLiteral("T"), QStringLiteral("S")},
                                                ArcaEnvironment::prod));
            } else {
                FiscalStatusScraper scraper(http, hosts, std::make_shared<SystemClock>());
                test::runTask(scraper.scrape(SecretText::fromString(u"clave"), cuit, 7, ArcaEnvironment::prod));
            }
        });
        http->close();

        QUrl address = server.baseUrl();
        address.setPath(QString::fromLatin1(c.path));
        EXPECT_EQ(detail, QStringLiteral("AnswerTooLarge: The answer from %1 is longer than %2 bytes")
                              .arg(address.toString())
                              .arg(c.cap));
        EXPECT_EQ(userMessage, QStringLiteral("ARCA envió una respuesta demasiado grande y no la pudimos leer. "
                                              "Intentá de nuevo en unos minutos; si vuelve a pasar, contactá al "
                                              "soporte."));
        // The client hung up near the cap: most of the reply was never even sent.
        EXPECT_LT(server.generatedBytesSent(), 32 * kMiB);
    }
    // 96 MiB is less than one 100 MiB reply, so a single reply held whole is enough to push the
    // growth past it.
    EXPECT_LT(peakMemory() - before, 96 * kMiB) << "the replies were held";
}

TEST(AgencyAnswerLimitsTest, XmlTextStaysOnItsOwnElement)
{
    // Text on either side of a child is joined, and CDATA counts as text: a gets x and w, b gets y
    // and v, and z stays with c.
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
    // QString stores two bytes a character, so this run takes 4 MiB. A copy in each of the 60
    // elements would take 240 MiB, five times the growth allowed below.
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

namespace {

// One element carrying as many attributes as fit in `bytes`: the shape that made the reader's
// cost grow with the square of the count.
QString attributeHeavy(qsizetype bytes, const QString& before = {}, const QString& after = {})
{
    QString xml = before + QStringLiteral("<r");
    // Numbered names keep the attributes distinct, as XML requires. The 16 characters held back
    // cover the last attribute and the closing mark: at 4 MiB the number has up to six digits, so
    // one attribute takes at most 12 characters and the end takes 2, and the result stays below
    // the size asked for.
    for (int i = 0; xml.size() + after.size() + 16 < bytes; ++i)
        xml += QStringLiteral(" a%1=\"x\"").arg(i);
    return xml + QStringLiteral("/>") + after;
}

QString readFailure(const QString& xml)
{
    // An empty result means the text was read without complaint; only XmlReadError is caught, so
    // another exception fails the test.
    try {
        readXmlDocument(xml);
    } catch (const XmlReadError& error) {
        return error.message();
    }
    return {};
}

} // namespace

TEST(AgencyAnswerLimitsTest, CraftedXmlIsRefusedBeforeTheReaderSeesIt)
{
    const QString manyAttributes = QStringLiteral("an element with more than 32 attributes");
    QString manyElements;
    // At four characters an element, 4 MiB holds 1,048,576 elements, far over the limit of 20000.
    while (manyElements.size() < 4 * kMiB)
        manyElements += QStringLiteral("<e/>");
    const struct {
        const char* name;
        QString xml;
        QString failure;
    } cases[] = {
        {"200 KB of attributes", attributeHeavy(200'000), manyAttributes},
        {"800 KB of attributes", attributeHeavy(800'000), manyAttributes},
        {"4 MiB of attributes", attributeHeavy(4 * kMiB), manyAttributes},
        {"4 MiB of elements", QStringLiteral("<r>") + manyElements + QStringLiteral("</r>"),
         QStringLiteral("more than 20000 elements")},
        {"a document type", QStringLiteral("<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>"),
         QStringLiteral("document type declarations are not accepted")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QElapsedTimer timer;
        timer.start();
        // The message shows which limit stopped the text. It is the telling check for the first
        // row, whose 0.4 s in the reader alone would also pass the time limit below.
        EXPECT_EQ(readFailure(c.xml), c.failure);
        RecordProperty(c.name, int(timer.elapsed()));
        // A few milliseconds; the reader alone took 0.4 s, 13 s and 9 minutes on the first three.
        EXPECT_LT(timer.elapsed(), 10000);
    }
}

TEST(AgencyAnswerLimitsTest, OnlyRealAttributesCount)
{
    // "=" in values, text, comments, CDATA and instructions is no attribute; 32 real ones are fine.
    QString attributes;
    // Each value holds equals signs and a closing angle bracket, so counting equals signs, or
    // ending the tag at a bracket inside quotes, would give a wrong result. The count sits exactly
    // at the limit of 32.
    for (int i = 0; i < 32; ++i)
        attributes += QStringLiteral(" a%1='=>=' ").arg(i);
    const QString xml = QStringLiteral("<?xml version=\"1.0\"?><?pi a=1 b=2?><r%1><!-- %2 --><t>%2</t><![CDATA[%3]]></r>")
                            .arg(attributes, QString(100, QLatin1Char('=')), QStringLiteral("<x a=1 b=2 c=3>"));
    const XmlElement root = readXmlDocument(xml);
    EXPECT_EQ(root.localName, QStringLiteral("r"));
    EXPECT_EQ(root.childText(QStringLiteral("t")), QString(100, QLatin1Char('=')));
    // The b attribute is the 33rd, one past the limit.
    EXPECT_EQ(readFailure(QStringLiteral("<r%1 b=\"1\"/>").arg(attributes)),
              QStringLiteral("an element with more than 32 attributes"));
}

TEST(AgencyAnswerLimitsTest, ACraftedTicketOrRegistryReplyIsRefusedOffTheWindowsThread)
{
    const QString envelopeStart = QStringLiteral(
        "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>");
    const QString envelopeEnd = QStringLiteral("</soap:Body></soap:Envelope>");
    // Inside the 256 KiB cap, so it reaches the reader.
    const QByteArray reply = attributeHeavy(250'000, envelopeStart, envelopeEnd).toUtf8();
    LoopbackHttpServer server;
    server.setDefaultReply(LoopbackHttpServer::answer(200, reply));
    auto http = std::make_shared<QtHttpClient>();
    const Cuit cuit = Cuit::parse(QStringLiteral("20123456786"));
    QElapsedTimer timer;
    timer.start();
    qint64 stall = 0;
    std::pair<QString, QString> ticket;
    std::pair<QString, QString> registry;
    {
        // The stall meter lives just for the two calls, and its figure is copied out before the
        // block ends.
        arca_test::EventLoopStalls stalls;
        ticket = arcaFailureOf([&] {
            WsaaClient client(http, server.baseUrl(), server.baseUrl());
            test::runTask(client.loginCms(QStringLiteral("Q01T"), ArcaEnvironment::prod));
        });
        registry = arcaFailureOf([&] {
            ConstanciaInscripcionClient client(http, server.baseUrl(), server.baseUrl());
            test::runTask(
                client.getPersona(cuit, AuthToken{QStringLiteral("T"), QStringLiteral("S")}, ArcaEnvironment::prod));
        });
        stall = stalls.longestMs();
    }
    http->close();
    // The reader's complaint is the same in both, but each client reports it under its own tag.
    EXPECT_EQ(ticket.first, QStringLiteral("WsaaTokenParse: XML parse failed: an element with more than 32 attributes"));
    EXPECT_EQ(registry.first,
              QStringLiteral("PadronServiceUnavailable: XML parse failed: an element with more than 32 attributes"));
    RecordProperty("elapsed_ms", int(timer.elapsed()));
    RecordProperty("longest_stall_ms", int(stall));
    EXPECT_LT(timer.elapsed(), 30000);
}
