#pragma once

#include "platform/secure_store.h"
#include "core/error.h"

namespace tallyra {

// The operating system's secure store did not answer as asked (no keyring service, access
// denied, a failed write). Nothing was stored elsewhere instead.
TALLYRA_DECLARE_ERROR(SecureStoreException, Error)

// SecureStore over QtKeychain (libsecret or KWallet on Linux, the Keychain on macOS, the
// Credential Manager on Windows). When no secure backend is available it fails: secrets are
// never written to a plaintext file instead.
class KeychainSecureStore final : public SecureStore {
public:
    // Entries are filed under `service` in the keyring.
    explicit KeychainSecureStore(QString service = QStringLiteral("tallyra"));

    const QString& service() const { return m_service; }

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

private:
    QString m_service;
};

} // namespace tallyra
