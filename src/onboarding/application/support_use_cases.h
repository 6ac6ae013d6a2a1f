#pragma once

#include "onboarding/application/account_readers.h"
#include "onboarding/application/support_ports.h"

#include <memory>

namespace tallyra {

class Clock;

// Validates a draft, sends it and caches the new ticket as "Nuevo".
class SubmitTicketUseCase {
public:
    SubmitTicketUseCase(std::shared_ptr<SupportApiPort> api, std::shared_ptr<TicketRepositoryPort> cache,
                        QString productSlug, QString appVersion, InstallationIdSource machineId,
                        std::shared_ptr<const Clock> clock);
    // The ticket id. A broken rule is a TicketValidationError and nothing is sent.
    QCoro::Task<QString> execute(SupportTicketDraft draft);

private:
    std::shared_ptr<SupportApiPort> m_api;
    std::shared_ptr<TicketRepositoryPort> m_cache;
    QString m_productSlug;
    QString m_appVersion;
    InstallationIdSource m_machineId;
    std::shared_ptr<const Clock> m_clock;
};

// Refreshes the cache from the desk when it answers, then gives the cache: what the desk last
// said stays listed while it cannot be reached, and the listing says it was not refreshed.
class ListMyTicketsUseCase {
public:
    static constexpr int kLimit = 50;
    ListMyTicketsUseCase(std::shared_ptr<SupportApiPort> api, std::shared_ptr<TicketRepositoryPort> cache);
    QCoro::Task<MyTicketsListing> execute();

private:
    std::shared_ptr<SupportApiPort> m_api;
    std::shared_ptr<TicketRepositoryPort> m_cache;
};

// Hides the ticket here at once, then deletes it at the desk (whose failure reaches the caller).
class DeleteMyTicketUseCase {
public:
    DeleteMyTicketUseCase(std::shared_ptr<SupportApiPort> api, std::shared_ptr<TicketRepositoryPort> cache);
    QCoro::Task<void> execute(QString id);

private:
    std::shared_ptr<SupportApiPort> m_api;
    std::shared_ptr<TicketRepositoryPort> m_cache;
};

} // namespace tallyra
