/*
 * Feeds canned SOAP, HTML and broken replies to the login client, the registry client and the
 * parsers behind them, then compares the ticket, the record or the error that comes out. Tests of
 * a client go through a loopback server or an in-memory HTTP client, while the fault mapper, the
 * envelope builder and the record parser are called directly on strings. Failures are caught and
 * copied into a small struct, so a table row can state the expected error as plain text. The last
 * test looks at secrets instead: how requests are flagged and what is left of a reply's bytes
 * after reading.
 */
#include "fake_agency.h"

#include "arca/domain/arca_error.h"
#include "arca/infrastructure/constancia_inscripcion_client.h"
#include "arca/infrastructure/wsaa_client.h"
#include "platform/qt_http_client.h"
#include "support/qt_printers.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::arca_test;
using Reply = tallyra::test::LoopbackHttpServer::Reply;
using Server = tallyra::test::LoopbackHttpServer;

namespace {

// Serves as the CUIT asked for and as the one a record falls back to when its own idPersona is
// absent or invalid. Its digits are also written out in the expected texts below, so change them
// together.
const Cuit kQueried = Cuit::parse(QStringLiteral("20123456786"));

// The body goes in as raw markup, unescaped, so a caller can pass nested elements or deliberately
// odd content. The envelope declares just the soap prefix; a body that uses another one has to
// declare it itself, as the persona helper does with ns2.
QString envelopeAround(const QString& body)
{
    return QStringLiteral("<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>%1"
                          "</soap:Body></soap:Envelope>")
        .arg(body);
}

// Copies of what an ArcaError says, taken while it is being handled, so that the tests can compare
// them after the catch block has ended.
struct Refusal {
    QString technicalDetail;
    QString userMessage;
    // The error's typeName(), such as "WsaaError"; comparing it tells error classes apart without
    // a catch clause for each.
    QString kind;
};

// Nothing returned means the call succeeded. The call's own result is dropped, so a test that
// needs it assigns it to a captured variable inside the lambda. An exception that is not an
// ArcaError passes through and fails the test.
template <typename F>
std::optional<Refusal> refusalOf(F&& call)
{
    try {
        call();
    } catch (const ArcaError& error) {
        return Refusal{error.technicalDetail(), error.userMessage(), error.typeName()};
    }
    return std::nullopt;
}

} // namespace

TEST(WsaaReplyTest, LoginRepliesGiveTheTicketOrTheirError)
{
    // 6 characters of "<html>" plus 4994 of filler make 5000, well over the 200 that the expected
    // detail quotes from the page.
    const QString html5000 = QStringLiteral("<html>") + QString(4994, QLatin1Char('x'));
    // Token and sign sit under different parents, with no envelope and no namespace, so the reader
    // has to find them by name and not by a fixed path.
    const QString ticket = QStringLiteral("<r><a><token>T</token></a><b><sign>S</sign></b>"
                                          "<expirationTime>2026-03-05T12:07:00.000-03:00</expirationTime></r>");
    // The rows also fix which finding wins. A 503 that carries a SOAP fault gives the fault's
    // error, and one with a plain page gives the server error. A 404 page is still read as XML and
    // fails there, because its html element is left open. Blank text counts as empty, both for the
    // whole body and for the token. The row with a document type would yield a token if its entity
    // were expanded, so the declaration itself must be what is refused.
    const struct {
        const char* name;
        Reply reply;
        QString expectedKind;   // empty: a ticket
        QString expectedDetail; // the detail's beginning
    } cases[] = {
        {"ticket elements at any depth", Server::answer(200, ticket.toUtf8()), {}, {}},
        {"503 with an HTML page", Server::answer(503, html5000.toUtf8()), QStringLiteral("NetworkError"),
         QStringLiteral("ServerError: status=503 detail=HTTP 503 from WSAA endpoint: ") + html5000.left(200)},
        {"503 with a SOAP fault", Server::answer(503, soapFault(QStringLiteral("c"), QStringLiteral("cms_bad_sign"))),
         QStringLiteral("WsaaError"), QStringLiteral("WsaaSignatureRejected: faultCode=c faultString=cms_bad_sign")},
        {"404 with an HTML page", Server::answer(404, "<html><body>no</body>"), QStringLiteral("WsaaError"),
         QStringLiteral("WsaaTokenParse: XML parse failed: ")},
        {"empty body", Server::answer(200, "  "), QStringLiteral("WsaaError"),
         QStringLiteral("WsaaTokenParse: Empty WSAA response body")},
        {"empty token", Server::answer(200, envelopeAround(QStringLiteral("<token> </token><sign>S</sign>")).toUtf8()),
         QStringLiteral("WsaaError"), QStringLiteral("WsaaTokenParse: Empty element: <token>")},
        {"no sign", Server::answer(200, envelopeAround(QStringLiteral("<token>T</token>")).toUtf8()),
         QStringLiteral("WsaaError"), QStringLiteral("WsaaTokenParse: Missing element: <sign>")},
        {"a word for the expiry",
         Server::answer(200,
                        envelopeAround(QStringLiteral("<token>T</token><sign>S</sign><expirationTime>mañana"
                                                      "</expirationTime>"))
                            .toUtf8()),
         QStringLiteral("WsaaError"), QStringLiteral("WsaaTokenParse: Cannot parse expirationTime \"mañana\": ")},
        {"a document type declaration",
         Server::answer(200, "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e \"TOKEN\">]><r><token>&e;</token></r>"),
         QStringLiteral("WsaaError"), QStringLiteral("WsaaTokenParse: XML parse failed: document type declarations")},
        {"fault without faultcode",
         Server::answer(500, "<Envelope><Body><Fault><faultstring>x</faultstring></Fault></Body></Envelope>"),
         QStringLiteral("WsaaError"), QStringLiteral("WsaaUnknownFault: faultCode= faultString=x")},
        {"connection closed", Server::closeConnection(), QStringLiteral("NetworkError"),
         QStringLiteral("NetworkConnectionLost: SocketException: ")},
    };
    Server server;
    // Both base URLs lead to the one server, so the prod calls of the loop and the homo call after
    // it are answered by the same replies.
    WsaaClient client(std::make_shared<QtHttpClient>(), server.baseUrl(), server.baseUrl());
    for (const auto& c : cases) {
        // The default too: the HTTP client may send a request again on a dropped connection.
        server.setDefaultReply(c.reply);
        // Declared outside the lambda because refusalOf drops the return value; it stays empty
        // when loginCms throws.
        std::optional<LoginTicket> result;
        const std::optional<Refusal> refusal =
            refusalOf([&] { result = test::runTask(client.loginCms(QStringLiteral("Q01T"), ArcaEnvironment::prod)); });
        if (c.expectedKind.isEmpty()) {
            // Has to be an ASSERT, since the next lines dereference the result; a refusal here
            // ends the whole test, later rows included.
            ASSERT_TRUE(result) << c.name;
            EXPECT_EQ(result->credentials, (AuthToken{QStringLiteral("T"), QStringLiteral("S")})) << c.name;
            // The reply says 12:07 at offset -03:00, which is 15:07 UTC.
            EXPECT_EQ(result->expirationTime, QDateTime(QDate(2026, 3, 5), QTime(15, 7), Qt::UTC)) << c.name;
            continue;
        }
        ASSERT_TRUE(refusal) << c.name;
        EXPECT_EQ(refusal->kind, c.expectedKind) << c.name;
        // Compares the beginning alone, because several rows stop where the wording of the XML
        // parser, the date reader or the socket takes over.
        EXPECT_TRUE(refusal->technicalDetail.startsWith(c.expectedDetail))
            << c.name << ": " << qPrintable(refusal->technicalDetail);
    }
    // The body is no SOAP, so the status decides the error, and the message for the user must name
    // that status, 503.
    const std::optional<Refusal> status503 = refusalOf([&] {
        server.setDefaultReply(Server::answer(503, "<html>"));
        test::runTask(client.loginCms(QStringLiteral("Q01T"), ArcaEnvironment::homo));
    });
    ASSERT_TRUE(status503);
    EXPECT_EQ(
        status503->userMessage,
        QStringLiteral("ARCA está experimentando problemas técnicos (error 503). Intentá de nuevo en unos minutos."));
    // The last request is the homo login just made. The base URL has no path of its own, so the
    // client must have added this one.
    EXPECT_EQ(server.requests().last().path, QByteArray("/ws/services/LoginCms"));
}

TEST(WsaaReplyTest, FaultStringsMapToTheirErrors)
{
    // Matching goes by the fault string, trimmed but case-sensitive: "  cms_expired " is
    // recognised and "CMS_EXPIRED" is not. The detail still quotes the string with its spaces. The
    // code takes no part in the choice, so cms_bad_sign given as the code, with another text as
    // the string, stays an unknown fault, as does a null string.
    const struct {
        QString code;
        QString string;
        QString expectedDetail;
    } cases[] = {
        {QStringLiteral("c"), QStringLiteral("  cms_expired "),
         QStringLiteral("WsaaSignatureRejected: TRA expirada — faultCode=c faultString=  cms_expired ")},
        {QStringLiteral("c"), QStringLiteral("CMS_EXPIRED"),
         QStringLiteral("WsaaUnknownFault: faultCode=c faultString=CMS_EXPIRED")},
        {QStringLiteral("c"), QStringLiteral("cms_incorrect_format"),
         QStringLiteral(
             "WsaaSignatureRejected: Formato CMS incorrecto — faultCode=c faultString=cms_incorrect_format")},
        {QStringLiteral("cms_bad_sign"), QStringLiteral("La firma no es válida"),
         QStringLiteral("WsaaUnknownFault: faultCode=cms_bad_sign faultString=La firma no es válida")},
        {QStringLiteral("c"), QStringLiteral("cms_not_delegated"),
         QStringLiteral("WsaaNotAuthorized: faultCode=c faultString=cms_not_delegated")},
        {QStringLiteral("c"), QString(), QStringLiteral("WsaaUnknownFault: faultCode=c faultString=")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SoapFaultMapper::map(c.code, c.string).technicalDetail(), c.expectedDetail) << qPrintable(c.string);
}

TEST(WsaaReplyTest, TheEnvelopeIsOneLineWithSoapenvDeclaredFirst)
{
    // The argument holds "+", "/" and "=", the base64 characters besides letters and digits; they
    // must arrive in wsaa:in0 unchanged.
    const QString envelope = SoapEnvelopeBuilder::loginCms(QStringLiteral("QUJD+/=="));
    EXPECT_FALSE(envelope.contains(QLatin1Char('\n')));
    // Checks order as well as content: the XML declaration, then the Envelope with soapenv as its
    // first namespace and wsaa after it. A builder that sorted or moved the declarations would
    // fail here.
    EXPECT_TRUE(envelope.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><soapenv:Envelope "
                                                   "xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                                                   "xmlns:wsaa=")));
    EXPECT_TRUE(envelope.contains(
        QStringLiteral("<soapenv:Header/><soapenv:Body><wsaa:loginCms><wsaa:in0>QUJD+/==</wsaa:in0></wsaa:loginCms>")));
}

TEST(PadronReplyTest, PersonaRecordsAreRead)
{
    // Differs from the queried CUIT, so the first row shows that a valid idPersona in the reply is
    // preferred, even when written with hyphens.
    const Cuit other = Cuit::parse(QStringLiteral("20111111112"));
    // The response element carries the ns2 prefix and the persona inside it none, so the parser
    // meets both kinds of name in one reply.
    auto persona = [](const QString& inner) {
        return envelopeAround(QStringLiteral("<ns2:getPersonaResponse xmlns:ns2=\"x\"><personaReturn><persona>%1"
                                             "</persona></personaReturn></ns2:getPersonaResponse>")
                                  .arg(inner));
    };
    // The condition comes from taxes whose estado is ACTIVO, in either case. With 20 and 32 both
    // active the result is ri; with 32 on BAJA and 20 active it is monotributo; 4 alone gives
    // exento, and an id that is no number gives otro. The id 20111111113 is refused because its
    // check digit should be 2, so the queried CUIT takes its place. A missing estadoClave reads as
    // active.
    const struct {
        const char* name;
        QString body;
        // Compared whole. The address separates two cases: no domicilioFiscal gives nullopt, while
        // an empty one gives an empty string. Parts that are missing leave no stray comma, as in
        // "AZUL, CP 7300".
        PadronRecord expected;
    } cases[] = {
        {"legal person with address and VAT",
         persona(QStringLiteral(
             "<idPersona>20-11111111-2</idPersona><tipoPersona>JURIDICA</tipoPersona><razonSocial>ACME SA</razonSocial>"
             "<estadoClave>ACTIVO</estadoClave><domicilioFiscal><direccion>SAN MARTIN 100</direccion><localidad>"
             "TANDIL</localidad><codPostal>7000</codPostal><descripcionProvincia>BUENOS AIRES</descripcionProvincia>"
             "</domicilioFiscal><impuesto><idImpuesto>20</idImpuesto><estado>ACTIVO</estado></impuesto><impuesto>"
             "<idImpuesto>32</idImpuesto><estado>ACTIVO</estado></impuesto>")),
         PadronRecord{other, QStringLiteral("ACME SA"), CondicionIva::ri,
                      QStringLiteral("SAN MARTIN 100, TANDIL, CP 7000, BUENOS AIRES"), PadronStatus::active}},
        {"natural person, suspended, invalid id",
         persona(QStringLiteral("<idPersona>20111111113</idPersona><apellido>PÉREZ</apellido><nombre>ANA</nombre>"
                                "<estadoClave>suspendido</estadoClave><datosRegimenGeneral><impuesto><idImpuesto>32"
                                "</idImpuesto><estado>BAJA</estado></impuesto><impuesto><idImpuesto>20</idImpuesto>"
                                "<estado>activo</estado></impuesto></datosRegimenGeneral>")),
         PadronRecord{kQueried, QStringLiteral("PÉREZ, ANA"), CondicionIva::monotributo, std::nullopt,
                      PadronStatus::suspended}},
        {"legal person without name falls back to datosGenerales names",
         persona(QStringLiteral("<tipoPersona>JURIDICA</tipoPersona><razonSocial></razonSocial><estadoClave>BAJA"
                                "</estadoClave><datosGenerales><apellido>GOMEZ</apellido></datosGenerales><impuesto>"
                                "<idImpuesto>abc</idImpuesto><estado>ACTIVO</estado></impuesto>")),
         PadronRecord{kQueried, QStringLiteral("GOMEZ"), CondicionIva::otro, std::nullopt, PadronStatus::baja}},
        {"only a first name, only a town",
         persona(QStringLiteral("<nombre>LUIS</nombre><domicilioFiscal><localidad>AZUL</localidad><codPostal>7300"
                                "</codPostal></domicilioFiscal><impuesto><idImpuesto>4</idImpuesto><estado>ACTIVO"
                                "</estado></impuesto>")),
         PadronRecord{kQueried, QStringLiteral("LUIS"), CondicionIva::exento, QStringLiteral("AZUL, CP 7300"),
                      PadronStatus::active}},
        {"no names at all", persona(QStringLiteral("<tipoPersona>JURIDICA</tipoPersona><domicilioFiscal/>")),
         PadronRecord{kQueried, QString(), CondicionIva::otro, QString(), PadronStatus::active}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PadronRecordParser::parse(c.body, kQueried), c.expected) << c.name;
}

TEST(PadronReplyTest, FaultsAndUnreadableRepliesGiveTheirErrors)
{
    // Both user texts are compared in full; this one includes the queried number, while the one
    // below is shared by the unavailable rows whatever their technical cause.
    const QString notFound = QStringLiteral("El CUIT 20123456786 no figura en el padrón de ARCA. Verificá el número "
                                            "ingresado.");
    const QString unavailable = QStringLiteral("El servicio de padrón de ARCA no está disponible en este momento. "
                                               "Intentá de nuevo más tarde.");
    // A fault is looked for before the persona, so a reply with both is an error, and " Otro " is
    // trimmed in its detail. Permission faults are recognised in capitals and without accents too.
    // The closed HTML page is well-formed and fails later than the unclosed one, for want of a
    // persona. The row with a document type has a readable persona after it, which must not be
    // reached.
    const struct {
        const char* name;
        QString body;
        QString kind;
        QString detail;
        // Empty means that the row does not check the user message.
        QString userMessage;
    } cases[] = {
        {"not delegated",
         QString::fromUtf8(soapFault(QStringLiteral("c"),
                                     QStringLiteral("Error: Ud. no posee permisos "
                                                    "para acceder a este Servicio."))),
         QStringLiteral("DelegationError"),
         QStringLiteral("NotDelegated: service=ws_sr_constancia_inscripcion cuit=20123456786"),
         QStringLiteral(
             "El cliente no delegó el servicio al estudio. Generá el instructivo de delegación y enviáselo.")},
        {"not enabled, without accents",
         QString::fromUtf8(
             soapFault(QStringLiteral("c"), QStringLiteral("NO ESTA HABILITADO PARA OPERAR CON EL SERVICIO"))),
         QStringLiteral("DelegationError"),
         QStringLiteral("NotDelegated: "),
         {}},
        {"unknown person",
         QString::fromUtf8(soapFault(QStringLiteral("c"), QStringLiteral("No existe persona con ese Id"))),
         QStringLiteral("PadronError"), QStringLiteral("CuitNotFound: cuit=20123456786"), notFound},
        {"fault and persona together",
         envelopeAround(QStringLiteral("<persona><razonSocial>X</razonSocial></persona><Fault><faultstring> Otro "
                                       "</faultstring></Fault>")),
         QStringLiteral("PadronError"), QStringLiteral("PadronServiceUnavailable: SOAP fault: Otro"), unavailable},
        {"empty", QStringLiteral(" \n"), QStringLiteral("PadronError"),
         QStringLiteral("PadronServiceUnavailable: Empty padrón response body"), unavailable},
        {"not XML", QStringLiteral("<html><body>404"), QStringLiteral("PadronError"),
         QStringLiteral("PadronServiceUnavailable: XML parse failed: "), unavailable},
        {"no persona", QStringLiteral("<html><body>404</body></html>"), QStringLiteral("PadronError"),
         QStringLiteral("PadronServiceUnavailable: Missing <persona> element in padrón response"), unavailable},
        {"a document type declaration",
         QStringLiteral("<!DOCTYPE p SYSTEM \"file:///etc/passwd\"><persona><razonSocial>X</razonSocial></persona>"),
         QStringLiteral("PadronError"), QStringLiteral("PadronServiceUnavailable: XML parse failed: document type"),
         unavailable},
    };
    for (const auto& c : cases) {
        // The parsed record is of no interest here; returning one at all leaves the refusal empty
        // and fails the ASSERT below.
        const std::optional<Refusal> refusal = refusalOf([&] { PadronRecordParser::parse(c.body, kQueried); });
        ASSERT_TRUE(refusal) << c.name;
        EXPECT_EQ(refusal->kind, c.kind) << c.name;
        EXPECT_TRUE(refusal->technicalDetail.startsWith(c.detail))
            << c.name << ": " << qPrintable(refusal->technicalDetail);
        if (!c.userMessage.isEmpty()) {
            EXPECT_EQ(refusal->userMessage, c.userMessage) << c.name;
        }
    }
}

TEST(PadronReplyTest, TheRegistryCallSendsTheTicketAndReadsStatusCodes)
{
    Server server;
    ConstanciaInscripcionClient client(std::make_shared<QtHttpClient>(), server.baseUrl(), server.baseUrl());
    // The token contains the characters that XML reserves, so the request is well-formed only if
    // the client escapes them.
    const AuthToken token{QStringLiteral("TOK<&>"), QStringLiteral("SIG")};
    // Replies are handed out in this order, one for each getPersona call below; adding or moving a
    // call shifts which reply the later ones get.
    server.script(
        {Server::answer(200,
                        envelopeAround(QStringLiteral("<persona><razonSocial>X SA</razonSocial>"
                                                      "<tipoPersona>JURIDICA</tipoPersona></persona>"))
                            .toUtf8()),
         Server::answer(503, QByteArray(300, 'h')),
         Server::answer(500, soapFault(QStringLiteral("c"), QStringLiteral("no existe persona con ese id")))});
    const PadronRecord record = test::runTask(client.getPersona(kQueried, token, ArcaEnvironment::homo));
    EXPECT_EQ(record.razonSocial, QStringLiteral("X SA"));
    const test::ReceivedRequest& request = server.requests().first();
    EXPECT_EQ(request.path, QByteArray("/sr-padron/webservices/personaServiceA5"));
    // The header's value is two quote characters, which is how SOAP 1.1 writes an empty action; it
    // is not a missing header.
    EXPECT_EQ(request.header("soapaction"), QByteArray("\"\""));
    const QString body = QString::fromUtf8(request.body);
    EXPECT_FALSE(body.contains(QLatin1Char('\n')));
    // "TOK<&>" must appear as "TOK&lt;&amp;&gt;". An ampersand escaped after the brackets would
    // give "&amp;lt;" and fail.
    EXPECT_TRUE(body.contains(QStringLiteral("<padron:authRequest><token>TOK&lt;&amp;&gt;</token><sign>SIG</sign>"
                                             "<cuitRepresentada>20123456786</cuitRepresentada></padron:authRequest>")))
        << qPrintable(body);
    EXPECT_TRUE(
        body.contains(QStringLiteral("<padron:getPersona><idPersona>20123456786</idPersona></padron:getPersona>")));

    // Takes the second scripted reply, 300 bytes that are no SOAP. The comparison is for equality,
    // so the detail must stop at exactly 200 of them.
    const std::optional<Refusal> html =
        refusalOf([&] { test::runTask(client.getPersona(kQueried, token, ArcaEnvironment::homo)); });
    ASSERT_TRUE(html);
    EXPECT_EQ(html->technicalDetail,
              QStringLiteral("ServerError: status=503 detail=Non-SOAP HTTP 503 from padrón endpoint: ")
                  + QString(200, QLatin1Char('h')));
    // Takes the third reply. The fault is read despite status 500, and its text is in lower case
    // here, so recognising an unknown person cannot depend on capitals.
    const std::optional<Refusal> fault =
        refusalOf([&] { test::runTask(client.getPersona(kQueried, token, ArcaEnvironment::homo)); });
    ASSERT_TRUE(fault);
    EXPECT_TRUE(fault->technicalDetail.startsWith(QStringLiteral("CuitNotFound: ")));
}

namespace {

// Answers every request with one reply whose body shares its buffer with `held`, and keeps whether
// each request said it carried a secret.
class HeldReplyClient final : public HttpClient {
public:
    // QByteArray shares its buffer until someone writes through a detaching call. A wipe therefore
    // shows up here only if it overwrites the shared bytes in place; clearing or replacing the
    // response's body would leave these intact.
    QByteArray held;
    int status = 200;
    // Gains one entry for each send, so comparing it with a list of one true checks both the flag
    // and that a single request went out.
    QList<bool> secret;

    // Answers without looking at the URL or touching the network; the assignment to the body is
    // what shares the buffer.
    QCoro::Task<HttpResponse> send(HttpRequest request) override
    {
        secret.append(request.secretBody);
        HttpResponse response;
        response.statusCode = status;
        response.body = held;
        co_return response;
    }
    void close() override {}
};

} // namespace

// The login's request (a signed login) and the registry's (the ticket's token and sign) go as
// secrets, which the HTTP client wipes; the login's reply, which holds the ticket, is wiped once
// read, whatever the reading found.
TEST(AgencySecretsTest, TheLoginAndTheTicketsUsesAreSentAsSecretsAndTheTicketsReplyIsWiped)
{
    const QString ticket = QStringLiteral("<r><token>TOKEN-SECRETO</token><sign>FIRMA-SECRETA</sign>"
                                          "<expirationTime>2026-03-05T12:07:00.000-03:00</expirationTime></r>");
    // The third row puts a complete ticket inside a page that is refused for its status, so the
    // secrets have to be wiped on the path that throws as well.
    const struct {
        const char* name;
        int status;
        QString reply;
        bool refused;
    } cases[] = {
        {"a ticket", 200, ticket, false},
        {"a fault", 500, QString::fromUtf8(soapFault(QStringLiteral("ns1:coe.notAuthorized"), QStringLiteral("cms_bad_sign"))), true},
        {"a page that is no reply", 503, QStringLiteral("<html>") + ticket, true},
    };
    // A placeholder that is not contacted, since the client used here ignores the address.
    const QUrl base(QStringLiteral("http://127.0.0.1:9"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto http = std::make_shared<HeldReplyClient>();
        const QByteArray reply = c.reply.toUtf8();
        // This constructor copies the bytes, which gives held a buffer of its own; wiping it
        // cannot reach the reply kept for comparison.
        http->held = QByteArray(reply.constData(), reply.size());
        http->status = c.status;
        WsaaClient wsaa(http, base, base);
        bool refused = false;
        try {
            // The token must be intact in the ticket although the body it came from is zeroed, so
            // the reading has to take its own copy before the wipe.
            const LoginTicket read = test::runTask(wsaa.loginCms(QStringLiteral("Q01TLWZpcm1hZG8="), ArcaEnvironment::homo));
            EXPECT_EQ(read.credentials.token, QStringLiteral("TOKEN-SECRETO"));
        } catch (const ArcaError&) {
            refused = true;
        }
        EXPECT_EQ(refused, c.refused);
        EXPECT_EQ(http->secret, QList<bool>{true});
        // The length must be unchanged and each byte zero: a body cut short would fail just like
        // one left readable.
        EXPECT_EQ(http->held, QByteArray(reply.size(), '\0')) << "the reply's body was left as it came";
    }

    auto http = std::make_shared<HeldReplyClient>();
    // A 503 with no body ends the registry call in a NetworkError. That is enough, because the
    // flag was recorded when the request was sent, before the status was judged.
    http->status = 503;
    ConstanciaInscripcionClient registry(http, base, base);
    EXPECT_THROW(test::runTask(registry.getPersona(kQueried, AuthToken{QStringLiteral("T"), QStringLiteral("S")},
                                                   ArcaEnvironment::homo)),
                 NetworkError);
    EXPECT_EQ(http->secret, QList<bool>{true});
}
