/*
 * Serves a client's ARCA data by handing each request to the matching repository, whose task is
 * returned as it is. Only the fresh portal read has steps of its own: it first asks the source for
 * a reader, and the absence of one becomes false instead of an error.
 */
#include "arca/application/arca_client_service.h"

#include "arca/application/fiscal_status_service.h"

namespace tallyra {

namespace {

// The source is taken by value so that the coroutine's frame holds its own copy across the
// suspensions.
QCoro::Task<bool> pullWith(ArcaClientService::FiscalStatusServiceSource source, qint64 clientId)
{
    QCoro::Task<std::shared_ptr<FiscalStatusService>> finding = source();
    const std::shared_ptr<FiscalStatusService> service = co_await std::move(finding);
    if (!service)
        co_return false;
    // The pulled status is dropped; callers get it through fiscalStatus(). A failed pull reaches
    // them as an exception, not as false.
    QCoro::Task<FiscalStatus> pulling = service->pull(clientId);
    co_await std::move(pulling);
    co_return true;
}

} // namespace

ArcaClientService::ArcaClientService(Deps deps)
    : m_deps(std::move(deps))
{
}

QCoro::Task<QList<Delegation>> ArcaClientService::delegations(qint64 clientId)
{
    return m_deps.delegations->listForClient(clientId);
}

QCoro::Task<std::optional<FiscalStatus>> ArcaClientService::fiscalStatus(qint64 clientId)
{
    return m_deps.fiscalStatuses->getForClient(clientId);
}

QCoro::Task<bool> ArcaClientService::pullFiscalStatus(qint64 clientId)
{
    // A free coroutine: nothing of this object is touched once the portal is being read.
    return pullWith(m_deps.fiscalStatusService, clientId);
}

QCoro::Task<void> ArcaClientService::storeClaveFiscal(qint64 clientId, SecretText clave)
{
    return m_deps.claveFiscal->store(clientId, std::move(clave));
}

} // namespace tallyra
