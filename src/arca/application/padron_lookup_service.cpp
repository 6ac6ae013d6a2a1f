/*
 * Asks for a ticket for the registry service first, since the registry call takes the token as an
 * argument, and then looks the CUIT up with it. An exception from either step goes straight to the
 * caller.
 */
#include "arca/application/padron_lookup_service.h"

namespace tallyra {

PadronLookupService::PadronLookupService(std::shared_ptr<ArcaAuthPort> tickets, std::shared_ptr<PadronPort> registry,
                                         ArcaEnvironment environment, Cuit studioCuit)
    : m_tickets(std::move(tickets))
    , m_registry(std::move(registry))
    , m_environment(environment)
    , m_studioCuit(std::move(studioCuit))
{
}

QCoro::Task<PadronRecord> PadronLookupService::getPersona(Cuit cuit)
{
    // Both held for the whole lookup, even if the wiring is rebuilt meanwhile.
    const std::shared_ptr<ArcaAuthPort> tickets = m_tickets;
    const std::shared_ptr<PadronPort> registry = m_registry;
    // The ticket is asked for with the studio's CUIT; the CUIT being looked up goes only to the
    // registry.
    QCoro::Task<AuthToken> ticketing = tickets->tokenFor(padron::kService, m_studioCuit);
    const AuthToken token = co_await std::move(ticketing);
    QCoro::Task<PadronRecord> asking = registry->getPersona(cuit, token, m_environment);
    PadronRecord record = co_await std::move(asking);
    co_return record;
}

} // namespace tallyra
