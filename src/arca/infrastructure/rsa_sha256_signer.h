#pragma once

#include "arca/domain/rsa_private_key.h"

#include <QByteArray>

namespace tallyra {

// RSASSA-PKCS1-v1_5 with SHA-256, deterministic: the same bytes and key give the same signature.
class RsaSha256Signer {
public:
    // As many bytes as the modulus has. A failure is a CertificateError (invalid format).
    static QByteArray sign(const QByteArray& data, const RsaPrivateKey& key);
};

} // namespace tallyra
