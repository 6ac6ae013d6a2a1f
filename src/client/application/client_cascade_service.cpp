/*
 * Changes a client's tipo or categoría and, in the same transaction, ends the service assignments
 * that the change no longer allows. A preview works out which open assignments would close,
 * without writing anything; each confirm method computes that preview again and passes it to
 * confirmIn(), which does the writing. The methods without an executor parameter use m_executor,
 * and their confirm versions open a transaction, while those ending in On work inside the
 * caller's. Each confirmation reads the clock once, so the assignments it ends are all measured
 * against the same instant.
 */
#include "client/application/client_cascade_service.h"

#include "client/domain/client_repository.h"
#include "db/sqlite/executor.h"
#include "platform/clock.h"
#include "platform/studio_day.h"
#include "service_catalog/domain/service_catalog_repository.h"

#include <QHash>

#include <functional>

namespace tallyra {

// The result is midnight UTC of the later of two days. With today 10 March, an assignment begun on
// 1 March ends on 10 March, and one that starts on 1 April ends on 1 April.
QDateTime cascadeEndDate(const ServiceAssignment& assignment, const QDateTime& now)
{
    const QDate today = studioDayOf(now);
    const QDate start = assignment.startDate().toUTC().date();
    // An end before the start would leave a row that was never active yet looks closed in the past.
    return QDateTime(qMax(today, start), QTime(0, 0), Qt::UTC);
}

// The executor is kept as a plain pointer and not owned, so it must outlive the service.
ClientCascadeService::ClientCascadeService(ClientStores clients, std::shared_ptr<ServiceCatalogReader> catalogue,
                                           db::Executor& executor, std::shared_ptr<const Clock> clock)
    : m_clients(std::move(clients)), m_catalogue(std::move(catalogue)), m_executor(&executor),
      m_clock(std::move(clock))
{
}

QCoro::Task<CascadePreview> ClientCascadeService::previewCambioTipoCliente(qint64 clientId, ClientTipo tipo)
{
    CascadePreview preview = co_await tipoPreview(*m_executor, clientId, tipo);
    co_return preview;
}

QCoro::Task<CascadePreview> ClientCascadeService::previewCambioCategoriaCliente(qint64 clientId, qint64 categoriaId)
{
    CascadePreview preview = co_await categoriaPreview(*m_executor, clientId, categoriaId);
    co_return preview;
}

QCoro::Task<CascadePreview> ClientCascadeService::tipoPreview(db::Executor& executor, qint64 clientId, ClientTipo tipo)
{
    // A recurring client may keep every service.
    if (tipo != ClientTipo::oneTime) {
        CascadePreview none(QList<ServiceAssignment>(), kMotivoTipo);
        co_return none;
    }

    const QList<ServiceAssignment> assignments = co_await m_clients.reads->listAssignmentsByClient(executor, clientId);
    QList<ServiceAssignment> closing;
    for (const ServiceAssignment& assignment : assignments) {
        if (assignment.endDate())
            continue;
        const Service service = co_await m_catalogue->getService(executor, assignment.serviceId());
        // Only open assignments to recurring services close; those already ended were skipped
        // above, and services of another tipo stay.
        if (service.tipo() == ServiceTipo::recurring)
            closing.append(assignment);
    }
    co_return CascadePreview(std::move(closing), kMotivoTipo);
}

// An open assignment closes when its service's eligibility list lacks the new categoría, so a
// service with an empty list closes as well. The subcategoría plays no part in the choice.
QCoro::Task<CascadePreview> ClientCascadeService::categoriaPreview(db::Executor& executor, qint64 clientId,
                                                                   qint64 categoriaId)
{
    const QList<ServiceAssignment> assignments = co_await m_clients.reads->listAssignmentsByClient(executor, clientId);
    QList<ServiceAssignment> closing;
    for (const ServiceAssignment& assignment : assignments) {
        if (assignment.endDate())
            continue;
        const QList<qint64> eligible = co_await m_catalogue->listEligibility(executor, assignment.serviceId());
        if (!eligible.contains(categoriaId))
            closing.append(assignment);
    }
    co_return CascadePreview(std::move(closing), kMotivoCategoria);
}

QCoro::Task<void> ClientCascadeService::confirmarCambioTipoCliente(qint64 clientId, ClientTipo tipo)
{
    const QDateTime now = m_clock->nowUtc().toUTC();
    // This read happens before the transaction begins, so rows may change in between; confirmIn()
    // checks them again.
    CascadePreview preview = co_await tipoPreview(*m_executor, clientId, tipo);
    // The lambda captures by value and confirmIn() takes its arguments by value too, so the
    // running coroutine holds its own copies and does not depend on the lambda staying alive.
    auto task = db::inTransaction(*m_executor, [this, clientId, tipo, preview, now](db::Executor& tx) {
        return confirmIn(tx, clientId, tipo, std::nullopt, std::nullopt, preview, now);
    });
    co_await std::move(task);
}

QCoro::Task<void> ClientCascadeService::confirmarCambioCategoriaCliente(qint64 clientId, qint64 categoriaId,
                                                                        std::optional<qint64> subcategoriaId)
{
    const QDateTime now = m_clock->nowUtc().toUTC();
    CascadePreview preview = co_await categoriaPreview(*m_executor, clientId, categoriaId);
    auto task = db::inTransaction(*m_executor, [this, clientId, categoriaId, subcategoriaId, preview,
                                                now](db::Executor& tx) {
        return confirmIn(tx, clientId, std::nullopt, categoriaId, subcategoriaId, preview, now);
    });
    co_await std::move(task);
}

// Opens no transaction: commit and rollback stay with the caller. The preview is read through
// `tx`, so it takes in what the caller has already written there.
QCoro::Task<void> ClientCascadeService::confirmarCambioTipoClienteOn(db::Executor& tx, qint64 clientId, ClientTipo tipo)
{
    const QDateTime now = m_clock->nowUtc().toUTC();
    CascadePreview preview = co_await tipoPreview(tx, clientId, tipo);
    auto confirm = confirmIn(tx, clientId, tipo, std::nullopt, std::nullopt, std::move(preview), now);
    co_await std::move(confirm);
}

QCoro::Task<void> ClientCascadeService::confirmarCambioCategoriaClienteOn(db::Executor& tx, qint64 clientId,
                                                                          qint64 categoriaId,
                                                                          std::optional<qint64> subcategoriaId)
{
    const QDateTime now = m_clock->nowUtc().toUTC();
    CascadePreview preview = co_await categoriaPreview(tx, clientId, categoriaId);
    auto confirm = confirmIn(tx, clientId, std::nullopt, categoriaId, subcategoriaId, std::move(preview), now);
    co_await std::move(confirm);
}

// Either `tipo` or `categoriaId` must be set, because without a tipo the categoría is dereferenced
// unchecked. `subcategoriaId` counts only in the second case, where none is passed on as it is.
QCoro::Task<void> ClientCascadeService::confirmIn(db::Executor& tx, qint64 clientId, std::optional<ClientTipo> tipo,
                                                  std::optional<qint64> categoriaId,
                                                  std::optional<qint64> subcategoriaId, CascadePreview preview,
                                                  QDateTime now)
{
    const Client stored = co_await m_clients.reads->getClient(tx, clientId);
    const Client changed = tipo ? stored.copyWith(std::nullopt, std::nullopt, tipo)
                                : stored.withCategoria(*categoriaId, subcategoriaId);
    // The client is written first; if that throws, no assignment is touched.
    auto update = m_clients.writes->updateClient(tx, changed);
    co_await std::move(update);

    // The rows as they stand inside the transaction: one ended or removed since the preview was
    // read keeps its own end date.
    const QList<ServiceAssignment> current = co_await m_clients.reads->listAssignmentsByClient(tx, clientId);
    QHash<qint64, ServiceAssignment> byId;
    for (const ServiceAssignment& assignment : current)
        byId.insert(assignment.id(), assignment);

    // Only previewed ids are candidates. If the preview held 4 and 7 and 7 has been ended since,
    // only 4 is closed, with its end date worked out from the row just read, not from the
    // previewed copy.
    for (const ServiceAssignment& previewed : preview.assignments()) {
        const auto it = byId.constFind(previewed.id());
        if (it == byId.constEnd() || it->endDate())
            continue;
        auto end = m_clients.writes->endAssignmentInCascade(tx, cascadeEndDate(*it, now), it->id(), preview.motivo());
        co_await std::move(end);
    }
}

} // namespace tallyra
