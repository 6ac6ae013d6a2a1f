#pragma once

#include "arca/domain/certificate_ports.h"

#include <QString>

namespace tallyra {

// Writes the PKCS#10 request the studio uploads to the agency: subject C=AR, O, CN and
// serialNumber "CUIT <digits>", the key's public half, no attributes, signed with SHA-256 RSA.
class CsrBuilder {
public:
    // PEM "CERTIFICATE REQUEST". Raises the key reader's CertificateError for a key it cannot read
    // without passphrase.
    static QString build(const QString& privateKeyPem, const CsrSubject& subject);
};

// CsrBuilder behind the request builder port.
class CsrRequestBuilder final : public SigningRequestBuilder {
public:
    QString build(const QString& privateKeyPem, const CsrSubject& subject) const override;
};

} // namespace tallyra
