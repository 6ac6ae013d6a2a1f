#pragma once

#include "arca/domain/arca_types.h"
#include "arca/domain/certificate_ports.h"
#include "arca/domain/csr_onboarding.h"
#include "vault/domain/crypto_service.h"
#include "vault/domain/vault_state.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace tallyra {

namespace db {
class Executor;
}

class ArcaCsrRequestRepository;
class CertificateService;
class Clock;

// Gets the studio its agency certificate without handling keys: generates the key and the
// signing request, keeps the key sealed in the vault while the agency issues the certificate,
// and installs key and certificate once the issued certificate is brought back.
class CsrOnboardingService {
public:
    struct Deps {
        std::shared_ptr<ArcaCsrRequestRepository> requests;
        std::shared_ptr<CryptoService> crypto;
        std::shared_ptr<CertificateService> certificates;
        db::Executor* database = nullptr;
        // The vault key while the vault is unlocked, null otherwise (read at each use).
        VaultKeyGetter vaultKey;
        std::shared_ptr<const Clock> clock;
        // The new private key as PEM (the module makes a 2048-bit RSA key on a worker).
        std::function<QCoro::Task<QString>()> generateKey;
        std::shared_ptr<const SigningRequestBuilder> requestBuilder;
    };

    explicit CsrOnboardingService(Deps deps);

    // Raises CsrOnboardingConflictException while a request is in progress and StateError while
    // the vault is locked; nothing is written unless everything succeeded.
    QCoro::Task<CsrOnboardingRecord> generateAndBuildCsr(ArcaEnvironment environment, CsrSubject subject);
    // None when no request is in progress; a request whose pending key is gone is cleaned up.
    QCoro::Task<std::optional<CsrOnboardingRecord>> getInProgressRequest();
    // The request of the one in progress, built again from its pending key and stored subject
    // (the request text itself is not stored). Raises CertificateError when it cannot be.
    QCoro::Task<QString> rebuildCsr();
    // Writes the request text to `path`, replacing what is there; CsrExportError on failure.
    QCoro::Task<QString> exportCsrToFile(QString csrPem, QString path);
    // Checks the issued certificate against the pending key and the requested CUIT, then installs
    // both and ends the request, in one transaction.
    QCoro::Task<ArcaCredentials> ingestIssuedCert(QString certificatePem);
    QCoro::Task<void> discardInProgressRequest();

private:
    QCoro::Task<QString> pendingKeyPem(qint64 pendingKeyVaultId);

    Deps m_deps;
};

} // namespace tallyra
