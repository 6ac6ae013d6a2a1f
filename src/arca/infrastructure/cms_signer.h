#pragma once

#include "arca/domain/rsa_private_key.h"

#include <QByteArray>
#include <QString>

namespace tallyra {

// CMS SignedData over a login ticket request, content attached, signer named by the
// certificate's issuer and serial number, no certificates carried; SHA-256 with RSA.
class CmsSigner {
public:
    // Base64 (padded, one line) of the ContentInfo DER. A certificate that is not PEM or not a
    // certificate raises the DER reader's FormatException.
    static QString sign(const QString& content, const QString& certificatePem, const RsaPrivateKey& key);
    // DER SEQUENCE { issuer, serialNumber } copied from the certificate.
    static QByteArray extractIssuerAndSerial(const QString& certificatePem);
};

} // namespace tallyra
