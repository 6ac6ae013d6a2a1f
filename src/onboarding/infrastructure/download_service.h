#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

namespace tallyra {

class HttpClient;

// Brings the installer into its file, resuming what an earlier attempt left.
class DownloadService {
public:
    // Completes after the given time (the real clock in the application).
    using Wait = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;

    DownloadService(std::shared_ptr<HttpClient> http, Wait wait);

    // A file already as long as `expectedSize` is taken as it is (its digest decides). Otherwise
    // up to three attempts, 1 s and 2 s apart after network failures; a refused status or a
    // file error ends it at once. Only https addresses (plain http to this machine) are asked.
    QCoro::Task<void> download(QString targetFile, qint64 expectedSize, QString address);

private:
    QCoro::Task<void> attemptDownload(QString targetFile, QUrl address);

    std::shared_ptr<HttpClient> m_http;
    Wait m_wait;
};

} // namespace tallyra
