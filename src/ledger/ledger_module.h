#pragma once

#include <memory>

namespace tallyra {

namespace db {
class DatabaseConnection;
}

class ClientModule;
class Clock;
class ConsolidatedBalanceService;
class CurrentAccountService;
class LedgerRepository;
class LedgerService;
class ServiceCatalogModule;

// The clients' current accounts: the ledger store and the services over it. Each is built at
// its first use and the same one handed out for the rest of the run.
class LedgerModule {
public:
    struct Deps {
        db::DatabaseConnection& database;
        std::shared_ptr<const Clock> clock;
        ClientModule& clients;
        ServiceCatalogModule& catalogue;
    };

    explicit LedgerModule(Deps deps);
    ~LedgerModule();
    LedgerModule(const LedgerModule&) = delete;
    LedgerModule& operator=(const LedgerModule&) = delete;

    std::shared_ptr<LedgerService> service();
    std::shared_ptr<ConsolidatedBalanceService> consolidatedBalanceService();
    // The current account tab's use cases.
    std::shared_ptr<CurrentAccountService> currentAccountService();

private:
    friend class LedgerModuleInternals;
    // What only the wiring reaches, through LedgerModuleInternals.
    std::shared_ptr<LedgerRepository> repository();

    Deps m_deps;
    std::shared_ptr<LedgerRepository> m_repository;
    std::shared_ptr<LedgerService> m_service;
    std::shared_ptr<ConsolidatedBalanceService> m_consolidatedBalanceService;
    std::shared_ptr<CurrentAccountService> m_currentAccountService;
};

} // namespace tallyra
