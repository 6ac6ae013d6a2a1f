#include "arca/infrastructure/fiscal_status_scraper.h"

#include "arca/domain/arca_error.h"
#include "arca/infrastructure/agency_soap.h"
#include "arca/infrastructure/cookie_jar.h"
#include "arca/infrastructure/fiscal_status_parser.h"
#include "arca/infrastructure/off_thread.h"
#include "platform/clock.h"
#include "platform/http_client.h"
#include "vault/domain/secret_key.h"

#include <QDeadlineTimer>

#include <functional>
#include <optional>

namespace tallyra {

namespace {

// Bytes a form value keeps as they are (RFC 3986 unreserved, as QByteArray::toPercentEncoding).
bool unreserved(char byte)
{
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') || byte == '-'
        || byte == '.' || byte == '_' || byte == '~';
}

// Appends `name=value`, percent-encoded, into room already reserved: the form holds the password,
// and an array that grew would leave its old copy behind.
void appendFormField(QByteArray& form, QByteArrayView name, QByteArrayView value)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    const auto encode = [&form](QByteArrayView text) {
        for (const char byte : text) {
            if (unreserved(byte)) {
                form.append(byte);
            } else {
                const auto code = static_cast<unsigned char>(byte);
                form.append('%').append(hex[code >> 4]).append(hex[code & 0xF]);
            }
        }
    };
    if (!form.isEmpty())
        form.append('&');
    encode(name);
    form.append('=');
    encode(value);
}

// The login form, in one array of its final size.
QByteArray loginForm(const QString& cuitDigits, const SecretText& password)
{
    const QByteArray cuit = cuitDigits.toUtf8();
    const QByteArrayView fields[][2] = {
        {"F1:cuil", cuit}, {"F1:password", password.utf8()}, {"F1:btnSiguiente", "Siguiente"}};
    qsizetype room = 0;
    for (const auto& field : fields)
        room += 3 * (field[0].size() + field[1].size()) + 2;
    QByteArray form;
    form.reserve(room);
    for (const auto& field : fields)
        appendFormField(form, field[0], field[1]);
    return form;
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

void checkStatus(const HttpResponse& response)
{
    if (response.statusCode >= 500)
        throw NetworkError::serverError(response.statusCode,
                                        QStringLiteral("ARCA returned HTTP %1").arg(response.statusCode));
}

using PageReader = Money (FiscalStatusParser::*)(const QString&) const;

} // namespace

const QString FiscalStatusScraper::kLoginPath = QStringLiteral("/contribuyente_/loginClave.xhtml");
const QString FiscalStatusScraper::kCcmaPath = QStringLiteral("/tramites_con_clave_fiscal/ccam/P04_ctacte.asp");
const QString FiscalStatusScraper::kTributosPath = QStringLiteral("/tributos");

struct FiscalStatusScraper::Read {
    Read(SecretText password, Cuit cuit, std::chrono::milliseconds limit)
        : claveFiscal(std::move(password))
        , loginCuit(std::move(cuit))
        , deadline(limit.count(), Qt::PreciseTimer)
        , allowed(limit)
    {
    }
    SecretText claveFiscal;
    Cuit loginCuit;
    CookieJar jar;
    int relogins = 0;
    QDeadlineTimer deadline;
    std::chrono::milliseconds allowed;
};

FiscalStatusScraper::FiscalStatusScraper(std::shared_ptr<HttpClient> http, ArcaPortalHosts hosts,
                                         std::shared_ptr<const Clock> clock, std::chrono::milliseconds readDeadline)
    : m_http(std::move(http))
    , m_hosts(std::move(hosts))
    , m_clock(std::move(clock))
    , m_readDeadline(readDeadline)
{
}

QCoro::Task<FiscalStatus> FiscalStatusScraper::scrape(SecretText claveFiscal, Cuit loginCuit, qint64 clientId,
                                                      ArcaEnvironment environment)
{
    // Everything the read needs is held here: the scraper may be dropped while it runs.
    const std::shared_ptr<HttpClient> http = m_http;
    const ArcaPortalHosts hosts = m_hosts;
    const std::shared_ptr<const Clock> clock = m_clock;
    FiscalStatusScraper self(http, hosts, clock, m_readDeadline);

    auto read = std::make_shared<Read>(std::move(claveFiscal), std::move(loginCuit), m_readDeadline);
    QCoro::Task<void> loggingIn = self.login(read);
    co_await std::move(loggingIn);

    const FiscalStatusParser parser(hosts.auth.host(), hosts.constancia.host());
    const std::pair<QUrl, PageReader> pages[] = {
        {agencyUrl(hosts.services, kCcmaPath), &FiscalStatusParser::parseCcma},
        {agencyUrl(hosts.account, kTributosPath), &FiscalStatusParser::parseTributos},
    };
    Money figures[2] = {Money(0), Money(0)};
    for (int page = 0; page < 2; ++page) {
        for (;;) {
            QCoro::Task<QByteArray> fetching = self.fetchPage(read, pages[page].first);
            const QByteArray body = co_await std::move(fetching);
            bool sessionExpired = false;
            try {
                // Read on the pool: a page is the portal's to shape, and the window never waits on it.
                auto figure = std::make_shared<std::optional<Money>>();
                std::function<void()> parse = [figure, parser, reader = pages[page].second, body] {
                    *figure = (parser.*reader)(QString::fromUtf8(body));
                };
                QCoro::Task<void> parsing = runOffThread(std::move(parse));
                co_await std::move(parsing);
                figures[page] = **figure;
            } catch (const ScrapingError& error) {
                if (!error.hasTag(QStringLiteral("ScrapingAuthFailed")))
                    throw;
                sessionExpired = true;
            }
            if (!sessionExpired)
                break;
            if (read->relogins >= kMaxRelogins)
                throw ScrapingError::authFailed(
                    QStringLiteral("Session expired and max re-login attempts exhausted. The clave fiscal may be "
                                   "incorrect or the account may be locked."));
            read->jar.clear();
            ++read->relogins;
            QCoro::Task<void> again = self.login(read);
            co_await std::move(again);
        }
    }
    co_return FiscalStatus{.id = 0,
                           .clientId = clientId,
                           .ccmaDebt = figures[0],
                           .tributosDebt = figures[1],
                           .fetchedAt = clock->nowUtc(),
                           .scrapeOk = true,
                           .environment = environment,
                           .ownerUserId = std::nullopt};
}

QCoro::Task<void> FiscalStatusScraper::login(std::shared_ptr<Read> read)
{
    // Sent as a secret body: the HTTP client wipes it, through every copy, once the exchange ends.
    QCoro::Task<HttpResponse> posting = exchange(read, QByteArrayLiteral("POST"), agencyUrl(m_hosts.auth, kLoginPath),
                                                 loginForm(read->loginCuit.digits(), read->claveFiscal));
    const HttpResponse response = co_await std::move(posting);
    // A refused password is not told here: the debt pages then show the login page.
    checkStatus(response);
}

QCoro::Task<QByteArray> FiscalStatusScraper::fetchPage(std::shared_ptr<Read> read, QUrl url)
{
    QCoro::Task<HttpResponse> getting = exchange(read, QByteArrayLiteral("GET"), url, {});
    const HttpResponse response = co_await std::move(getting);
    checkStatus(response);
    co_return response.body;
}

QCoro::Task<HttpResponse> FiscalStatusScraper::exchange(std::shared_ptr<Read> read, QByteArray method, QUrl url,
                                                        QByteArray form)
{
    // The form holds the password: it is wiped when this exchange ends, whatever the client did.
    struct FormWipe {
        QByteArray& form;
        ~FormWipe() { wipe(form); }
    } const formWipe{form};
    const std::shared_ptr<HttpClient> http = m_http;
    const auto bare = [](const QUrl& address) {
        return address.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
    };
    HttpResponse response;
    for (int hop = 0;; ++hop) {
        // A redirect is never the answer read: a chain still redirecting here is a loop.
        if (hop > kMaxRedirects)
            throw ScrapingError::redirectLoop(
                QStringLiteral("more than %1 redirects, the last to %2").arg(kMaxRedirects).arg(bare(url)));
        const qint64 remaining = read->deadline.remainingTime();
        if (remaining == 0)
            throw NetworkError::timeout(QStringLiteral("The portal read took longer than %1 ms, at %2")
                                            .arg(read->allowed.count())
                                            .arg(bare(url)));
        HttpRequest request;
        request.method = method;
        request.url = url;
        request.redirects = HttpRedirects::none;
        if (method == "POST") {
            request.headers.append(
                {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/x-www-form-urlencoded")});
            request.body = form;
            request.secretBody = true;
        }
        request.maxBodyBytes = kMaxPageBytes;
        request.inactivityTimeout = kInactivityLimit;
        // What is left of the read's one deadline: a server dripping bytes cannot stretch it.
        request.timeout = std::chrono::milliseconds(remaining < 0 ? read->allowed.count() : remaining);
        const QByteArray cookies = read->jar.cookieHeader(url);
        if (!cookies.isEmpty())
            request.headers.append({QByteArrayLiteral("Cookie"), cookies});
        // Said as the ticket login says them: a slow portal, no connection, a dropped one.
        std::optional<NetworkError> failure;
        try {
            QCoro::Task<HttpResponse> sending = http->send(std::move(request));
            response = co_await std::move(sending);
        } catch (const HttpBodyTooLargeException& error) {
            failure = NetworkError::answerTooLarge(error.message());
        } catch (const HttpTimeoutException& error) {
            failure = NetworkError::timeout(QStringLiteral("SocketException: ") + error.message());
        } catch (const HttpNotSentException& error) {
            failure = NetworkError::unreachable(QStringLiteral("SocketException: ") + error.message());
        } catch (const HttpTransportException& error) {
            failure = NetworkError::connectionLost(QStringLiteral("SocketException: ") + error.message());
        }
        if (failure)
            throw *failure;
        QList<QByteArray> setCookies;
        for (const auto& [name, value] : response.headers) {
            if (name.compare("set-cookie", Qt::CaseInsensitive) == 0)
                setCookies.append(value);
        }
        read->jar.storeCookies(url, setCookies);

        const QByteArray location = response.header("location");
        if (!isRedirect(response.statusCode) || location.isEmpty())
            break;
        const QUrl next = url.resolved(QUrl::fromEncoded(location));
        // The password and the session's cookies stay on the portal: a redirect elsewhere, or
        // from https down to http, ends the read before anything is sent.
        if (!m_hosts.serves(next))
            throw ScrapingError::redirectRefused(
                next.toString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment));
        if (response.statusCode == 307 || response.statusCode == 308) {
            // These ask for the same body again: the form holds the password, which is posted once.
            if (!form.isEmpty())
                throw ScrapingError::redirectLoop(
                    QStringLiteral("HTTP %1 asks to post the login form again, to %2").arg(response.statusCode).arg(bare(next)));
        } else {
            method = QByteArrayLiteral("GET");
            wipe(form);
        }
        url = next;
    }
    co_return response;
}

} // namespace tallyra
