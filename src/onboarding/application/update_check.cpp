/*
 * Turns one HTTP exchange into a release to offer or nothing. The answer passes a chain of filters
 * (transport, status, decoding, version), and the first that fails ends the call with an empty
 * result. No result is kept between calls, so each ask starts again from the stored base and
 * running version.
 */
#include "onboarding/application/update_check.h"

#include "platform/http_client.h"
#include "shared/logging/logger.h"

#include <QUrlQuery>

namespace tallyra {

namespace {

const Logger& log()
{
    static const Logger logger = Logger::get(QStringLiteral("tallyra.updater.check"));
    return logger;
}

} // namespace

UpdateCheck::UpdateCheck(std::shared_ptr<HttpClient> http, QUrl feedBase, QString runningVersion,
                         std::chrono::milliseconds deadline)
    : m_http(std::move(http))
    , m_feedBase(std::move(feedBase))
    , m_runningVersion(std::move(runningVersion))
    , m_deadline(deadline)
{
}

QCoro::Task<std::optional<UpdateInfo>> UpdateCheck::latest()
{
    QUrl url = m_feedBase;
    // Appends to the base's own path: "/feed" becomes "/feed/api/updates/latest", and a trailing
    // slash in the base would be doubled.
    url.setPath(url.path() + QStringLiteral("/api/updates/latest"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("product"), QString::fromLatin1(productSlug));
    query.addQueryItem(QStringLiteral("platform"), QStringLiteral("windows"));
    // QUrlQuery leaves a plus sign as it is, and many servers read that as a space. Encoding first
    // turns "1.2.0+5" into "1.2.0%2B5".
    query.addQueryItem(QStringLiteral("version"), QString::fromUtf8(QUrl::toPercentEncoding(m_runningVersion)));
    url.setQuery(query);

    HttpRequest request;
    request.url = url;
    request.timeout = m_deadline;
    request.redirects = HttpRedirects::none;
    // A descriptor with its release notes is a few kilobytes.
    request.maxBodyBytes = 1024 * 1024;
    HttpResponse response;
    try {
        auto sending = m_http->send(std::move(request));
        response = co_await std::move(sending);
    } catch (const HttpTransportException& failure) {
        log().info(QStringLiteral("update feed not reachable: ") + failure.toString());
        co_return std::nullopt;
    } catch (const HttpBodyTooLargeException& failure) {
        log().warning(QStringLiteral("update feed answered too much; ignored: ") + failure.toString());
        co_return std::nullopt;
    }
    // Having no release is an ordinary answer, so it leaves no log line, unlike the other
    // statuses.
    if (response.statusCode == 204 || response.statusCode == 404)
        co_return std::nullopt;
    if (response.statusCode != 200) {
        log().warning(QStringLiteral("update feed answered HTTP %1").arg(response.statusCode));
        co_return std::nullopt;
    }
    std::optional<UpdateInfo> info = UpdateInfo::fromJson(response.body);
    if (!info) {
        log().warning(QStringLiteral("update feed answered a descriptor that does not decode; ignored"));
        co_return std::nullopt;
    }
    // Compared here whatever the feed did with the version it was sent.
    if (!isVersionAbove(info->version, m_runningVersion))
        co_return std::nullopt;
    co_return info;
}

} // namespace tallyra
