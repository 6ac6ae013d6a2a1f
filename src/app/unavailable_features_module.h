#pragma once

#include <memory>

namespace tallyra {

namespace db {
class DatabaseConnection;
}

class ClosingList;
class Clock;
class HttpClient;
class SettingsModule;
class UnavailableFlowEngine;
class UnavailableFlowRepository;
class UnavailableSupportApi;
class UnavailableTemplateSyncService;
class UnavailableTermsService;
class UnavailableUpdateService;
class UnavailableWhatsAppMessagePort;
class UnavailableWhatsAppService;

// The areas this version does not have yet: their stand-ins, which refuse with a clear message,
// and the messaging API's HTTP client already in place for them. Each is built at its first use
// and the same one handed out for the rest of the run.
class UnavailableFeaturesModule {
public:
    struct Deps {
        db::DatabaseConnection& database;
        std::shared_ptr<const Clock> clock;
        // Its API log records the messaging calls.
        SettingsModule& settings;
        // The HTTP client is closed through it at the end of the run.
        ClosingList& atEnd;
    };

    explicit UnavailableFeaturesModule(Deps deps);
    ~UnavailableFeaturesModule();
    UnavailableFeaturesModule(const UnavailableFeaturesModule&) = delete;
    UnavailableFeaturesModule& operator=(const UnavailableFeaturesModule&) = delete;

    // Messaging. Every call of its HTTP client is recorded in the API log as "meta-cloud-api",
    // bodies cut at 4000 characters.
    std::shared_ptr<HttpClient> messagingApiHttpClient();
    UnavailableWhatsAppService& whatsAppService();
    UnavailableWhatsAppMessagePort& whatsAppMessagePort();
    // Messaging is in test mode while no live message port exists.
    bool isModosPrueba();
    UnavailableTemplateSyncService& templateSyncService();

    // Automation flows.
    UnavailableFlowRepository& flowRepository();
    UnavailableFlowEngine& flowEngine();

    // The account services.
    UnavailableSupportApi& supportApi();
    UnavailableTermsService& termsService();
    UnavailableUpdateService& updateService();

private:
    Deps m_deps;
    std::shared_ptr<HttpClient> m_messagingApiHttpClient;
    std::unique_ptr<UnavailableWhatsAppService> m_whatsAppService;
    std::unique_ptr<UnavailableWhatsAppMessagePort> m_whatsAppMessagePort;
    std::unique_ptr<UnavailableTemplateSyncService> m_templateSyncService;
    std::unique_ptr<UnavailableFlowRepository> m_flowRepository;
    std::unique_ptr<UnavailableFlowEngine> m_flowEngine;
    std::unique_ptr<UnavailableSupportApi> m_supportApi;
    std::unique_ptr<UnavailableTermsService> m_termsService;
    std::unique_ptr<UnavailableUpdateService> m_updateService;
};

} // namespace tallyra
