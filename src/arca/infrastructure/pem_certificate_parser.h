#pragma once

#include "arca/domain/certificate_ports.h"

namespace tallyra {

// The certificate and key readers of this library behind the parser port.
class PemCertificateParser final : public CertificateParser {
public:
    CertParseResult certificate(const QString& pem, const QDateTime& now) const override;
    RsaPrivateKey privateKey(const QString& pem, const std::optional<QString>& passphrase) const override;
};

} // namespace tallyra
