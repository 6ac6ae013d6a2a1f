#pragma once

#include "arca/domain/arca_types.h"
#include "arca/domain/der.h"

#include <QDateTime>
#include <QString>

namespace tallyra {

// What the integration needs of the studio's certificate.
struct CertParseResult {
    Cuit cuit;
    QDateTime validUntil;
    CertificateFingerprint fingerprint;
    der::UnsignedBigInt rsaModulus;
    bool operator==(const CertParseResult&) const = default;
};

// Reads an X.509 certificate in PEM form. Raises CertificateError only: invalid format, expired
// (notAfter before now), or no CUIT in the subject.
class CertParser {
public:
    static CertParseResult parse(const QString& pem, const QDateTime& now = QDateTime::currentDateTimeUtc());
};

} // namespace tallyra
