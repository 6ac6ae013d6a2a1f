#include "onboarding/infrastructure/download_service.h"

#include "onboarding/domain/update_errors.h"
#include "platform/http_client.h"
#include "platform/private_files.h"
#include "shared/logging/logger.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <unistd.h>

namespace tallyra {

namespace {

const Logger& log()
{
    static const Logger logger = Logger::get(QStringLiteral("tallyra.updater.download"));
    return logger;
}

// The open installer file of one attempt; closed when the attempt ends, also by a failure.
struct TargetFile {
    int fd = -1;
    ~TargetFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

void writeAll(int fd, QByteArrayView chunk)
{
    const char* data = chunk.data();
    qsizetype left = chunk.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw UpdateException(QStringLiteral("Could not write the installer: ") + QString::fromLocal8Bit(std::strerror(errno)));
        }
        data += written;
        left -= written;
    }
}

// A 206 must continue where the file ends; "bytes 1000-4999/5000" for a file of 1000 bytes.
bool rangeStartsAt(const QByteArray& contentRange, qint64 offset)
{
    if (contentRange.isEmpty())
        return true;
    const QByteArray prefix = "bytes " + QByteArray::number(offset) + '-';
    return contentRange.trimmed().startsWith(prefix);
}

// The file's length that an answer announces, counting what is already there: by its
// Content-Length, and for a part also by the end and the total of its Content-Range. None
// when it announces nothing.
std::optional<qint64> announcedLength(const HttpResponse& head, qint64 start)
{
    std::optional<qint64> longest;
    const auto consider = [&longest](qint64 length) { longest = std::max(longest.value_or(0), length); };
    bool known = false;
    const qint64 length = head.header("content-length").trimmed().toLongLong(&known);
    if (known)
        consider(start + length);
    // "bytes <first>-<last>/<total>"; the total may be "*".
    const QByteArray range = head.header("content-range").trimmed();
    const qsizetype dash = range.indexOf('-');
    const qsizetype slash = range.indexOf('/');
    if (head.statusCode == 206 && dash > 0 && slash > dash) {
        const qint64 last = range.mid(dash + 1, slash - dash - 1).trimmed().toLongLong(&known);
        if (known)
            consider(last + 1);
        const qint64 total = range.mid(slash + 1).trimmed().toLongLong(&known);
        if (known)
            consider(total);
    }
    return longest;
}

DownloadFailedException longerThanDeclared(qint64 length, qint64 declared)
{
    return DownloadFailedException(
        QStringLiteral("The installer would pass its declared size: %1 bytes of %2").arg(length).arg(declared));
}

} // namespace

DownloadService::DownloadService(std::shared_ptr<HttpClient> http, Wait wait,
                                 std::chrono::milliseconds inactivityLimit, qint64 minimumBytesPerSecond)
    : m_http(std::move(http))
    , m_wait(std::move(wait))
    , m_inactivityLimit(inactivityLimit)
    , m_minimumBytesPerSecond(std::max<qint64>(1, minimumBytesPerSecond))
{
}

std::chrono::milliseconds DownloadService::attemptDeadline(qint64 missingBytes) const
{
    // Rounded up; a size too large to time is held to a day.
    const qint64 bytes = std::clamp<qint64>(missingBytes, 0, qint64(1) << 40);
    const qint64 transferMs = (bytes * 1000 + m_minimumBytesPerSecond - 1) / m_minimumBytesPerSecond;
    return m_inactivityLimit + std::chrono::milliseconds(std::min<qint64>(transferMs, 24LL * 3600 * 1000));
}

QCoro::Task<void> DownloadService::download(QString targetFile, qint64 expectedSize, QString address)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty()
        || !(scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopbackUrl(url))))
        throw UpdateRefusedException(QStringLiteral("Download address must be https: ")
                                     + url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery));

    const QFileInfo existing(targetFile);
    if (existing.exists() && existing.size() >= expectedSize) {
        log().info(QStringLiteral("installer already complete (%1 bytes); not downloaded again").arg(existing.size()));
        co_return;
    }

    constexpr int attempts = 3;
    for (int attempt = 1;; ++attempt) {
        bool networkFailure = false;
        try {
            auto attempting = attemptDownload(targetFile, url, expectedSize);
            co_await std::move(attempting);
            co_return;
        } catch (const HttpTransportException& failure) {
            log().warning(QStringLiteral("download attempt %1 of %2 failed: %3").arg(attempt).arg(attempts).arg(failure.toString()));
            networkFailure = true;
        }
        if (networkFailure && attempt == attempts)
            throw DownloadFailedException(QStringLiteral("Network error after retries"));
        auto waiting = m_wait(std::chrono::seconds(attempt));
        co_await std::move(waiting);
    }
}

QCoro::Task<void> DownloadService::attemptDownload(QString targetFile, QUrl address, qint64 expectedSize)
{
    const QFileInfo existing(targetFile);
    const qint64 present = existing.exists() ? existing.size() : 0;

    HttpRequest request;
    request.url = address;
    if (present > 0)
        request.headers.append({QByteArrayLiteral("Range"), "bytes=" + QByteArray::number(present) + '-'});
    // The address was checked above; a redirect could lead anywhere.
    request.redirects = HttpRedirects::none;
    request.inactivityTimeout = m_inactivityLimit;
    request.timeout = attemptDeadline(expectedSize - present);
    // The handlers hold the body to the declared size.
    request.maxBodyBytes.reset();

    auto file = std::make_shared<TargetFile>();
    // The file's length so far: what the answer continues, or nothing when it replaces it.
    auto written = std::make_shared<qint64>(0);
    auto onHead = [file, written, targetFile, present, expectedSize](const HttpResponse& head) {
        const bool partial = head.statusCode == 206;
        if (!partial && head.statusCode != 200)
            return false;
        if (partial && !rangeStartsAt(head.header("content-range"), present))
            throw UpdateException(QStringLiteral("Partial answer does not continue at byte %1: %2")
                                      .arg(present)
                                      .arg(QString::fromLatin1(head.header("content-range"))));
        *written = partial ? present : 0;
        const std::optional<qint64> announced = announcedLength(head, *written);
        if (announced && *announced > expectedSize)
            throw longerThanDeclared(*announced, expectedSize);
        QString error;
        // 200 is the whole installer again: it replaces what was there.
        file->fd = openOwnFileForWriting(targetFile, !partial, &error);
        if (file->fd < 0)
            throw UpdateException(QStringLiteral("Could not open the installer file: ") + error);
        return true;
    };
    // An endless or overlong body stops before the byte that would pass the declared size.
    auto onChunk = [file, written, expectedSize](QByteArrayView chunk) {
        if (*written + chunk.size() > expectedSize)
            throw longerThanDeclared(*written + chunk.size(), expectedSize);
        writeAll(file->fd, chunk);
        *written += chunk.size();
    };
    auto streaming = m_http->stream(std::move(request), std::move(onHead), std::move(onChunk));
    const HttpResponse response = co_await std::move(streaming);
    if (response.statusCode != 200 && response.statusCode != 206)
        throw DownloadFailedException(QStringLiteral("HTTP ") + QString::number(response.statusCode));
}

} // namespace tallyra
