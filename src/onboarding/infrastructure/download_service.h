#pragma once

#include "onboarding/domain/update_ports.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

namespace tallyra {

class HttpClient;

// Brings the installer into its file, resuming what an earlier attempt left.
class DownloadService final : public InstallerDownloader {
public:
    // Completes after the given time (the real clock in the application).
    using Wait = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;

    static constexpr std::chrono::seconds kInactivityLimit{60};
    // The slowest transfer an attempt is allowed (32 KiB/s): a server trickling bytes slower than
    // this ends the attempt, though it is never silent.
    static constexpr qint64 kMinimumBytesPerSecond = 32 * 1024;

    // `inactivityLimit`: the longest the server may stay silent before an attempt counts as a
    // network failure. Each attempt also has an overall deadline: the inactivity limit plus the
    // time the missing bytes take at `minimumBytesPerSecond`.
    DownloadService(std::shared_ptr<HttpClient> http, Wait wait,
                    std::chrono::milliseconds inactivityLimit = kInactivityLimit,
                    qint64 minimumBytesPerSecond = kMinimumBytesPerSecond);

    // The overall deadline of an attempt that still has `missingBytes` to bring.
    std::chrono::milliseconds attemptDeadline(qint64 missingBytes) const;

    // A file already as long as `expectedSize` is taken as it is (its digest decides). Otherwise
    // up to three attempts, 1 s and 2 s apart after network failures (a silent server included);
    // a refused status, an answer longer than `expectedSize` or a file error ends it at once. Only
    // https addresses (plain http to this machine) are asked.
    QCoro::Task<void> download(QString targetFile, qint64 expectedSize, QString address) override;

private:
    QCoro::Task<void> attemptDownload(QString targetFile, QUrl address, qint64 expectedSize);

    std::shared_ptr<HttpClient> m_http;
    Wait m_wait;
    std::chrono::milliseconds m_inactivityLimit;
    qint64 m_minimumBytesPerSecond;
};

} // namespace tallyra
