/*
 * Forwards the parser port's two calls to the static CertParser and KeyParser, holding no state
 * and letting their results and exceptions through unchanged.
 */
#include "arca/infrastructure/pem_certificate_parser.h"

#include "arca/infrastructure/cert_parser.h"
#include "arca/infrastructure/key_parser.h"

namespace tallyra {

CertParseResult PemCertificateParser::certificate(const QString& pem, const QDateTime& now) const
{
    return CertParser::parse(pem, now);
}

RsaPrivateKey PemCertificateParser::privateKey(const QString& pem, const std::optional<QString>& passphrase) const
{
    return KeyParser::parse(pem, passphrase);
}

} // namespace tallyra
