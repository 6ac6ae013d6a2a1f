#pragma once

#include "onboarding/application/terms_ports.h"

#include <QUrl>

#include <chrono>
#include <memory>

namespace tallyra {

class HttpClient;

// GET /api/terms/current?productCode=… on the maker's API. No token is sent.
class HttpTermsApi final : public TermsApiPort {
public:
    static constexpr std::chrono::seconds kTimeout{15};
    // The terms' text with its fields; far below this.
    static constexpr qint64 kMaxAnswerBytes = 1024 * 1024;

    HttpTermsApi(std::shared_ptr<HttpClient> client, QUrl baseUrl, std::chrono::milliseconds timeout = kTimeout);
    QCoro::Task<CurrentTerms> getCurrent(QString productCode) override;

private:
    std::shared_ptr<HttpClient> m_client;
    QUrl m_baseUrl;
    std::chrono::milliseconds m_timeout;
};

// The answer's JSON object as CurrentTerms; TermsFormatError when it is not one.
CurrentTerms decodeCurrentTerms(const QByteArray& body);

} // namespace tallyra
