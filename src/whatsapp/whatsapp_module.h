#pragma once

#include "whatsapp/application/sign_up_session.h"
#include "whatsapp/application/whatsapp_connection_service.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QUrl>

#include <chrono>
#include <optional>

#include <functional>
#include <map>
#include <memory>

namespace tallyra {

namespace db {
class DatabaseConnection;
class Executor;
}

template <typename T>
class CachedFuture;

class ApiLogRepository;
class AuditServicePort;
struct ChatMessage;
class ChatRepository;
class ChatService;
class LedgerRepository;
class VariableResolver;
class MessageTemplate;
class TemplateRepository;
class ClosingList;
class Clock;
class HttpClient;
class IWhatsAppPhoneInfoService;
class LinkedPhoneInfoService;
class SecureStore;
class SelectingMessagePort;
class SendGuard;
struct TemplateCredentialReaders;
class TemplateSubmissionService;
class TemplateSyncService;
class WhatsAppTemplateGate;
class Waiter;
class TemplateDeletionService;
class UrlOpener;
class WhatsAppCloudApiClient;
struct WhatsAppCredentials;
class WhatsAppSecureTokenStorage;
class WhatsAppService;
class WhatsAppSettingsRepository;
class WhatsappSentMessageRepository;
class WelcomeMessageService;
class WhatsAppSendAction;

// WhatsApp messaging: the stored link and its token, the credentials every reader shares, the
// cloud API client, the message port, the linking service and the phone information. Each object
// is built at its first use and the same one handed out for the rest of the run.
class WhatsAppModule {
public:
    struct Deps {
        db::DatabaseConnection& database;
        std::shared_ptr<const Clock> clock;
        // The API log that records the cloud API client's calls.
        std::shared_ptr<ApiLogRepository> apiLog;
        std::shared_ptr<SecureStore> secureStore;
        // The account's bearer token for the maker's linking endpoints (none without a session).
        WhatsAppConnectionService::BearerTokenSource accountBearerToken;
        // The messaging provider's cloud API and the maker's API.
        QUrl messagingApi;
        QUrl makerApi;
        // The HTTP clients are closed through it at the end of the run.
        ClosingList& atEnd;
        // Builds each plain HTTP client (default: over Qt's network access).
        std::function<std::shared_ptr<HttpClient>()> makeHttpClient = {};
        // The audit trail the template store records through (built at its first use).
        std::function<std::shared_ptr<AuditServicePort>()> audit = {};
        // The ledger store the variable resolver reads (built at its first use).
        std::function<std::shared_ptr<LedgerRepository>()> ledger = {};
        // What pauses while the API log waits out a busy database (default: a timer).
        std::shared_ptr<Waiter> waiter = {};
        // The cloud API's time limit per call (default: WhatsAppCloudApiClient::kTimeout).
        std::optional<std::chrono::milliseconds> cloudApiTimeout = {};
    };

    explicit WhatsAppModule(Deps deps);
    ~WhatsAppModule();
    WhatsAppModule(const WhatsAppModule&) = delete;
    WhatsAppModule& operator=(const WhatsAppModule&) = delete;

    std::shared_ptr<WhatsAppService> service();
    // The loaded credentials, kept until invalidated (the connection screen does so after every
    // change of the link).
    CachedFuture<WhatsAppCredentials>& credentials();
    // True once the credentials loaded and the connection is verified.
    bool testPassed();

    std::shared_ptr<WhatsAppConnectionService> connectionService();
    // The sign-up the connection screen starts: the browser opens it through `opener` and comes
    // back to a loopback address, trusted only from a page of `administrationHost`.
    static SignUpSessionFactory signUpSessions(std::shared_ptr<UrlOpener> opener, QString administrationHost);
    std::shared_ptr<IWhatsAppPhoneInfoService> phoneInfoService();
    // The linked number's quality and tier, asked with the stored link and token.
    std::shared_ptr<LinkedPhoneInfoService> linkedPhoneInfo();
    // Whether sends go to the test mode now: also while the link loads or could not be read.
    bool sendsInTestMode();

    // The stored templates that have an id, in store order, until invalidated: whoever changes
    // the catalogue (sync, submission, deletion) invalidates it afterwards.
    CachedFuture<QList<MessageTemplate>>& templatesList();

    // Submits a template for approval under its next versioned name.
    std::shared_ptr<TemplateSubmissionService> templateSubmission();
    // Refuses templates that are not approved; remembers each status for five minutes.
    std::shared_ptr<SendGuard> sendGuard();
    // The built-in templates: their status, the send check and their first registration.
    std::shared_ptr<WhatsAppTemplateGate> templateGate();
    // The full and the pending sync of the catalogue with the provider.
    std::shared_ptr<TemplateSyncService> templateSync();
    // Deletion of a template at the provider and locally.
    std::shared_ptr<TemplateDeletionService> templateDeletion();
    // Free text always goes to the cloud API directly: the test mode of the message port does not
    // apply to it.
    std::shared_ptr<ChatService> chatService();
    // One built-in template to one client through the template gate and the message port; these
    // sends record nothing of their own.
    std::shared_ptr<WhatsAppSendAction> templateSends();
    // The same for the welcome message, whose send is audited and kept in the client's chat.
    std::shared_ptr<WhatsAppSendAction> welcomeSends();
    // The consent section's welcome send over welcomeSends().
    std::shared_ptr<WelcomeMessageService> welcomeMessages();
    // The client's history, read at the first use and kept for the run until invalidated (a
    // successful send from the chat does so).
    CachedFuture<QList<ChatMessage>>& chatHistory(qint64 clientId);
    // The default resolver: every client's facts from its own entries only.
    // Throws StateError when the module was built without a ledger store.
    std::shared_ptr<VariableResolver> variableResolver();

private:
    friend class WhatsAppModuleInternals;
    // What only the wiring reaches, through WhatsAppModuleInternals.
    std::shared_ptr<WhatsAppSettingsRepository> settingsRepository();
    std::shared_ptr<WhatsAppSecureTokenStorage> tokenStorage();
    // Every call of this client is recorded in the API log as "meta-cloud-api", bodies cut at
    // 4000 characters.
    std::shared_ptr<HttpClient> cloudApiHttpClient();
    std::shared_ptr<WhatsAppCloudApiClient> cloudApiClient();
    // Live once the link is verified, test mode otherwise; follows every reload of the credentials.
    std::shared_ptr<SelectingMessagePort> messagePort();
    std::shared_ptr<WhatsappSentMessageRepository> sentMessageRepository();
    // The template catalogue as every user of it gets it: the store with its audit trail.
    // Throws StateError when the module was built without an audit trail.
    std::shared_ptr<TemplateRepository> templateRepository();
    // The business account id and access token of the current link, read anew at each call.
    TemplateCredentialReaders templateCredentials();
    std::shared_ptr<ChatRepository> chatRepository();
    // A run's resolvers over a given executor, reading the ledger store; throws StateError without one.
    std::function<QCoro::Task<std::shared_ptr<VariableResolver>>(db::Executor&, QHash<qint64, QList<qint64>>,
                                                                 QList<qint64>, QSet<QString>)>
    variableResolvers();

    std::shared_ptr<HttpClient> plainHttpClient();

    Deps m_deps;
    std::shared_ptr<WhatsAppSettingsRepository> m_settingsRepository;
    std::shared_ptr<WhatsAppSecureTokenStorage> m_tokenStorage;
    std::shared_ptr<WhatsAppService> m_service;
    std::shared_ptr<CachedFuture<WhatsAppCredentials>> m_credentials;
    std::shared_ptr<HttpClient> m_cloudApiHttpClient;
    std::shared_ptr<WhatsAppCloudApiClient> m_cloudApiClient;
    std::shared_ptr<HttpClient> m_messageHttpClient;
    std::shared_ptr<SelectingMessagePort> m_messagePort;
    std::shared_ptr<WhatsappSentMessageRepository> m_sentMessageRepository;
    std::shared_ptr<WhatsAppConnectionService> m_connectionService;
    std::shared_ptr<IWhatsAppPhoneInfoService> m_phoneInfoService;
    std::shared_ptr<LinkedPhoneInfoService> m_linkedPhoneInfo;
    std::shared_ptr<TemplateRepository> m_templateRepository;
    std::shared_ptr<CachedFuture<QList<MessageTemplate>>> m_templatesList;
    std::shared_ptr<TemplateSubmissionService> m_templateSubmission;
    std::shared_ptr<SendGuard> m_sendGuard;
    std::shared_ptr<WhatsAppTemplateGate> m_templateGate;
    std::shared_ptr<TemplateSyncService> m_templateSync;
    std::shared_ptr<TemplateDeletionService> m_templateDeletion;
    std::shared_ptr<ChatRepository> m_chatRepository;
    std::shared_ptr<ChatService> m_chatService;
    std::shared_ptr<WhatsAppSendAction> m_templateSends;
    std::shared_ptr<WhatsAppSendAction> m_welcomeSends;
    std::shared_ptr<WelcomeMessageService> m_welcomeMessages;
    std::map<qint64, std::shared_ptr<CachedFuture<QList<ChatMessage>>>> m_chatHistories;
    std::shared_ptr<VariableResolver> m_variableResolver;
};

} // namespace tallyra
