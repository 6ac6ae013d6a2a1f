#pragma once

#include "arca/domain/arca_ports.h"
#include "arca/domain/portal_hosts.h"
#include "vault/domain/crypto_service.h"

#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>

namespace tallyra {

namespace db {
class Executor;
}

class AuditServicePort;
class CertificateService;
class ArcaClientService;
class ClientReader;
class Clock;
class DelegationPdfService;
class DocumentWriter;
class DocumentsPathResolver;
class FiscalStatusService;
class CsrOnboardingService;
class HttpClient;
class PassphraseCache;
class SecureStore;
class VaultStateNotifier;
class WsaaTokenCache;

// The tax-agency integration's objects over the application's database, vault and settings:
// which environment is used, which key seals the tickets, and the registry lookup.
class ArcaModule {
public:
    struct Deps {
        db::Executor& database;
        std::shared_ptr<const Clock> clock;
        std::shared_ptr<CryptoService> crypto;
        VaultStateNotifier& vault;
        // Where the tickets' key is kept while the vault is locked.
        std::shared_ptr<SecureStore> secureStore;
        // The one HTTP client of every agency call.
        std::shared_ptr<HttpClient> http;
        // Production exactly when the switch is on (read at each use).
        std::function<bool()> productionEnabled;
        QUrl authTest, authProduction, registryTest, registryProduction;
        // The data folder (the product folder), whose "arca/certs" holds the certificates.
        QString dataFolder;

        // Delegations: the client store (on `database`), the documents folder the sheets are
        // saved in, the writer they are saved through and the agency's clave-fiscal login
        // address printed on them.
        std::shared_ptr<ClientReader> clients = {};
        std::shared_ptr<DocumentsPathResolver> documentsPaths = {};
        std::shared_ptr<const DocumentWriter> documentFiles = {};
        QUrl loginSite = {};
        // The web portal read for a client's debts.
        ArcaPortalHosts portal = {};
        std::function<std::shared_ptr<AuditServicePort>()> audit = {};
        // A client's stored CUIT (none without one): the portal login's CUIT.
        std::function<QCoro::Task<std::optional<Cuit>>(qint64 clientId)> clientCuit = {};
    };

    explicit ArcaModule(Deps deps);
    ~ArcaModule();
    ArcaModule(const ArcaModule&) = delete;
    ArcaModule& operator=(const ArcaModule&) = delete;

    ArcaEnvironment environment() const;
    std::shared_ptr<PassphraseCache> passphrases();
    std::shared_ptr<CertificateService> certificateService();
    // The ticket port for the current credentials, environment and vault state; none without a
    // stored certificate.
    QCoro::Task<std::shared_ptr<ArcaAuthPort>> ticketPort();
    // The registry lookup; without a stored certificate it fails with CertificateError.missing.
    std::shared_ptr<PadronLookupPort> padronLookup();

    // The delegation instructions sheet; it exists without a certificate (and then fails with
    // CertificateError.missing).
    std::shared_ptr<DelegationPdfService> delegationPdfService();

    // The key that seals stored tickets: the vault's while it is unlocked, otherwise a random
    // key of this installation kept in the secure store (never one shared by every copy).
    QCoro::Task<SecretKeyPtr> ticketKey();

    static const QString kInstallationTicketKeyName;

    // --- Client portal passwords and portal debts ---
    // What a client's card reads and writes: delegations, debt snapshot, portal read, clave fiscal.
    std::shared_ptr<ArcaClientService> clientService();
    // The portal debt reader; none without a stored certificate. A new one (with a fresh circuit
    // breaker and rate limiter) when the certificate record or the environment changes.
    QCoro::Task<std::shared_ptr<FiscalStatusService>> fiscalStatusService();
    // --- Certificate request onboarding ---
    // The certificate request service over the certificate service; the vault key is read at
    // each use.
    std::shared_ptr<CsrOnboardingService> csrOnboarding();

private:
    friend class ArcaModuleInternals;
    // What only the wiring reaches, through ArcaModuleInternals.
    std::shared_ptr<ArcaCredentialsRepository> credentials();
    // A client's delegation records (read only), also without a certificate.
    std::shared_ptr<DelegationRepository> delegations();
    // The portal-password store; it asks the vault for its key at every call.
    std::shared_ptr<ArcaClaveFiscalRepository> claveFiscal();
    // The stored debt snapshots, one per client.
    std::shared_ptr<FiscalStatusRepository> fiscalStatuses();

    std::shared_ptr<CsrOnboardingService> m_csrOnboarding;

    Deps m_deps;
    std::shared_ptr<ArcaCredentialsRepository> m_credentials;
    std::shared_ptr<PassphraseCache> m_passphrases;
    std::shared_ptr<CertificateService> m_certificateService;
    SecretKeyPtr m_installationKey;
    // The cache in use and what it was built for: a change of any rebuilds it.
    std::shared_ptr<WsaaTokenCache> m_cache;
    QString m_cacheFor;
    std::shared_ptr<PadronLookupPort> m_padronLookup;
    QMetaObject::Connection m_lockWatch;
    std::shared_ptr<DelegationRepository> m_delegations;
    std::shared_ptr<DelegationPdfService> m_delegationPdfService;
    std::shared_ptr<ArcaClaveFiscalRepository> m_claveFiscal;
    std::shared_ptr<FiscalStatusRepository> m_fiscalStatuses;
    std::shared_ptr<FiscalStatusService> m_fiscalStatusService;
    QString m_fiscalStatusServiceFor;
    std::shared_ptr<ArcaClientService> m_clientService;
};

} // namespace tallyra
