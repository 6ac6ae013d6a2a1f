#pragma once

#include <memory>

namespace tallyra {

namespace db {
class DatabaseConnection;
}

class UnavailableFlowEngine;
class UnavailableFlowRepository;
class UnavailableSupportApi;
class UnavailableUpdateService;

// The areas this version does not have yet: their stand-ins, which refuse with a clear message.
// Each is built at its first use and the same one handed out for the rest of the run.
class UnavailableFeaturesModule {
public:
    struct Deps {
        db::DatabaseConnection& database;
    };

    explicit UnavailableFeaturesModule(Deps deps);
    ~UnavailableFeaturesModule();
    UnavailableFeaturesModule(const UnavailableFeaturesModule&) = delete;
    UnavailableFeaturesModule& operator=(const UnavailableFeaturesModule&) = delete;

    // Automation flows.
    UnavailableFlowRepository& flowRepository();
    UnavailableFlowEngine& flowEngine();

    // The account services.
    UnavailableSupportApi& supportApi();
    UnavailableUpdateService& updateService();

private:
    Deps m_deps;
    std::unique_ptr<UnavailableFlowRepository> m_flowRepository;
    std::unique_ptr<UnavailableFlowEngine> m_flowEngine;
    std::unique_ptr<UnavailableSupportApi> m_supportApi;
    std::unique_ptr<UnavailableUpdateService> m_updateService;
};

} // namespace tallyra
