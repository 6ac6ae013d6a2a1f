/*
 * Builds the ledger's store and its services, each at the first call that needs it, and keeps them
 * in members. The ledger service and the consolidated balance service share one repository, and
 * the current account service sits on top of the ledger service. No lock guards the null checks,
 * so first calls must not run at the same time.
 */
#include "ledger/ledger_module.h"

#include "client/client_module.h"
#include "db/sqlite/executor.h"
#include "ledger/application/consolidated_balance_service.h"
#include "ledger/application/current_account_service.h"
#include "ledger/application/ledger_service.h"
#include "ledger/infrastructure/sqlite_ledger_repository.h"
#include "service_catalog/service_catalog_module.h"

namespace tallyra {

// The database and both modules are held by reference, so they must outlive this object.
LedgerModule::LedgerModule(Deps deps)
    : m_deps(std::move(deps))
{
}

LedgerModule::~LedgerModule() = default;

std::shared_ptr<LedgerRepository> LedgerModule::repository()
{
    if (!m_repository)
        m_repository = std::make_shared<SqliteLedgerRepository>();
    return m_repository;
}

std::shared_ptr<LedgerService> LedgerModule::service()
{
    if (!m_service)
        m_service = std::make_shared<LedgerService>(repository(), m_deps.clients.reader(), m_deps.catalogue.reader(),
                                                    m_deps.clock, m_deps.database);
    return m_service;
}

std::shared_ptr<ConsolidatedBalanceService> LedgerModule::consolidatedBalanceService()
{
    if (!m_consolidatedBalanceService)
        m_consolidatedBalanceService =
            std::make_shared<ConsolidatedBalanceService>(repository(), m_deps.clients.reader(), m_deps.database);
    return m_consolidatedBalanceService;
}

// The first call also builds the repository and the ledger service if nothing has asked for them
// yet.
std::shared_ptr<CurrentAccountService> LedgerModule::currentAccountService()
{
    if (!m_currentAccountService)
        m_currentAccountService =
            std::make_shared<CurrentAccountService>(service(), m_deps.clients.service(), m_deps.catalogue.service());
    return m_currentAccountService;
}

} // namespace tallyra
