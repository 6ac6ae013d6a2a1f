/*
 * Implements the template catalogue calls of the client: listing, finding, creating and deleting
 * under <base>/<version>/<wabaId>/message_templates. They all pass through templatesCall, which
 * returns the raw body of a 2xx answer or throws, and the calling method then reads that body.
 * Reading is lenient: a success without a usable JSON object gives an empty list, or for a
 * creation the default status.
 */
#include "whatsapp/infrastructure/whatsapp_cloud_api_client.h"

#include "platform/clock.h"
#include "platform/http_client.h"
#include "whatsapp/domain/endpoint_safety.h"
#include "whatsapp/infrastructure/meta_answer.h"
#include "whatsapp/infrastructure/meta_template_mapper.h"

#include <QByteArrayList>

namespace tallyra {

namespace {

// The provider answers with the fields asked for, so a field that the mapper is to read must be
// named here as well.
const QString kTemplateFields = QStringLiteral("name,status,category,components,language,rejected_reason");

// A success answer that is not a JSON object reads as an empty one.
nlohmann::json requireJsonObject(const QByteArray& body)
{
    std::optional<nlohmann::json> parsed = parseJsonBody(body);
    // Valid JSON of another kind, such as an array or a number, also ends up as the empty object,
    // so callers can use find() without checking the kind first.
    if (parsed && parsed->is_object())
        return std::move(*parsed);
    return nlohmann::json::object();
}

// A missing "data", or one that is not an array, gives an empty list and no error. Entries that
// are not objects are skipped, so two objects with a number between them give two templates, both
// stamped with the same now.
QList<MessageTemplate> templatesOf(const QByteArray& body, const QDateTime& now)
{
    const nlohmann::json answer = requireJsonObject(body);
    QList<MessageTemplate> templates;
    const auto data = answer.find("data");
    if (data == answer.end() || !data->is_array())
        return templates;
    for (const nlohmann::json& element : *data) {
        if (element.is_object())
            templates.append(MetaTemplateMapper::metaJsonToDomain(element, now));
    }
    return templates;
}

} // namespace

// An empty query leaves the URL without one, and an empty body leaves out the Content-Type header,
// as for GET and DELETE. Members are read before the co_await only.
QCoro::Task<QByteArray> WhatsAppCloudApiClient::templatesCall(QByteArray method, QString accessToken, QString wabaId,
                                                             QList<std::pair<QString, QString>> query,
                                                             QByteArray body)
{
    // Copies: the frame must not depend on `this` after the first suspension.
    const std::shared_ptr<HttpClient> http = m_http;
    const QUrl base = m_baseUrl;
    HttpRequest request;
    request.method = std::move(method);
    QUrl url = urlWithSegments(base, {m_apiVersion, wabaId, QStringLiteral("message_templates")});
    if (!query.isEmpty()) {
        QByteArrayList items;
        // Key and value are encoded apart and joined afterwards, so a separator inside a value
        // cannot split the query: the name "a&b" becomes name=a%26b.
        for (const auto& [key, value] : query)
            items.append(QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value));
        // The encoded text is plain ASCII, so Latin-1 loses nothing, and StrictMode takes it as
        // already encoded.
        url.setQuery(QString::fromLatin1(items.join('&')), QUrl::StrictMode);
    }
    request.url = url;
    request.headers = {bearerHeader(accessToken)};
    if (!body.isEmpty()) {
        request.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
        request.body = std::move(body);
    }
    request.timeout = m_timeout;

    auto call = sendToMeta(http, base, std::move(request));
    const HttpResponse response = co_await std::move(call);
    if (response.statusCode >= 200 && response.statusCode <= 299)
        co_return response.body;
    throwMetaError(response.statusCode, response.body, MetaErrorRules::templateCatalogue);
}

QCoro::Task<QList<MessageTemplate>> WhatsAppCloudApiClient::listTemplates(QString accessToken, QString wabaId)
{
    // The clock is read after the co_await, when this client may be gone, so the frame holds its
    // own reference.
    const std::shared_ptr<const Clock> clock = m_clock;
    // One page of at most 100 templates is requested and read.
    QList<std::pair<QString, QString>> query{{QStringLiteral("limit"), QStringLiteral("100")},
                                             {QStringLiteral("fields"), kTemplateFields}};
    auto call = templatesCall(QByteArrayLiteral("GET"), std::move(accessToken), std::move(wabaId), std::move(query), {});
    const QByteArray body = co_await std::move(call);
    // Taken once the answer is in, so the stamp is the time of receipt and not of the request.
    co_return templatesOf(body, clock->nowUtc());
}

// The name alone does not pick a language, so one name can give several templates.
QCoro::Task<QList<MessageTemplate>> WhatsAppCloudApiClient::listTemplatesByName(QString accessToken, QString name,
                                                                                QString wabaId)
{
    const std::shared_ptr<const Clock> clock = m_clock;
    QList<std::pair<QString, QString>> query{{QStringLiteral("name"), std::move(name)},
                                             {QStringLiteral("fields"), kTemplateFields}};
    auto call = templatesCall(QByteArrayLiteral("GET"), std::move(accessToken), std::move(wabaId), std::move(query), {});
    const QByteArray body = co_await std::move(call);
    co_return templatesOf(body, clock->nowUtc());
}

QCoro::Task<std::optional<MessageTemplate>> WhatsAppCloudApiClient::getTemplateByName(QString accessToken, QString name,
                                                                                      QString wabaId)
{
    auto call = listTemplatesByName(std::move(accessToken), std::move(name), std::move(wabaId));
    const QList<MessageTemplate> found = co_await std::move(call);
    // The first match in the provider's order wins; a caller that needs a certain language has to
    // choose from listTemplatesByName.
    if (found.isEmpty())
        co_return std::nullopt;
    co_return found.front();
}

// Returns the given template with the provider's id and status laid over it; its other content is
// not read back from the answer.
QCoro::Task<MessageTemplate> WhatsAppCloudApiClient::createTemplate(QString accessToken,
                                                                    MessageTemplate messageTemplate, QString wabaId)
{
    const std::shared_ptr<const Clock> clock = m_clock;
    QByteArray body = QByteArray::fromStdString(MetaTemplateMapper::domainToMetaCreateBody(messageTemplate).dump());
    auto call = templatesCall(QByteArrayLiteral("POST"), std::move(accessToken), std::move(wabaId), {}, std::move(body));
    const QByteArray answerBody = co_await std::move(call);
    const nlohmann::json answer = requireJsonObject(answerBody);

    // A field counts only when it is a string: an "id" sent as the number 7 is treated as absent.
    const auto textAt = [&answer](const char* key) -> std::optional<QString> {
        const auto found = answer.find(key);
        if (found == answer.end() || !found->is_string())
            return std::nullopt;
        return QString::fromStdString(found->get<std::string>());
    };
    // A success that names no status is taken as PENDING, so {"id":"7"} gives metaId 7 and
    // whatever status the mapper makes of PENDING.
    const TemplateStatus status = MetaTemplateMapper::statusFromMeta(
        textAt("status").value_or(QStringLiteral("PENDING")), textAt("rejected_reason").value_or(QString()));
    MessageTemplate::Changes changes;
    changes.metaId = textAt("id");
    changes.status = status;
    // The reason is either replaced or expressly cleared, so a template created again after a
    // rejection does not keep the old text.
    if (status.isRejected())
        changes.rejectionReason = status.reason();
    else
        changes.clearRejectionReason = true;
    changes.updatedAt = clock->nowUtc();
    co_return messageTemplate.copyWith(changes);
}

// Only the name is sent, so the request is not limited to one language of the template.
QCoro::Task<void> WhatsAppCloudApiClient::deleteTemplate(QString accessToken, QString name, QString wabaId)
{
    QList<std::pair<QString, QString>> query{{QStringLiteral("name"), std::move(name)}};
    auto call =
        templatesCall(QByteArrayLiteral("DELETE"), std::move(accessToken), std::move(wabaId), std::move(query), {});
    // The answer's body is dropped; a failure still reaches the caller as the exception from
    // templatesCall.
    co_await std::move(call);
}

} // namespace tallyra
