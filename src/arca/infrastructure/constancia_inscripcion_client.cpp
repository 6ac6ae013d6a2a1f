/*
 * Looks a taxpayer up in the registry over SOAP and turns the XML reply into a PadronRecord. The
 * client writes the envelope with the ticket in it, posts it to the base URL of the chosen
 * environment, and hands the reply to the parser on a pool thread. The parser checks for an empty
 * body, broken XML and a SOAP fault before it looks for the persona element, and the helpers above
 * it each derive one field from that element. Missing optional data falls back to a default, while
 * an unusable reply raises an error.
 */
#include "arca/infrastructure/constancia_inscripcion_client.h"

#include "arca/infrastructure/agency_soap.h"
#include "arca/infrastructure/off_thread.h"
#include "arca/infrastructure/xml_tree.h"
#include "platform/memory_retention.h"
#include "platform/work_pool.h"

#include <QScopeGuard>

#include <QXmlStreamWriter>

#include <algorithm>

namespace tallyra {

namespace {

// Upper-cases so that callers can compare with one spelling; the fallback stands in only when the
// element gave no text.
QString upper(const std::optional<QString>& text, const QString& fallback)
{
    return text.value_or(fallback).toUpper();
}

// Turns a fault into the error the caller can act on: missing delegation first, then unknown CUIT,
// and for any other text a general service error that keeps the received wording. A fault without
// faultstring also ends in the general error.
[[noreturn]] void raiseFault(const XmlElement& fault, const Cuit& queried)
{
    const XmlElement* stringElement = fault.child(QStringLiteral("faultstring"));
    const QString received = stringElement ? stringElement->text.trimmed() : QString();
    const QString lowered = received.toLower();
    // Case is folded on both sides before comparing, but accents are not, hence "está" and "esta"
    // as separate entries. The shorter phrases match wherever they occur in a longer message.
    static const QStringList notDelegated{QStringLiteral("No está habilitado para operar con el Servicio"),
                                          QStringLiteral("no esta habilitado para operar con el servicio"),
                                          QStringLiteral("Ud. no posee permisos para acceder a este Servicio"),
                                          QStringLiteral("no posee permisos para acceder")};
    for (const QString& phrase : notDelegated) {
        if (lowered.contains(phrase.toLower()))
            throw DelegationError::notDelegated(padron::kService, queried);
    }
    if (lowered.contains(QLatin1String("no existe persona con ese id")))
        throw PadronError::cuitNotFound(queried);
    throw PadronError::serviceUnavailable(QStringLiteral("SOAP fault: ") + received);
}

// "apellido, nombre" from whichever parts exist, without a dangling separator.
std::optional<QString> personName(const XmlElement& element)
{
    const std::optional<QString> surname = element.childText(QStringLiteral("apellido"));
    const std::optional<QString> name = element.childText(QStringLiteral("nombre"));
    if (!surname && !name)
        return std::nullopt;
    QStringList parts;
    if (surname)
        parts << *surname;
    if (name)
        parts << *name;
    return parts.join(QStringLiteral(", ")).trimmed();
}

// A missing tipoPersona counts as FISICA. For JURIDICA, razonSocial is tried on persona and then
// in datosGenerales; if neither has it, the search goes on to the surname and name in the same two
// places. The result is an empty string when nothing is found.
QString businessName(const XmlElement& persona)
{
    const XmlElement* general = persona.child(QStringLiteral("datosGenerales"));
    if (upper(persona.childText(QStringLiteral("tipoPersona")), QStringLiteral("FISICA"))
        == QLatin1String("JURIDICA")) {
        if (const std::optional<QString> name = persona.childText(QStringLiteral("razonSocial")))
            return *name;
        if (general) {
            if (const std::optional<QString> name = general->childText(QStringLiteral("razonSocial")))
                return *name;
        }
    }
    if (const std::optional<QString> name = personName(persona))
        return *name;
    if (general) {
        if (const std::optional<QString> name = personName(*general))
            return *name;
    }
    return QString();
}

// Uses the first domicilioFiscal at any depth and joins the parts present, for example "Mitre 100,
// Rosario, CP 2000, Santa Fe". No such element gives nullopt, but an element with none of the four
// parts gives an empty string.
std::optional<QString> address(const XmlElement& persona)
{
    const QList<const XmlElement*> found = persona.findAllBelow(QStringLiteral("domicilioFiscal"));
    if (found.isEmpty())
        return std::nullopt;
    const XmlElement& domicilio = *found.first();
    QStringList parts;
    if (const auto street = domicilio.childText(QStringLiteral("direccion")))
        parts << *street;
    if (const auto town = domicilio.childText(QStringLiteral("localidad")))
        parts << *town;
    if (const auto postcode = domicilio.childText(QStringLiteral("codPostal")))
        parts << QStringLiteral("CP ") + *postcode;
    if (const auto province = domicilio.childText(QStringLiteral("descripcionProvincia")))
        parts << *province;
    return parts.join(QStringLiteral(", "));
}

// Collects the ids of the active taxes, then picks by precedence and not by document order: with
// 20 and 32 both active, the 32 test comes first and the result is ri. An entry with no estado, or
// with an id that is not a number, is passed over.
CondicionIva condicionIva(const XmlElement& persona)
{
    QList<int> active;
    for (const XmlElement* tax : persona.findAllBelow(QStringLiteral("impuesto"))) {
        if (upper(tax->childText(QStringLiteral("estado")), QString()) != QLatin1String("ACTIVO"))
            continue;
        bool ok = false;
        const int id = tax->childText(QStringLiteral("idImpuesto")).value_or(QString()).toInt(&ok);
        if (ok)
            active << id;
    }
    if (active.contains(32))
        return CondicionIva::ri;
    if (active.contains(20))
        return CondicionIva::monotributo;
    if (active.contains(4))
        return CondicionIva::exento;
    return CondicionIva::otro;
}

// Only the listed words change the outcome: a missing estadoClave and an unknown one both read as
// active.
PadronStatus status(const XmlElement& persona)
{
    const QString text = upper(persona.childText(QStringLiteral("estadoClave")), QStringLiteral("ACTIVO"));
    if (text == QLatin1String("BAJA"))
        return PadronStatus::baja;
    if (text == QLatin1String("SUSPENDIDA") || text == QLatin1String("SUSPENDIDO"))
        return PadronStatus::suspended;
    return PadronStatus::active;
}

} // namespace

PadronRecord PadronRecordParser::parse(const QString& body, const Cuit& queried)
{
    if (body.trimmed().isEmpty())
        throw PadronError::serviceUnavailable(QStringLiteral("Empty padrón response body"));
    std::optional<XmlElement> document;
    try {
        document = readXmlDocument(body);
    } catch (const XmlReadError& error) {
        // Rethrown as PadronError so that callers need not know the XML reader's own exception.
        throw PadronError::serviceUnavailable(QStringLiteral("XML parse failed: ") + error.message());
    }
    // Must come before the persona search: a fault reply would otherwise be reported as a missing
    // element and lose its reason.
    if (const XmlElement* fault = document->findFirst(QStringLiteral("Fault")))
        raiseFault(*fault, queried);
    const XmlElement* persona = document->findFirst(QStringLiteral("persona"));
    if (!persona)
        throw PadronError::serviceUnavailable(QStringLiteral("Missing <persona> element in padrón response"));
    // An unreadable id keeps the queried CUIT.
    const std::optional<Cuit> id = Cuit::tryParse(persona->childText(QStringLiteral("idPersona")));
    return PadronRecord{id.value_or(queried), businessName(*persona), condicionIva(*persona), address(*persona),
                        status(*persona)};
}

ConstanciaInscripcionClient::ConstanciaInscripcionClient(std::shared_ptr<HttpClient> http, QUrl homoBase, QUrl prodBase,
                                                         std::chrono::milliseconds deadline)
    : m_http(std::move(http))
    , m_homoBase(std::move(homoBase))
    , m_prodBase(std::move(prodBase))
    , m_deadline(deadline)
{
}

QByteArray ConstanciaInscripcionClient::envelope(const Cuit& cuit, const AuthToken& token)
{
    // The writer's frames below this one, and the vector registers, held pieces of the ticket.
    const auto clearAfter = qScopeGuard([] { clearStackBelow(); });
    // The writer's copies of the ticket (escaped, encoded, the document as it grows) are wiped as
    // they are freed.
    const FreedMemoryWiped wiped;
    // Locals are destroyed in reverse order, so the writer frees its buffers while the wiping is
    // still in force, and the stack is cleared last. Declaring these two above the guards would
    // break that.
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.writeStartDocument();
    // Prefixes are written as part of the plain names, so they must match the xmlns attributes set
    // on this element.
    writer.writeStartElement(QStringLiteral("soapenv:Envelope"));
    writer.writeAttribute(QStringLiteral("xmlns:soapenv"), QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/"));
    writer.writeAttribute(QStringLiteral("xmlns:padron"), padron::kNamespace);
    writer.writeStartElement(QStringLiteral("soapenv:Header"));
    writer.writeStartElement(QStringLiteral("padron:authRequest"));
    writer.writeTextElement(QStringLiteral("token"), token.token);
    writer.writeTextElement(QStringLiteral("sign"), token.sign);
    writer.writeTextElement(QStringLiteral("cuitRepresentada"), cuit.digits());
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeStartElement(QStringLiteral("soapenv:Body"));
    writer.writeStartElement(QStringLiteral("padron:getPersona"));
    writer.writeTextElement(QStringLiteral("idPersona"), cuit.digits());
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndElement();
    return xml;
}

// The arguments are taken by value because the coroutine still uses them after it has been
// suspended, when a caller's own objects may be gone.
QCoro::Task<PadronRecord> ConstanciaInscripcionClient::getPersona(Cuit cuit, AuthToken token,
                                                                  ArcaEnvironment environment)
{
    const QUrl url = agencyUrl(environment == ArcaEnvironment::prod ? m_prodBase : m_homoBase, padron::kPath);
    QCoro::Task<HttpResponse> posting =
        postAgencySoap(m_http, url, QByteArrayLiteral("\"\""), envelope(cuit, token), m_deadline);
    const HttpResponse response = co_await std::move(posting);
    // Read on the pool: a crafted reply costs a worker thread some milliseconds, never the window.
    auto record = std::make_shared<std::optional<PadronRecord>>();
    std::function<void()> parse = [record, cuit, status = response.statusCode, reply = response.body] {
        const QString body = QString::fromUtf8(reply);
        // SOAP 1.1 sends faults with HTTP 500, so a 5xx that looks like SOAP still goes to the
        // parser, which can name the reason. Replies below 500 go there whatever they hold. At
        // most 200 characters of the page enter the error.
        if (status >= 500 && !looksLikeSoap(body))
            throw NetworkError::serverError(
                status, QStringLiteral("Non-SOAP HTTP %1 from padrón endpoint: %2").arg(status).arg(body.left(200)));
        *record = PadronRecordParser::parse(body, cuit);
    };
    QCoro::Task<void> parsing = runOffThread(std::move(parse));
    co_await std::move(parsing);
    // The first star opens the shared pointer, the second the optional. That is valid only after
    // the await above, once the parse has stored its record.
    co_return std::move(**record);
}

} // namespace tallyra
