/*
 * Returns a fixed PEM text in the armour and base64 form that SignatureVerifier::parsePublicKey
 * reads.
 */
#include "onboarding/infrastructure/release_key.h"

namespace tallyra {

QString releasePublicKeyPem()
{
    return QStringLiteral(
        "-----BEGIN PUBLIC KEY-----\n"
        "MCowBQYDK2VwAyEAoXWNt/VCUeoUr6dhjmrfS6VV1dwpU5nfNfW7Nn984tA=\n"
        "-----END PUBLIC KEY-----\n");
}

} // namespace tallyra
