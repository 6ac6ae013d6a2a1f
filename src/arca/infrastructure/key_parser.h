#pragma once

#include "arca/domain/rsa_private_key.h"

#include <QString>

#include <optional>

namespace tallyra {

// Reads an RSA private key from PEM: PKCS#1, PKCS#8, or PKCS#8 encrypted with PBES2 (PBKDF2 with
// HMAC-SHA256, AES-128/256-CBC). Raises CertificateError only. Key derivation of an encrypted key
// is deliberately slow: callers run it off the UI thread.
class KeyParser {
public:
    // Iteration counts above this are refused: a crafted file could otherwise stall the app.
    static constexpr qint64 maxPbkdf2Iterations = 10'000'000;

    static RsaPrivateKey parse(const QString& pem, const std::optional<QString>& passphrase = std::nullopt);
};

} // namespace tallyra
