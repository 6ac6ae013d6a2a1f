#pragma once

#include "onboarding/domain/update_info.h"

#include <QCoro/QCoroTask>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

namespace tallyra {

class HttpClient;

// Asks the update feed for the newest release of this product:
// GET <base>/api/updates/latest?product=tallyra&platform=windows&version=<running>. A 200
// answer is the descriptor; 204 or 404 mean there is none.
class UpdateCheck {
public:
    // `deadline` bounds one ask, from sending to the last byte of the answer.
    UpdateCheck(std::shared_ptr<HttpClient> http, QUrl feedBase, QString runningVersion = productVersion(),
                std::chrono::milliseconds deadline = std::chrono::seconds(20));

    // The newest release when it is above the running version; none otherwise, and none (logged)
    // when the feed cannot be reached or answers something else: a studio offline keeps working.
    QCoro::Task<std::optional<UpdateInfo>> latest();

private:
    std::shared_ptr<HttpClient> m_http;
    QUrl m_feedBase;
    QString m_runningVersion;
    std::chrono::milliseconds m_deadline;
};

} // namespace tallyra
