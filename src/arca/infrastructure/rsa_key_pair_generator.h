#pragma once

#include "arca/domain/rsa_private_key.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace tallyra {

// Makes the studio's RSA key (2048 bits, e = 65537) when it asks the agency for a certificate.
class RsaKeyPairGenerator {
public:
    // The private key as unencrypted PKCS#8 PEM ("PRIVATE KEY"). Runs on a worker of its own so
    // the window stays responsive.
    static QCoro::Task<QString> generate();
    // The same work on the caller's thread.
    static QString generateNow();

    static QByteArray encodePkcs8Plain(const QByteArray& pkcs1);
};

} // namespace tallyra
