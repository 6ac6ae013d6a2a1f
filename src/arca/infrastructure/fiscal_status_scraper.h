#pragma once

#include "arca/domain/arca_ports.h"
#include "arca/domain/portal_hosts.h"

#include <chrono>
#include <memory>

namespace tallyra {

class Clock;
class CookieJar;
class HttpClient;
struct HttpResponse;

// Logs into the agency's web portal and reads the CCMA page and the tributos dashboard, each
// with its own cookie jar per read. An expired session in a page logs in again, at most
// kMaxRelogins times per read. Status 500 or above is NetworkError.serverError; a request
// without an answer raises the HTTP client's transport error (HttpTimeoutException once the
// read's deadline has passed), one longer than kMaxPageBytes NetworkError.answerTooLarge.
// Redirects are followed only within the portal's hosts; one elsewhere is
// ScrapingError.redirectRefused and nothing is sent there. A chain that runs past kMaxRedirects,
// or would post the password again (307/308 after the login), is ScrapingError.redirectLoop: each
// login posts the password once.
class FiscalStatusScraper final : public FiscalStatusPort {
public:
    static constexpr int kMaxRelogins = 2;
    static constexpr int kMaxRedirects = 10;
    // Far above any portal page; a bigger answer is refused while it arrives.
    static constexpr qint64 kMaxPageBytes = 4 * 1024 * 1024;
    // A portal silent this long is unreachable (the HTTP client's timeout error), not a read
    // left waiting for ever.
    static constexpr std::chrono::seconds kInactivityLimit{60};
    // The whole read (logins, redirects, both pages) ends within this, however the portal paces it.
    static constexpr std::chrono::seconds kReadDeadline{120};
    static const QString kLoginPath;
    static const QString kCcmaPath;
    static const QString kTributosPath;

    FiscalStatusScraper(std::shared_ptr<HttpClient> http, ArcaPortalHosts hosts, std::shared_ptr<const Clock> clock,
                        std::chrono::milliseconds readDeadline = kReadDeadline);

    QCoro::Task<FiscalStatus> scrape(SecretText claveFiscal, Cuit loginCuit, qint64 clientId,
                                     ArcaEnvironment environment) override;

private:
    struct Read;
    QCoro::Task<void> login(std::shared_ptr<Read> read);
    QCoro::Task<QByteArray> fetchPage(std::shared_ptr<Read> read, QUrl url);
    // Sends one request and follows redirects itself, so that the cookies of every hop are kept.
    QCoro::Task<HttpResponse> exchange(std::shared_ptr<Read> read, QByteArray method, QUrl url, QByteArray form);

    std::shared_ptr<HttpClient> m_http;
    ArcaPortalHosts m_hosts;
    std::shared_ptr<const Clock> m_clock;
    std::chrono::milliseconds m_readDeadline;
};

} // namespace tallyra
