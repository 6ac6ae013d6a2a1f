#pragma once

#include "onboarding/domain/update_ports.h"

#include <QByteArray>
#include <QString>

namespace tallyra {

// Checks the Ed25519 signature of a release: the signed message is the installer's SHA-256 text,
// the version text and the product slug, run together in UTF-8.
class SignatureVerifier final : public ReleaseSignatureCheck {
public:
    // A PEM "PUBLIC KEY" whose content is the 44-byte Ed25519 SubjectPublicKeyInfo.
    explicit SignatureVerifier(QString releasePublicKeyPem);

    // Throws SignatureMismatchException for an unusable key or a signature that does not verify,
    // UpdateException for a signature text that is not base64.
    void verify(const QString& sha256, const QString& signatureBase64, const QString& version) const override;

    // The 32-byte key from the PEM text, after checking its form and header.
    static QByteArray parsePublicKey(const QString& pem);
    static QByteArray signedMessage(const QString& sha256, const QString& version);

private:
    QString m_publicKeyPem;
};

} // namespace tallyra
