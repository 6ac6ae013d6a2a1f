#pragma once

#include "arca/domain/arca_error.h"
#include "arca/domain/arca_ports.h"
#include "arca/infrastructure/agency_soap.h"
#include "platform/http_client.h"

#include <QUrl>

#include <chrono>
#include <memory>

namespace tallyra {

namespace padron {
inline const QString kPath = QStringLiteral("/sr-padron/webservices/personaServiceA5");
inline const QString kNamespace = QStringLiteral("http://a5.soap.ws.server.puc.sr/");
} // namespace padron

// Reads a getPersona reply; raises PadronError or DelegationError.
class PadronRecordParser {
public:
    static PadronRecord parse(const QString& body, const Cuit& queried);
};

// The registry's getPersona over SOAP 1.1, asking as the representative of the queried taxpayer.
class ConstanciaInscripcionClient final : public PadronPort {
public:
    // `deadline` bounds one lookup from sending to the last byte of the answer.
    ConstanciaInscripcionClient(std::shared_ptr<HttpClient> http, QUrl homoBase, QUrl prodBase,
                                std::chrono::milliseconds deadline = kAgencyTimeout);

    QCoro::Task<PadronRecord> getPersona(Cuit cuit, AuthToken token, ArcaEnvironment environment) override;
    // The request as it is sent (UTF-8), the ticket in it: the HTTP client wipes it once sent.
    static QByteArray envelope(const Cuit& cuit, const AuthToken& token);

private:
    std::shared_ptr<HttpClient> m_http;
    QUrl m_homoBase;
    QUrl m_prodBase;
    std::chrono::milliseconds m_deadline;
};

} // namespace tallyra
