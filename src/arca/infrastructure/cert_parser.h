#pragma once

#include "arca/domain/certificate_ports.h"

#include <QDateTime>
#include <QString>

namespace tallyra {

// Reads an X.509 certificate in PEM form. Raises CertificateError only: invalid format, expired
// (notAfter before now), or no CUIT in the subject.
class CertParser {
public:
    static CertParseResult parse(const QString& pem, const QDateTime& now = QDateTime::currentDateTimeUtc());
};

} // namespace tallyra
