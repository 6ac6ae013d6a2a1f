/*
 * Trades a signed login request for an access ticket over SOAP. loginCms() wraps the CMS in an
 * envelope, posts it to the host of the chosen environment and hands the reply to a job off the
 * calling thread, where TaParser turns it into a LoginTicket or an error. Faults in the reply go
 * through SoapFaultMapper. The reply text holds the ticket's secrets, so the order in which guards
 * and buffers are declared matters.
 */
#include "arca/infrastructure/wsaa_client.h"

#include "arca/infrastructure/agency_soap.h"
#include "arca/infrastructure/off_thread.h"
#include "arca/infrastructure/xml_tree.h"
#include "platform/memory_retention.h"
#include "vault/domain/secret_key.h"
#include "vault/domain/secret_text.h"

#include <QScopeGuard>
#include <QXmlStreamWriter>

namespace tallyra {

namespace {

const QString kSoapEnvelopeNs = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");

// Whitespace alone counts as empty, so a returned text has at least one other character. Missing
// and empty elements get different messages.
QString requireElement(const XmlElement& root, const QString& name)
{
    const XmlElement* element = root.findFirst(name);
    if (!element)
        throw WsaaError::tokenParse(QStringLiteral("Missing element: <%1>").arg(name));
    const QString text = element->text.trimmed();
    if (text.isEmpty())
        throw WsaaError::tokenParse(QStringLiteral("Empty element: <%1>").arg(name));
    return text;
}

QDateTime parseWsaaTime(const QString& text)
{
    // Text with a zone keeps it, so 12:00 at −03:00 gives 15:00 UTC. A bare 12:00 gives the same,
    // because its date and clock time are reused with the new offset; converting the value instead
    // would bring in this machine's zone.
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        throw WsaaError::tokenParse(
            QStringLiteral("Cannot parse expirationTime \"%1\": not an ISO-8601 date-time").arg(text));
    // Without a zone the time is the agency's own, Argentina's (UTC−3, no daylight saving).
    if (parsed.timeSpec() == Qt::LocalTime)
        parsed = QDateTime(parsed.date(), parsed.time(), Qt::OffsetFromUTC, -3 * 3600);
    return parsed.toUTC();
}

// Used for the reply and for the ticket inside it, so malformed XML at either level becomes a
// WsaaError.
XmlElement readOrRefuse(const QString& text)
{
    try {
        return readXmlDocument(text);
    } catch (const XmlReadError& error) {
        throw WsaaError::tokenParse(QStringLiteral("XML parse failed: ") + error.message());
    }
}

} // namespace

QString SoapEnvelopeBuilder::loginCms(const QString& base64Cms)
{
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("soapenv:Envelope"));
    writer.writeAttribute(QStringLiteral("xmlns:soapenv"), kSoapEnvelopeNs);
    writer.writeAttribute(QStringLiteral("xmlns:wsaa"), wsaa::kNamespace);
    writer.writeEmptyElement(QStringLiteral("soapenv:Header"));
    writer.writeStartElement(QStringLiteral("soapenv:Body"));
    writer.writeStartElement(QStringLiteral("wsaa:loginCms"));
    writer.writeTextElement(QStringLiteral("wsaa:in0"), base64Cms);
    // These close loginCms, Body and Envelope; the empty Header needs no end of its own.
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndElement();
    return QString::fromUtf8(xml);
}

WsaaError SoapFaultMapper::map(const QString& faultCode, const QString& faultString)
{
    // The match is on the whole trimmed fault string, case included; faultCode is only passed on.
    // Bad signature, expiry and wrong format share one kind of error and differ in the text.
    const QString key = faultString.trimmed();
    const QString reported = QStringLiteral("faultCode=%1 faultString=%2").arg(faultCode, faultString);
    if (key == QLatin1String("cms_bad_sign"))
        return WsaaError::signature(reported);
    if (key == QLatin1String("cms_expired"))
        return WsaaError::signature(QStringLiteral("TRA expirada — ") + reported);
    if (key == QLatin1String("cms_incorrect_format"))
        return WsaaError::signature(QStringLiteral("Formato CMS incorrecto — ") + reported);
    if (key == QLatin1String("cms_no_authorized") || key == QLatin1String("cms_not_delegated"))
        return WsaaError::notAuthorized(faultCode, faultString);
    return WsaaError::unknownFault(faultCode, faultString);
}

LoginTicket TaParser::parse(const QString& body)
{
    if (body.trimmed().isEmpty())
        throw WsaaError::tokenParse(QStringLiteral("Empty WSAA response body"));
    const XmlElement document = readOrRefuse(body);
    // Faults are looked for first: such a reply has no token and would otherwise be reported as a
    // missing element.
    if (const XmlElement* fault = document.findFirst(QStringLiteral("Fault"))) {
        const XmlElement* code = fault->child(QStringLiteral("faultcode"));
        const XmlElement* text = fault->child(QStringLiteral("faultstring"));
        throw SoapFaultMapper::map(code ? code->text.trimmed() : QString(), text ? text->text.trimmed() : QString());
    }
    // The agency's own replies carry the ticket as escaped XML text inside loginCmsReturn.
    const XmlElement* wrapped = document.findFirst(QStringLiteral("loginCmsReturn"));
    // A reply with a token element of its own is read as it stands. Otherwise the first reading
    // has already unescaped the inner text, so a second one finds real tags in it. The trimming
    // matters because an XML declaration must be the very first thing. With neither form,
    // requireElement() reports the missing token.
    const XmlElement ticket =
        (!document.findFirst(QStringLiteral("token")) && wrapped) ? readOrRefuse(wrapped->text.trimmed()) : document;
    LoginTicket result;
    result.credentials = AuthToken(requireElement(ticket, QStringLiteral("token")),
                                   requireElement(ticket, QStringLiteral("sign")));
    const QString expiration = requireElement(ticket, QStringLiteral("expirationTime"));
    result.expirationTime = parseWsaaTime(expiration);
    return result;
}

WsaaClient::WsaaClient(std::shared_ptr<HttpClient> http, QUrl homoBase, QUrl prodBase,
                       std::chrono::milliseconds deadline)
    : m_http(std::move(http))
    , m_homoBase(std::move(homoBase))
    , m_prodBase(std::move(prodBase))
    , m_deadline(deadline)
{
}

QCoro::Task<LoginTicket> WsaaClient::loginCms(QString base64Cms, ArcaEnvironment environment)
{
    const QUrl url = agencyUrl(environment == ArcaEnvironment::prod ? m_prodBase : m_homoBase, wsaa::kPath);
    QCoro::Task<HttpResponse> posting =
        postAgencySoap(m_http, url, QByteArrayLiteral("loginCms"), SoapEnvelopeBuilder::loginCms(base64Cms).toUtf8(),
                       m_deadline);
    HttpResponse response = co_await std::move(posting);
    const int status = response.statusCode;
    // The reply holds the ticket's token and sign, which live on sealed in the database: the
    // reply's body and its text go once read, whatever the reading found.
    const auto wipeReply = qScopeGuard([&response] { wipe(response.body); });
    // Decoding and parsing run on the pool: the reply is the agency's to shape, not the window's to wait on.
    auto ticket = std::make_shared<std::optional<LoginTicket>>();
    // The job shares ownership of the result slot, so the slot outlasts whichever side finishes
    // first.
    std::function<void()> parse = [ticket, status, reply = response.body] {
        // Reading the ticket makes copies of it (its text, the XML read of it, each element's
        // text) that go back to the C library: this job overwrites what it frees.
        const FreedMemoryWiped wiped;
        // body is declared after wiped and so is destroyed before it, which means its buffer is
        // freed while wiped is still in force.
        QString body = QString::fromUtf8(reply);
        const auto wipeText = qScopeGuard([&body] { wipe(body); });
        // A SOAP reply with status 500 goes on to the parser, since SOAP 1.1 sends its faults that
        // way. A 503 with an HTML page stops here and is reported with its first 200 characters.
        if (!looksLikeSoap(body) && status >= 500)
            throw NetworkError::serverError(
                status, QStringLiteral("HTTP %1 from WSAA endpoint: %2").arg(status).arg(body.left(200)));
        try {
            *ticket = TaParser::parse(body);
        } catch (const ArcaError&) {
            throw;
        } catch (const std::exception& error) {
            // Other exceptions go on unchanged below 500; from 500 up they become a server error
            // that carries the status.
            if (status < 500)
                throw;
            throw NetworkError::serverError(
                status, QStringLiteral("Non-parseable 5xx response: ") + QString::fromUtf8(error.what()));
        }
    };
    QCoro::Task<void> parsing = runOffThread(std::move(parse));
    co_await std::move(parsing);
    // The job either fills the slot or throws, so this dereference relies on the await above
    // passing the exception on.
    co_return std::move(**ticket);
}

} // namespace tallyra
