/*
 * Creates, lists and deletes support tickets over HTTP through one shared `send`, which adds the
 * account's token when it can be read and sets the time, size and redirect limits. The two
 * changing calls first turn a transport failure into an error that tells whether the desk may have
 * acted, then pass the status to `assertSuccess`; a creation's body is read only after that, so an
 * error page is not taken for an answer. The listing lets transport failures through as they are.
 */
#include "onboarding/infrastructure/http_support_api.h"

#include "onboarding/infrastructure/maker_api_url.h"
#include "platform/http_client.h"
#include "shared/logging/logger.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace tallyra {

namespace {

// Statuses outside 2xx: the documented refusals have their classes and any other 4xx is a refusal
// too (nothing was done). Any other status (a 5xx, a redirect that is not followed) came from a
// server that may have acted on the call: `Unknown` tells that for a change.
template <typename Unknown>
void assertSuccess(int status, const char* operation)
{
    if (status >= 200 && status <= 299)
        return;
    // The exact codes come before the 4xx range below, which would otherwise swallow them. A 403
    // passes all three and ends as TicketSubmitRefusedError with "HTTP 403 from initTicket".
    if (status == 400)
        throw TicketSubmitValidationError();
    if (status == 404)
        throw TicketNotFoundError();
    if (status == 429)
        throw TicketSubmitRateLimitedError();
    const QString text = QStringLiteral("HTTP %1 from %2").arg(status).arg(QLatin1String(operation));
    if (status >= 400 && status <= 499)
        throw TicketSubmitRefusedError(text);
    // What is left lies below 200, from 300 to 399 or above 499, so a 302 and a 503 both end here.
    throw Unknown(text);
}

// Anything that is not a JSON object reads as an empty one.
QJsonObject decodeBody(const QByteArray& body)
{
    // Text that does not parse gives a null document, for which isObject() is false, so it needs
    // no check of its own.
    const QJsonDocument document = QJsonDocument::fromJson(body);
    return document.isObject() ? document.object() : QJsonObject();
}

QString requiredString(const QJsonObject& object, const char* key)
{
    // A missing key gives an undefined value, so one isString() test covers both cases; an empty
    // string passes.
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        throw SupportFormatError(QStringLiteral("\"%1\" missing or not a string").arg(QLatin1String(key)));
    return value.toString();
}

QDateTime isoTime(const QString& text, const char* key)
{
    // The offset in the text is kept: nothing is converted to UTC here.
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        throw SupportFormatError(QStringLiteral("\"%1\" is not an ISO 8601 time").arg(QLatin1String(key)));
    return time;
}

// The creation reply's optional fields are checked for their kind, not used.
void checkUploadFields(const QJsonObject& reply)
{
    // Absent and null both count as not given; only another kind of value is an error.
    const QJsonValue uploadUrl = reply.value(QStringLiteral("uploadUrl"));
    if (!uploadUrl.isUndefined() && !uploadUrl.isNull() && !uploadUrl.isString())
        throw SupportFormatError(QStringLiteral("\"uploadUrl\" is not a string"));
    const QJsonValue expiresAt = reply.value(QStringLiteral("expiresAt"));
    if (!expiresAt.isUndefined() && !expiresAt.isNull()) {
        if (!expiresAt.isString())
            throw SupportFormatError(QStringLiteral("\"expiresAt\" is not a string"));
        // Called for its exception alone; the parsed time is dropped.
        isoTime(expiresAt.toString(), "expiresAt");
    }
}

// The creation reply's id; SupportFormatError when the body is not the documented object.
QString createdTicketId(const QByteArray& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        throw SupportFormatError(QStringLiteral("the answer is not a JSON object"));
    const QJsonObject reply = document.object();
    // The id is handed out only if the optional fields pass too: a good "ticketId" beside an
    // "expiresAt" of "soon" still fails the whole reply.
    QString ticketId = requiredString(reply, "ticketId");
    checkUploadFields(reply);
    return ticketId;
}

} // namespace

// Keeps the token reader rather than a token, so `send` asks for the current one on each call.
HttpSupportApi::HttpSupportApi(std::shared_ptr<HttpClient> client, QUrl baseUrl, AccountTokenReader token,
                               std::chrono::milliseconds timeout)
    : m_client(std::move(client)), m_baseUrl(std::move(baseUrl)), m_token(std::move(token)), m_timeout(timeout)
{
}

// The arguments are taken by value: the coroutine is suspended while the token is read, and its
// frame must own them until the request is built.
QCoro::Task<HttpResponse> HttpSupportApi::send(QByteArray method, QUrl url, QByteArray body)
{
    // Stays empty when the reader throws, which the header step below treats like being signed
    // out.
    std::optional<QString> token;
    try {
        auto read = m_token();
        token = co_await std::move(read);
    } catch (...) {
        // Support works signed out too: the call goes without the token.
        Logger::get(QStringLiteral("tallyra.onboarding.support"))
            .info(QStringLiteral("account token not read: ") + exceptionText(std::current_exception()));
    }
    HttpRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.headers.append({QByteArrayLiteral("content-type"), QByteArrayLiteral("application/json")});
    // An empty token also counts as none, so no bare "Bearer " header goes out.
    if (token && !token->isEmpty())
        request.headers.append({QByteArrayLiteral("authorization"), "Bearer " + token->toUtf8()});
    request.body = std::move(body);
    request.timeout = m_timeout;
    request.maxBodyBytes = kMaxAnswerBytes;
    // A 3xx therefore comes back as an ordinary response, and `assertSuccess` reports it as its
    // `Unknown` error.
    request.redirects = HttpRedirects::none;
    auto exchange = m_client->send(std::move(request));
    co_return co_await std::move(exchange);
}

QCoro::Task<QString> HttpSupportApi::initTicket(InitTicketRequest request)
{
    // Optional so that it can be filled inside the try block and read after it, with the status
    // checks outside the reach of these handlers.
    std::optional<HttpResponse> response;
    try {
        auto call = send(QByteArrayLiteral("POST"), makerApiUrl(m_baseUrl, QStringLiteral("/api/support/tickets/init")),
                         request.toJson());
        response = co_await std::move(call);
    } catch (const HttpNotSentException& failure) {
        // Caught ahead of HttpTransportException, whose handler takes the request as sent; a
        // caller can tell from this error that the desk did not get it.
        throw TicketSubmitNotSentError(QStringLiteral("Network error: ") + failure.message());
    } catch (const HttpTimeoutException& failure) {
        throw TicketSubmitTimeoutError(QStringLiteral("Timed out: ") + failure.message());
    } catch (const HttpTransportException& failure) {
        // The request left: the desk may have the ticket even though no answer came.
        throw TicketSubmitNoAnswerError(QStringLiteral("Network error: ") + failure.message());
    } catch (const HttpBodyTooLargeException& failure) {
        // This path skips the status check, so it is not known here whether the desk accepted the
        // ticket.
        throw TicketSubmitUnreadableAnswerError(QStringLiteral("initTicket: ") + failure.message());
    }
    assertSuccess<TicketSubmitServerError>(response->statusCode, "initTicket");
    // A success that cannot be read may still have created the ticket.
    QString ticketId;
    // SupportFormatError alone would not say that the call had a 2xx status, so it is turned into
    // the submit error for an unreadable answer.
    try {
        ticketId = createdTicketId(response->body);
    } catch (const SupportFormatError& failure) {
        throw TicketSubmitUnreadableAnswerError(QStringLiteral("initTicket: ") + failure.message());
    }
    co_return ticketId;
}

// Fetches a single page from the start: a limit of 20 asks for "skip=0&take=20". The limit is
// passed on without a range check.
QCoro::Task<QList<MyTicketSummary>> HttpSupportApi::listMyTickets(int limit)
{
    QUrl url = makerApiUrl(m_baseUrl, QStringLiteral("/api/support/tickets/mine"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("skip"), QStringLiteral("0"));
    query.addQueryItem(QStringLiteral("take"), QString::number(limit));
    url.setQuery(query);
    auto call = send(QByteArrayLiteral("GET"), url, {});
    const HttpResponse response = co_await std::move(call);
    // A read: any failure only means the list was not refreshed.
    assertSuccess<TicketSubmitNetworkError>(response.statusCode, "listMyTickets");
    // A body that is not an object, a missing "items" and a null one all lead to an empty list,
    // not an error.
    const QJsonValue items = decodeBody(response.body).value(QStringLiteral("items"));
    QList<MyTicketSummary> tickets;
    if (items.isUndefined() || items.isNull())
        co_return tickets;
    if (!items.isArray())
        throw SupportFormatError(QStringLiteral("\"items\" is not an array"));
    // One malformed ticket throws out of the loop and fails the whole listing; a partial list is
    // not returned. The desk's order is kept.
    for (const QJsonValue& item : items.toArray())
        tickets.append(parseSummary(item));
    co_return tickets;
}

QCoro::Task<void> HttpSupportApi::deleteMyTicket(QString id)
{
    // Encoding keeps the id within one path segment: "a/b" becomes "a%2Fb", and makerApiUrl leaves
    // that escape as it is.
    const QString segment = QString::fromLatin1(QUrl::toPercentEncoding(id));
    std::optional<HttpResponse> response;
    try {
        auto call = send(QByteArrayLiteral("DELETE"),
                         makerApiUrl(m_baseUrl, QStringLiteral("/api/support/tickets/") + segment), {});
        response = co_await std::move(call);
    } catch (const HttpNotSentException& failure) {
        throw TicketDeleteNotSentError(QStringLiteral("Network error: ") + failure.message());
    } catch (const HttpTimeoutException& failure) {
        throw TicketDeleteTimeoutError(QStringLiteral("Timed out: ") + failure.message());
    } catch (const HttpTransportException& failure) {
        // The request left: the desk may have deleted the ticket even though no answer came.
        throw TicketDeleteNoAnswerError(QStringLiteral("Network error: ") + failure.message());
    } catch (const HttpBodyTooLargeException& failure) {
        throw TicketDeleteUnreadableAnswerError(QStringLiteral("deleteMyTicket: ") + failure.message());
    }
    // A 404 arrives as TicketNotFoundError, so callers can tell a ticket that is already gone from
    // a failed delete. The body of a success is not read.
    assertSuccess<TicketDeleteServerError>(response->statusCode, "deleteMyTicket");
}

MyTicketSummary HttpSupportApi::parseSummary(const QJsonValue& item)
{
    if (!item.isObject())
        throw SupportFormatError(QStringLiteral("a ticket is not a JSON object"));
    const QJsonObject object = item.toObject();
    MyTicketSummary summary;
    summary.id = requiredString(object, "id");
    summary.subject = requiredString(object, "subject");
    // The checks written out in this method throw SupportFormatError; the ArgumentError named in
    // the header comes from conversions such as these.
    summary.category = ticketCategoryFromApi(requiredString(object, "category"));
    summary.status = ticketStatusFromApi(requiredString(object, "status"));
    summary.createdAt = isoTime(requiredString(object, "createdAt"), "createdAt");
    // May be absent but not null, unlike the optional fields of the creation reply.
    const QJsonValue uploadState = object.value(QStringLiteral("uploadState"));
    if (!uploadState.isUndefined() && !uploadState.isString())
        throw SupportFormatError(QStringLiteral("\"uploadState\" is not a string"));
    // An absent state reads as an empty string, so `hasLogs` is true for the exact text "UPLOADED"
    // and false otherwise.
    summary.hasLogs = uploadState.toString() == QStringLiteral("UPLOADED");
    const QJsonValue size = object.value(QStringLiteral("logsSizeBytes"));
    if (!size.isUndefined()) {
        // JSON numbers arrive as doubles, so the round trip through qint64 finds fractions: 2048
        // comes back equal, 12.5 comes back as 12 and is refused. When the field is absent,
        // `logsSizeBytes` keeps its default.
        const double number = size.toDouble(-1);
        if (!size.isDouble() || number != double(qint64(number)))
            throw SupportFormatError(QStringLiteral("\"logsSizeBytes\" is not an integer"));
        summary.logsSizeBytes = qint64(number);
    }
    return summary;
}

} // namespace tallyra
