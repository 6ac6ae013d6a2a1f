#pragma once

#include "arca/domain/arca_error.h"
#include "arca/domain/arca_types.h"
#include "arca/infrastructure/agency_soap.h"
#include "platform/http_client.h"

#include <QUrl>

#include <chrono>
#include <memory>

namespace tallyra {

// The agency's authentication service: "loginCms" over SOAP 1.1.
namespace wsaa {
inline const QString kPath = QStringLiteral("/ws/services/LoginCms");
// The service's published target namespace.
inline const QString kNamespace = QStringLiteral("http://wsaa.view.sua.dvadac.desein.afip.gov");
} // namespace wsaa

class SoapEnvelopeBuilder {
public:
    // One line, no indentation: the declaration, an empty header and loginCms/in0 holding the CMS.
    static QString loginCms(const QString& base64Cms);
};

// Turns a fault into the error to raise, by its trimmed fault string (exact, case-sensitive).
class SoapFaultMapper {
public:
    static WsaaError map(const QString& faultCode, const QString& faultString);
};

// Reads a login reply; raises WsaaError only.
class TaParser {
public:
    static LoginTicket parse(const QString& body);
};

class WsaaClient {
public:
    // Base addresses of the homologation and production authentication hosts; `deadline` bounds
    // one login from sending to the last byte of the answer.
    WsaaClient(std::shared_ptr<HttpClient> http, QUrl homoBase, QUrl prodBase,
               std::chrono::milliseconds deadline = kAgencyTimeout);

    // Raises NetworkError (no answer, or a non-SOAP 5xx) and WsaaError (faults, unreadable ticket).
    QCoro::Task<LoginTicket> loginCms(QString base64Cms, ArcaEnvironment environment);

private:
    std::shared_ptr<HttpClient> m_http;
    QUrl m_homoBase;
    QUrl m_prodBase;
    std::chrono::milliseconds m_deadline;
};

} // namespace tallyra
