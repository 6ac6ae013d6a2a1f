/*
 * Wires the messaging services together from the dependencies given at construction. Most getters
 * build their object on the first call, pulling in the getters they depend on, and keep it, so
 * later callers share the same instance. Repositories, stored credentials and the Cloud API client
 * sit at the bottom; the template gate, sends, chat and welcome messages are built over them. HTTP
 * clients are registered for closing as they are made. The getters take no lock, so two threads
 * must not call them at once.
 */
#include "whatsapp/whatsapp_module.h"

#include "db/sqlite/busy_retry.h"
#include "db/sqlite/executor.h"
#include "platform/qt_http_client.h"
#include "platform/waiter.h"
#include "shared/api_log/logging_http_client.h"
#include "shared/application/cached_future.h"
#include "shared/lifecycle/closing_list.h"
#include "whatsapp/application/chat_service.h"
#include "whatsapp/application/linked_phone_info_service.h"
#include "whatsapp/application/selecting_message_port.h"
#include "whatsapp/application/send_guard.h"
#include "whatsapp/application/template_deletion_service.h"
#include "whatsapp/application/template_credential_readers.h"
#include "whatsapp/application/template_repository.h"
#include "whatsapp/application/template_submission_service.h"
#include "whatsapp/application/template_sync_service.h"
#include "whatsapp/application/welcome_message_service.h"
#include "whatsapp/application/whatsapp_send_action.h"
#include "whatsapp/application/whatsapp_template_gate.h"
#include "whatsapp/application/variable_resolver.h"
#include "whatsapp/application/whatsapp_service.h"
#include "whatsapp/infrastructure/cloud_api_message_adapter.h"
#include "whatsapp/infrastructure/loopback_sign_up_session.h"
#include "whatsapp/infrastructure/sqlite_chat_repository.h"
#include "whatsapp/infrastructure/sqlite_template_repository.h"
#include "whatsapp/infrastructure/sqlite_whatsapp_sent_message_repository.h"
#include "whatsapp/infrastructure/sqlite_whatsapp_settings_repository.h"
#include "whatsapp/infrastructure/secure_whatsapp_token_storage.h"
#include "whatsapp/infrastructure/whatsapp_cloud_api_client.h"
#include "whatsapp/infrastructure/whatsapp_phone_info_service.h"

namespace tallyra {

// Fills in the real HTTP client and timer-based waiter where the caller gave none. After this both
// can be used without a null check.
WhatsAppModule::WhatsAppModule(Deps deps) : m_deps(std::move(deps))
{
    if (!m_deps.makeHttpClient)
        m_deps.makeHttpClient = [] { return std::make_shared<QtHttpClient>(); };
    if (!m_deps.waiter)
        m_deps.waiter = std::make_shared<TimerWaiter>();
}

WhatsAppModule::~WhatsAppModule() = default;

// Returns a factory that makes a fresh session at each call, while the opener is shared between
// them. The closure owns its copies and does not refer to the module.
SignUpSessionFactory WhatsAppModule::signUpSessions(std::shared_ptr<UrlOpener> opener, QString administrationHost)
{
    return [opener = std::move(opener), host = std::move(administrationHost)]() -> std::unique_ptr<SignUpSession> {
        return std::make_unique<LoopbackSignUpSession>(opener, host);
    };
}

// Makes a new client at each call, so a caller that wants to reuse one has to keep it. The closing
// callback holds a shared pointer, which keeps the client alive until the closing list lets go of
// it, even if its user is destroyed earlier.
std::shared_ptr<HttpClient> WhatsAppModule::plainHttpClient()
{
    std::shared_ptr<HttpClient> client = m_deps.makeHttpClient();
    m_deps.atEnd.add([client] { client->close(); });
    return client;
}

std::shared_ptr<WhatsAppSettingsRepository> WhatsAppModule::settingsRepository()
{
    if (!m_settingsRepository)
        m_settingsRepository = std::make_shared<SqliteWhatsAppSettingsRepository>(m_deps.database, m_deps.clock);
    return m_settingsRepository;
}

std::shared_ptr<WhatsAppSecureTokenStorage> WhatsAppModule::tokenStorage()
{
    if (!m_tokenStorage)
        m_tokenStorage = std::make_shared<SecureWhatsAppTokenStorage>(m_deps.secureStore);
    return m_tokenStorage;
}

std::shared_ptr<WhatsAppService> WhatsAppModule::service()
{
    if (!m_service)
        m_service = std::make_shared<WhatsAppService>(settingsRepository(), tokenStorage());
    return m_service;
}

// The one cached load of the credentials, shared by the message port, the phone information, the
// template readers and the deletion service. The loader owns the service it calls. The returned
// reference points into m_credentials, so it is valid as long as that object is.
CachedFuture<WhatsAppCredentials>& WhatsAppModule::credentials()
{
    if (!m_credentials) {
        std::shared_ptr<WhatsAppService> loader = service();
        m_credentials = std::make_shared<CachedFuture<WhatsAppCredentials>>([loader] { return loader->load(); });
    }
    return *m_credentials;
}

// Looks only at what the cache holds now: with no value there, the answer is false, the same as
// for a link that is not verified.
bool WhatsAppModule::testPassed()
{
    const std::optional<WhatsAppCredentials> loaded = credentials().peek();
    return loaded && loaded->connectionVerified;
}

// The client for Cloud API calls, with a plain client wrapped in one that logs to the API log. The
// wrapper is built completely, retry included, before it is stored in the member.
std::shared_ptr<HttpClient> WhatsAppModule::cloudApiHttpClient()
{
    if (!m_cloudApiHttpClient) {
        auto logging = std::make_shared<LoggingHttpClient>(plainHttpClient(), m_deps.apiLog, m_deps.database,
                                                           QStringLiteral("meta-cloud-api"), 4000, m_deps.clock);
        // A call's row waits out a busy database instead of being dropped.
        auto retry = std::make_shared<db::BusyRetry>(m_deps.database, m_deps.waiter);
        // The closure shares ownership of the retry object, which would otherwise be destroyed at
        // the end of this block.
        logging->setWriteRetry([retry](std::exception_ptr error, int failures) { return retry->again(error, failures); });
        m_cloudApiHttpClient = std::move(logging);
    }
    return m_cloudApiHttpClient;
}

std::shared_ptr<WhatsAppCloudApiClient> WhatsAppModule::cloudApiClient()
{
    if (!m_cloudApiClient)
        m_cloudApiClient =
            std::make_shared<WhatsAppCloudApiClient>(cloudApiHttpClient(), m_deps.messagingApi, QStringLiteral("v22.0"),
                                                     m_deps.cloudApiTimeout.value_or(WhatsAppCloudApiClient::kTimeout),
                                                     m_deps.clock);
    return m_cloudApiClient;
}

// Chooses how messages leave, using the shared credentials: it gets a logging adapter and a
// factory that builds a live adapter for a phone number id. The live adapters share one plain HTTP
// client, so their requests do not pass through the LoggingHttpClient of cloudApiHttpClient().
std::shared_ptr<SelectingMessagePort> WhatsAppModule::messagePort()
{
    if (!m_messagePort) {
        // Called for its effect: it makes sure m_credentials is set, since the pointer itself is
        // passed to the port below and would be null if nobody had asked for the credentials yet.
        credentials();
        m_messageHttpClient = plainHttpClient();
        SelectingMessagePort::LiveFactory live = [http = m_messageHttpClient, tokens = tokenStorage(),
                                                  base = m_deps.messagingApi](const QString& phoneNumberId) {
            return std::make_shared<CloudApiMessageAdapter>(http, tokens, base, phoneNumberId);
        };
        m_messagePort = std::make_shared<SelectingMessagePort>(
            m_credentials, std::make_shared<LoggingMessageAdapter>(m_deps.clock), std::move(live));
    }
    return m_messagePort;
}

std::shared_ptr<WhatsappSentMessageRepository> WhatsAppModule::sentMessageRepository()
{
    if (!m_sentMessageRepository)
        m_sentMessageRepository = std::make_shared<SqliteWhatsappSentMessageRepository>(m_deps.database);
    return m_sentMessageRepository;
}

std::shared_ptr<WhatsAppConnectionService> WhatsAppModule::connectionService()
{
    if (!m_connectionService)
        m_connectionService = std::make_shared<WhatsAppConnectionService>(
            m_deps.accountBearerToken, settingsRepository(), tokenStorage(), plainHttpClient(), m_deps.makerApi);
    return m_connectionService;
}

std::shared_ptr<IWhatsAppPhoneInfoService> WhatsAppModule::phoneInfoService()
{
    if (!m_phoneInfoService)
        m_phoneInfoService = std::make_shared<WhatsAppPhoneInfoService>(plainHttpClient(), m_deps.messagingApi);
    return m_phoneInfoService;
}

std::shared_ptr<LinkedPhoneInfoService> WhatsAppModule::linkedPhoneInfo()
{
    if (!m_linkedPhoneInfo) {
        // The this-> is needed because the local variable hides the method of the same name. The
        // service keeps a plain pointer to the cache that m_credentials owns, so it must not be
        // used after that cache is gone.
        CachedFuture<WhatsAppCredentials>* credentials = &this->credentials();
        m_linkedPhoneInfo = std::make_shared<LinkedPhoneInfoService>(LinkedPhoneInfoService::Deps{
            .loadCredentials = [credentials] { return credentials->get(); },
            .tokens = tokenStorage(),
            .phoneInfo = phoneInfoService(),
        });
    }
    return m_linkedPhoneInfo;
}

// An undecided mode counts as test mode: nullopt gives true, and only a definite false reports
// live sending.
bool WhatsAppModule::sendsInTestMode()
{
    return messagePort()->isTestMode().value_or(true);
}

// The catalogue cannot be built without the audit factory, as its writes go through the audited
// wrapper. The check comes before anything is stored, so after the StateError the member is still
// empty and the next call checks again.
std::shared_ptr<TemplateRepository> WhatsAppModule::templateRepository()
{
    if (!m_templateRepository) {
        if (!m_deps.audit)
            throw StateError(QStringLiteral("El catálogo de plantillas necesita el registro de auditoría"));
        m_templateRepository =
            std::make_shared<AuditedTemplateRepository>(std::make_shared<SqliteTemplateRepository>(), m_deps.audit());
    }
    return m_templateRepository;
}

// The cached catalogue. Its loader runs later than this call and keeps a pointer to the database
// connection, which therefore has to outlive the cache; the repository is kept alive by the
// closure.
CachedFuture<QList<MessageTemplate>>& WhatsAppModule::templatesList()
{
    if (!m_templatesList) {
        std::shared_ptr<TemplateRepository> repository = templateRepository();
        db::DatabaseConnection* database = &m_deps.database;
        m_templatesList = std::make_shared<CachedFuture<QList<MessageTemplate>>>(
            [repository, database] { return listCatalogueTemplates(*repository, *database); });
    }
    return *m_templatesList;
}

// Built anew for each caller, but over the same cached credentials, so the submission, guard and
// sync services read from one source.
TemplateCredentialReaders WhatsAppModule::templateCredentials()
{
    return TemplateCredentialReaders::over(credentials());
}

std::shared_ptr<TemplateSubmissionService> WhatsAppModule::templateSubmission()
{
    if (!m_templateSubmission)
        m_templateSubmission = std::make_shared<TemplateSubmissionService>(templateRepository(), cloudApiClient(),
                                                                           m_deps.database, templateCredentials());
    return m_templateSubmission;
}

std::shared_ptr<SendGuard> WhatsAppModule::sendGuard()
{
    if (!m_sendGuard)
        m_sendGuard = std::make_shared<SendGuard>(templateRepository(), cloudApiClient(), m_deps.database,
                                                  templateCredentials(), m_deps.clock);
    return m_sendGuard;
}

// Joins the submission service and the send guard over the same repository, database and clock.
// Everything that asks for the gate needs the audit factory too, since templateRepository() throws
// StateError without it.
std::shared_ptr<WhatsAppTemplateGate> WhatsAppModule::templateGate()
{
    if (!m_templateGate)
        m_templateGate = std::make_shared<WhatsAppTemplateGateImpl>(templateRepository(), m_deps.database,
                                                                    templateSubmission(), sendGuard(), m_deps.clock);
    return m_templateGate;
}

// Takes only the access token reader from the credentials, unlike submission and the guard, which
// receive the whole set. Ids for templates come from the generator passed here.
std::shared_ptr<TemplateSyncService> WhatsAppModule::templateSync()
{
    if (!m_templateSync)
        m_templateSync = std::make_shared<TemplateSyncService>(cloudApiClient(), templateRepository(), m_deps.database,
                                                               [] { return generateTemplateId(); },
                                                               templateCredentials().accessToken, m_deps.clock);
    return m_templateSync;
}

std::shared_ptr<TemplateDeletionService> WhatsAppModule::templateDeletion()
{
    if (!m_templateDeletion) {
        // A plain pointer into the shared cache, under the same lifetime rule as in
        // linkedPhoneInfo().
        CachedFuture<WhatsAppCredentials>* link = &credentials();
        m_templateDeletion = std::make_shared<TemplateDeletionService>(templateRepository(), cloudApiClient(),
                                                                       m_deps.database, [link] { return link->get(); });
    }
    return m_templateDeletion;
}

std::shared_ptr<ChatRepository> WhatsAppModule::chatRepository()
{
    if (!m_chatRepository)
        m_chatRepository = std::make_shared<SqliteChatRepository>();
    return m_chatRepository;
}

std::shared_ptr<ChatService> WhatsAppModule::chatService()
{
    if (!m_chatService) {
        std::shared_ptr<WhatsAppCloudApiClient> client = cloudApiClient();
        // Gives the chat service a single function in place of the whole API client, which the
        // closure keeps alive. All four arguments are strings, so their order (token, phone number
        // id, text, recipient) must match on both sides; the compiler would not notice a swap.
        ChatService::SendText send = [client](QString accessToken, QString phoneNumberId, QString text, QString to) {
            return client->sendTextMessage(std::move(accessToken), std::move(phoneNumberId), std::move(text),
                                           std::move(to));
        };
        m_chatService = std::make_shared<ChatService>(chatRepository(), m_deps.database, std::move(send), m_deps.clock);
    }
    return m_chatService;
}

// Template sends through the gate and the message port, built without the audit log or the chat
// service. welcomeSends() uses the same gate and port but passes those two as well.
std::shared_ptr<WhatsAppSendAction> WhatsAppModule::templateSends()
{
    if (!m_templateSends)
        m_templateSends = std::make_shared<WhatsAppSendAction>(templateGate(), messagePort(), m_deps.clock);
    return m_templateSends;
}

std::shared_ptr<WhatsAppSendAction> WhatsAppModule::welcomeSends()
{
    if (!m_welcomeSends)
        m_welcomeSends = recordedTemplateSends(templateGate(), messagePort(), m_deps.clock,
                                               m_deps.audit ? m_deps.audit() : nullptr, chatService());
    return m_welcomeSends;
}

std::shared_ptr<WelcomeMessageService> WhatsAppModule::welcomeMessages()
{
    if (!m_welcomeMessages)
        m_welcomeMessages = std::make_shared<WelcomeMessageService>(welcomeSends());
    return m_welcomeMessages;
}

// One cached history per client: two calls for client 7 return the same cache, while client 8 gets
// its own. Entries are created on demand and are not removed here.
CachedFuture<QList<ChatMessage>>& WhatsAppModule::chatHistory(qint64 clientId)
{
    // Looking up an unknown client inserts an empty pointer, filled just below. The slot is a
    // reference into the container, so nothing may add another client before it is assigned. The
    // returned cache is a separate heap object and does not move when the container grows.
    std::shared_ptr<CachedFuture<QList<ChatMessage>>>& slot = m_chatHistories[clientId];
    if (!slot) {
        std::shared_ptr<ChatRepository> repository = chatRepository();
        db::DatabaseConnection* database = &m_deps.database;
        slot = std::make_shared<CachedFuture<QList<ChatMessage>>>(
            [repository, database, clientId] { return repository->getHistoryByClient(*database, clientId); });
    }
    return *slot;
}

// The shared resolver, bound to the module's own database. It needs the ledger factory and throws
// StateError without it, leaving the member empty.
std::shared_ptr<VariableResolver> WhatsAppModule::variableResolver()
{
    if (!m_variableResolver) {
        if (!m_deps.ledger)
            throw StateError(QStringLiteral("Las variables de los templates necesitan la cuenta corriente"));
        m_variableResolver = buildVariableResolver(m_deps.ledger(), m_deps.database, m_deps.clock);
    }
    return m_variableResolver;
}

VariableResolverFactory WhatsAppModule::variableResolvers()
{
    // Checked when the factory is requested, so a missing ledger shows up at once and not at the
    // first resolver built from it.
    if (!m_deps.ledger)
        throw StateError(QStringLiteral("Las variables de los templates necesitan la cuenta corriente"));
    std::shared_ptr<LedgerRepository> ledger = m_deps.ledger();
    std::shared_ptr<const Clock> clock = m_deps.clock;
    // Unlike variableResolver(), each call makes a new resolver on the executor it is given,
    // limited to the clients and codes passed in. The closure owns the ledger and the clock and
    // does not refer to the module; the executor is only borrowed from the caller.
    return [ledger, clock](db::Executor& executor, QHash<qint64, QList<qint64>> consolidatedFor,
                           QList<qint64> clientIds, QSet<QString> codes) {
        return buildVariableResolverFor(ledger, executor, clock, std::move(consolidatedFor), std::move(clientIds),
                                        std::move(codes));
    };
}

} // namespace tallyra
