#pragma once

#include "onboarding/application/terms_ports.h"

#include <QUrl>

#include <memory>

namespace tallyra {

class HttpClient;

// GET /api/terms/current?productCode=… on the maker's API. No token is sent.
class HttpTermsApi final : public TermsApiPort {
public:
    HttpTermsApi(std::shared_ptr<HttpClient> client, QUrl baseUrl);
    QCoro::Task<CurrentTerms> getCurrent(QString productCode) override;

private:
    std::shared_ptr<HttpClient> m_client;
    QUrl m_baseUrl;
};

// The answer's JSON object as CurrentTerms; TermsFormatError when it is not one.
CurrentTerms decodeCurrentTerms(const QByteArray& body);

} // namespace tallyra
