/*
 * Builds the agency integration's services on demand and keeps them for reuse. ticketPort() and
 * fiscalStatusService() read the stored credentials at each call and rebuild their object when the
 * text saying what it was built for no longer matches; the others are made once. A registry lookup
 * goes through WiredPadronLookup to ticketPort(), whose cache signs with signRequest() and seals
 * tickets under ticketKey(). Members change without locks, so calls belong on one thread; only
 * file reading and signing are sent to the work pool here. The vault and database are held by
 * reference and must outlive the module.
 */
#include "arca/arca_module.h"

#include "arca/arca_module_internals.h"
#include "arca/application/arca_client_service.h"
#include "arca/application/certificate_service.h"
#include "arca/application/delegation_pdf_service.h"
#include "arca/application/fiscal_status_service.h"
#include "arca/application/csr_onboarding_service.h"
#include "arca/application/padron_lookup_service.h"
#include "arca/application/passphrase_cache.h"
#include "arca/application/wsaa_token_cache.h"
#include "arca/domain/arca_error.h"
#include "arca/infrastructure/audited_arca_clave_fiscal_repository.h"
#include "arca/infrastructure/cms_signer.h"
#include "arca/infrastructure/csr_builder.h"
#include "arca/infrastructure/constancia_inscripcion_client.h"
#include "arca/infrastructure/sqlite_arca_credentials_repository.h"
#include "arca/infrastructure/sqlite_delegation_repository.h"
#include "arca/infrastructure/sqlite_fiscal_status_repository.h"
#include "arca/infrastructure/sqlite_arca_csr_request_repository.h"
#include "arca/infrastructure/sqlite_wsaa_token_repository.h"
#include "arca/infrastructure/fiscal_status_scraper.h"
#include "arca/infrastructure/pem_certificate_parser.h"
#include "arca/infrastructure/rsa_key_pair_generator.h"
#include "arca/infrastructure/sealed_key_rows.h"
#include "arca/infrastructure/wsaa_client.h"
#include "platform/memory_retention.h"
#include "platform/private_files.h"
#include "platform/secure_store.h"
#include "platform/work_pool.h"
#include "shared/logging/logger.h"
#include "vault/application/vault_state_notifier.h"

#include <QCoro/QCoroFuture>
#include <QObject>

namespace tallyra {

namespace {

// Made on the first call, not during static initialisation.
const Logger& log()
{
    static const Logger logger = Logger::get(QStringLiteral("tallyra.arca.module"));
    return logger;
}

const QString kCertificateUserMessageReason = QStringLiteral("No se pudo cargar la clave privada: ");

// Reads the stored certificate, loads the key and signs the login request.
QCoro::Task<QString> signRequest(QString request, ArcaCredentials credentials,
                                 std::shared_ptr<CertificateService> certificates)
{
    // The program's own file in its data folder: read without following a link or waiting on a
    // FIFO, within a certificate's size; anything else there is set aside. Off the window's thread.
    QFuture<OwnFileRead> reading =
        runOnWorkPool([path = credentials.certFilePath] { return readOwnFile(path, kCertificateFileCap); });
    const OwnFileRead file = co_await std::move(reading);
    // This outcome only adds a log entry; it then fails below like any other outcome that yielded
    // no bytes.
    if (file.outcome == OwnFileRead::Outcome::setAside)
        log().warning(QStringLiteral("the stored certificate was no file of the program's: ") + file.note);
    if (file.outcome != OwnFileRead::Outcome::read)
        throw CertificateError::missing(credentials.certFilePath);
    const QString certificatePem = QString::fromUtf8(file.bytes);
    std::optional<RsaPrivateKey> key;
    std::optional<QString> failure;
    // A CertificateError passes through unchanged. Any other standard exception is reduced to its
    // text and thrown below as a CertificateError, so the caller gets one error type with advice
    // for the user.
    try {
        QCoro::Task<RsaPrivateKey> loading = certificates->loadPrivateKey(credentials);
        key = co_await std::move(loading);
    } catch (const CertificateError&) {
        throw;
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (failure)
        throw CertificateError::missing(kCertificateUserMessageReason + *failure
                                        + QStringLiteral(". Volvé a cargar el certificado desde Ajustes → ARCA."));
    // Signed on the pool, which clears the job's stack and registers after it; what signing
    // copies of the key and frees goes overwritten.
    QFuture<QString> signing = runOnWorkPool([request, certificatePem, signingKey = std::move(*key)] {
        // Declared first, so it is destroyed last and covers the whole of sign(), including the
        // temporaries freed there.
        const FreedMemoryWiped wiped;
        return CmsSigner::sign(request, certificatePem, signingKey);
    });
    // Moving the key into the job leaves the optional engaged with a moved-from object. It is
    // destroyed here, before the coroutine suspends, so that the frame keeps no key object while
    // signing runs.
    key.reset();
    QString cms = co_await std::move(signing);
    co_return cms;
}

// The registry lookup as the dialog sees it: finds the current ticket port at each lookup.
class WiredPadronLookup final : public PadronLookupPort {
public:
    WiredPadronLookup(ArcaModule& module, std::shared_ptr<PadronPort> registry)
        : m_module(module)
        , m_registry(std::move(registry))
    {
    }

    QCoro::Task<PadronRecord> getPersona(Cuit cuit) override
    {
        const std::shared_ptr<PadronPort> registry = m_registry;
        const ArcaEnvironment environment = m_module.environment();
        QCoro::Task<std::optional<ArcaCredentials>> reading = internals(m_module).credentials()->get();
        const std::optional<ArcaCredentials> credentials = co_await std::move(reading);
        QCoro::Task<std::shared_ptr<ArcaAuthPort>> porting = m_module.ticketPort();
        const std::shared_ptr<ArcaAuthPort> tickets = co_await std::move(porting);
        // Without a stored certificate both are empty. The check on the tickets also covers a
        // certificate that disappeared between the two reads.
        if (!credentials || !tickets)
            throw CertificateError::missing(
                QStringLiteral("PadronLookupService not ready — configure certificate first"));
        // Made anew for each lookup, since it fixes the ticket port, environment and studio CUIT
        // it is given. It lives in this coroutine's frame, so it lasts until the awaited lookup
        // ends.
        PadronLookupService service(tickets, registry, environment, credentials->cuit);
        QCoro::Task<PadronRecord> asking = service.getPersona(cuit);
        PadronRecord record = co_await std::move(asking);
        co_return record;
    }

private:
    ArcaModule& m_module;
    std::shared_ptr<PadronPort> m_registry;
};

} // namespace

const QString ArcaModule::kInstallationTicketKeyName = QStringLiteral("tallyra.arca.ticket_key");

ArcaModule::ArcaModule(Deps deps)
    : m_deps(std::move(deps))
{
    m_passphrases = std::make_shared<PassphraseCache>();
    // The handler holds the cache weakly, so the connection does not keep a passphrase in memory
    // once the module and the certificate service have let go of the cache.
    std::weak_ptr<PassphraseCache> passphrases = m_passphrases;
    // A locked vault forgets the key's passphrase at once.
    m_lockWatch =
        QObject::connect(&m_deps.vault, &VaultStateNotifier::stateChanged, &m_deps.vault, [passphrases, this] {
            if (!m_deps.vault.state().isUnlocked()) {
                if (const auto cache = passphrases.lock())
                    cache->evict();
            }
        });
}

ArcaModule::~ArcaModule()
{
    // The handler captures this module, but the connection's context object is the vault, so Qt
    // would not drop it when the module goes. Without this line a later state change would reach a
    // destroyed object.
    QObject::disconnect(m_lockWatch);
}

ArcaEnvironment ArcaModule::environment() const
{
    // An unset function counts as the switch being off, so the result is then homo.
    return m_deps.productionEnabled && m_deps.productionEnabled() ? ArcaEnvironment::prod : ArcaEnvironment::homo;
}

std::shared_ptr<ArcaCredentialsRepository> ArcaModule::credentials()
{
    // Created at the first call and shared from then on, so the services built below work on the
    // same repository object. The other accessors that test a member for null follow the same
    // pattern.
    if (!m_credentials)
        m_credentials = std::make_shared<SqliteArcaCredentialsRepository>(m_deps.database);
    return m_credentials;
}

std::shared_ptr<PassphraseCache> ArcaModule::passphrases()
{
    return m_passphrases;
}

std::shared_ptr<CertificateService> ArcaModule::certificateService()
{
    if (!m_certificateService) {
        // The lambda below captures the vault, not its key, so a service built while the vault is
        // locked can still get the key after an unlock, and no key is kept here. It does not
        // depend on the module's lifetime, only on the vault's.
        VaultStateNotifier* vault = &m_deps.vault;
        m_certificateService = std::make_shared<CertificateService>(
            CertificateService::Deps{.credentials = credentials(),
                                     .passphrases = m_passphrases,
                                     .dataFolder = m_deps.dataFolder,
                                     .database = &m_deps.database,
                                     .crypto = m_deps.crypto,
                                     .vaultKey = [vault] { return vault->key(); },
                                     .clock = m_deps.clock,
                                     .parser = std::make_shared<PemCertificateParser>(),
                                     .sealedKeys = std::make_shared<SqliteSealedKeyStore>(),
                                     .credentialsOn = arcaCredentialsOn()});
    }
    return m_certificateService;
}

// Tries the vault's key, then the installation key already in memory, then the secure store, and
// makes a new key when none of these has one. Failures of the secure store are caught here, so
// they reach the caller as a working key and a log entry, not as an exception.
QCoro::Task<SecretKeyPtr> ArcaModule::ticketKey()
{
    // Tested on each call and never copied to m_installationKey, so after a lock the next call
    // falls back to the installation key.
    if (SecretKeyPtr vaultKey = m_deps.vault.key())
        co_return vaultKey;
    if (m_installationKey)
        co_return m_installationKey;
    SecretKeyPtr key;
    try {
        QCoro::Task<std::optional<QString>> reading = m_deps.secureStore->read(kInstallationTicketKeyName);
        const std::optional<QString> stored = co_await std::move(reading);
        QByteArray bytes = stored ? QByteArray::fromBase64(stored->toLatin1()) : QByteArray();
        // A missing entry gives an empty array, and a damaged one usually decodes to another
        // length; both are replaced by a new random key. Only the length is checked, not the
        // content.
        if (bytes.size() != qsizetype(SecretKey::kLength)) {
            bytes = secureRandomBytes(int(SecretKey::kLength));
            // Awaited before the key is used. If the write fails, the handler below discards these
            // bytes and makes a key for this run, so a key is not taken for a stored one when it
            // was not saved.
            QCoro::Task<void> writing =
                m_deps.secureStore->write(kInstallationTicketKeyName, QString::fromLatin1(bytes.toBase64()));
            co_await std::move(writing);
        }
        key = SecretKey::adopt(bytes);
    } catch (const std::exception&) {
        // Without the secure store the tickets last only as long as this run.
        log().warning(QStringLiteral("the secure store holds no ticket key; tickets are sealed under a key of this "
                                     "run only"),
                      std::current_exception());
        QByteArray bytes = secureRandomBytes(int(SecretKey::kLength));
        key = SecretKey::adopt(bytes);
    }
    // Two calls can both find no key and wait on the secure store at the same time. The first to
    // finish sets the member and the later one returns that key instead of its own, so callers in
    // this run share one installation key.
    if (!m_installationKey)
        m_installationKey = key;
    co_return m_installationKey;
}

QCoro::Task<std::shared_ptr<ArcaAuthPort>> ArcaModule::ticketPort()
{
    QCoro::Task<std::optional<ArcaCredentials>> reading = credentials()->get();
    const std::optional<ArcaCredentials> current = co_await std::move(reading);
    // No certificate means a null port, not an exception; callers must test for it, as
    // WiredPadronLookup does.
    if (!current)
        co_return std::shared_ptr<ArcaAuthPort>();
    const ArcaEnvironment env = environment();
    // With record id 3, fingerprint ab12 and an unlocked vault this reads 3|ab12|, then the
    // environment's text, then |1. Locking the vault turns the last part into 0, which forces a
    // rebuild, because ticketKey() then answers with a different key. Anything else the cache
    // comes to depend on has to be added here, or a stale cache stays in use.
    const QString builtFor = QStringLiteral("%1|%2|%3|%4")
                                 .arg(current->id)
                                 .arg(current->certFingerprint.value(), arcaEnvironmentText(env))
                                 .arg(m_deps.vault.state().isUnlocked() ? 1 : 0);
    // Returning the same object matters beyond saving work: the logins under way are recorded in
    // it, and callers can join one only through that same cache.
    if (m_cache && m_cacheFor == builtFor)
        co_return std::shared_ptr<ArcaAuthPort>(m_cache);

    // The store is given a way to ask for the key, not the key itself, since what ticketKey()
    // answers depends on the vault's state at the moment of the call.
    auto store =
        std::make_shared<SqliteWsaaTokenRepository>(m_deps.database, m_deps.crypto, [this] { return ticketKey(); });
    auto client = std::make_shared<WsaaClient>(m_deps.http, m_deps.authTest, m_deps.authProduction);
    const std::shared_ptr<CertificateService> certificates = certificateService();
    // Copied into the signing function, so a cache signs with the record it was built for even
    // after the stored credentials change. The shared certificate service and client are captured
    // too and stay alive as long as the cache's functions do.
    const ArcaCredentials record = *current;
    m_cache = std::make_shared<WsaaTokenCache>(WsaaTokenCache::Deps{
        .store = std::move(store),
        .sign = [record,
                 certificates](QString request) { return signRequest(std::move(request), record, certificates); },
        .login = [client](QString cms,
                          ArcaEnvironment environment) { return client->loginCms(std::move(cms), environment); },
        .environment = env,
        .cuit = record.cuit,
        .clock = m_deps.clock});
    m_cacheFor = builtFor;
    co_return std::shared_ptr<ArcaAuthPort>(m_cache);
}

std::shared_ptr<PadronLookupPort> ArcaModule::padronLookup()
{
    // One lookup object serves across certificate and environment changes because it holds
    // neither. It does keep a reference to this module, so it must not be used after the module is
    // gone.
    if (!m_padronLookup)
        m_padronLookup = std::make_shared<WiredPadronLookup>(
            *this,
            std::make_shared<ConstanciaInscripcionClient>(m_deps.http, m_deps.registryTest, m_deps.registryProduction));
    return m_padronLookup;
}

std::shared_ptr<DelegationRepository> ArcaModule::delegations()
{
    if (!m_delegations)
        m_delegations = std::make_shared<SqliteDelegationRepository>(m_deps.database);
    return m_delegations;
}

std::shared_ptr<DelegationPdfService> ArcaModule::delegationPdfService()
{
    // It receives the repositories, not a credentials record, so it can be built before a
    // certificate is stored.
    if (!m_delegationPdfService)
        m_delegationPdfService = std::make_shared<DelegationPdfService>(DelegationPdfService::Deps{
            .credentials = credentials(),
            .delegations = delegations(),
            .clients = m_deps.clients,
            .database = &m_deps.database,
            .paths = m_deps.documentsPaths,
            .clock = m_deps.clock,
            .loginSite = m_deps.loginSite,
            .files = m_deps.documentFiles,
        });
    return m_delegationPdfService;
}

std::shared_ptr<ArcaClaveFiscalRepository> ArcaModule::claveFiscal()
{
    if (!m_claveFiscal) {
        VaultStateNotifier* vault = &m_deps.vault;
        // The audit function is called once, when the store is built, and its result is kept; an
        // unset function gives a null audit service. The vault key, by contrast, is passed as a
        // function.
        m_claveFiscal = std::make_shared<AuditedArcaClaveFiscalRepository>(
            AuditedArcaClaveFiscalRepository::Deps{.database = m_deps.database,
                                                   .crypto = m_deps.crypto,
                                                   .vaultKey = [vault] { return vault->key(); },
                                                   .audit = m_deps.audit ? m_deps.audit() : nullptr,
                                                   .clock = m_deps.clock});
    }
    return m_claveFiscal;
}

std::shared_ptr<FiscalStatusRepository> ArcaModule::fiscalStatuses()
{
    if (!m_fiscalStatuses)
        m_fiscalStatuses = std::make_shared<SqliteFiscalStatusRepository>(m_deps.database);
    return m_fiscalStatuses;
}

QCoro::Task<std::shared_ptr<FiscalStatusService>> ArcaModule::fiscalStatusService()
{
    QCoro::Task<std::optional<ArcaCredentials>> reading = credentials()->get();
    const std::optional<ArcaCredentials> current = co_await std::move(reading);
    if (!current)
        co_return std::shared_ptr<FiscalStatusService>();
    const ArcaEnvironment env = environment();
    // For record id 3 this is 3| followed by the environment's text. The vault's state is left
    // out, unlike in ticketPort(), because claveFiscal() fetches the vault key itself and locking
    // needs no new service.
    const QString builtFor = QStringLiteral("%1|%2").arg(current->id).arg(arcaEnvironmentText(env));
    // While the text matches, callers get the same service and so share its circuit breaker and
    // rate limiter. After a rebuild, a caller still holding the old service keeps it alive through
    // its own pointer.
    if (!m_fiscalStatusService || m_fiscalStatusServiceFor != builtFor) {
        m_fiscalStatusService = std::make_shared<FiscalStatusService>(FiscalStatusService::Deps{
            .claveFiscal = claveFiscal(),
            .scraper = std::make_shared<FiscalStatusScraper>(m_deps.http, m_deps.portal, m_deps.clock),
            .store = fiscalStatuses(),
            .clientCuit = m_deps.clientCuit,
            .environment = env,
            .clock = m_deps.clock});
        m_fiscalStatusServiceFor = builtFor;
    }
    // A copy: GCC 12 moves out of a member named in co_return.
    co_return std::shared_ptr<FiscalStatusService>(m_fiscalStatusService);
}

std::shared_ptr<ArcaClientService> ArcaModule::clientService()
{
    // The portal reader is passed as a function because it can be rebuilt or be absent; a pointer
    // taken here would stay tied to the certificate of that moment. The three repositories do not
    // depend on the certificate and are passed directly.
    if (!m_clientService)
        m_clientService = std::make_shared<ArcaClientService>(ArcaClientService::Deps{
            .delegations = delegations(),
            .fiscalStatuses = fiscalStatuses(),
            .claveFiscal = claveFiscal(),
            .fiscalStatusService = [this] { return fiscalStatusService(); },
        });
    return m_clientService;
}

// --- Certificate request onboarding ---

std::shared_ptr<CsrOnboardingService> ArcaModule::csrOnboarding()
{
    // Shares the one certificate service with the rest of the module, creating it if needed. Key
    // generation is passed as a function, so building this service makes no key pair; that happens
    // when the function is called.
    if (!m_csrOnboarding) {
        VaultStateNotifier* vault = &m_deps.vault;
        m_csrOnboarding = std::make_shared<CsrOnboardingService>(
            CsrOnboardingService::Deps{.requests = std::make_shared<SqliteArcaCsrRequestRepository>(),
                                       .crypto = m_deps.crypto,
                                       .certificates = certificateService(),
                                       .database = &m_deps.database,
                                       .vaultKey = [vault] { return vault->key(); },
                                       .clock = m_deps.clock,
                                       .generateKey = [] { return RsaKeyPairGenerator::generate(); },
                                       .requestBuilder = std::make_shared<CsrRequestBuilder>()});
    }
    return m_csrOnboarding;
}

} // namespace tallyra
