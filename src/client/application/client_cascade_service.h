#pragma once

#include "client/domain/cascade_preview.h"
#include "client/domain/client_repository.h"
#include "client/domain/client_tipo.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace tallyra {

namespace db {
class Executor;
}

class Clock;
class ServiceCatalogReader;

// The end date a cascade gives an assignment closed at `now`: the UTC day of `now`, but never
// before the assignment's start (an assignment starting later ends on its start day).
QDateTime cascadeEndDate(const ServiceAssignment& assignment, const QDateTime& now);

// A change of a client's kind or categoría, and the open assignments it makes incompatible:
// recurring services when the client becomes one-time, services not eligible for the new
// categoría. Assignments that already have an end date are never touched.
//
// A confirmation computes the preview again, then writes the client and ends the preview's
// assignments in one transaction. Every read, the catalogue's included, goes through the
// service's executor.
class ClientCascadeService {
public:
    static inline const QString kMotivoTipo = QStringLiteral("cambio de tipo de cliente");
    static inline const QString kMotivoCategoria = QStringLiteral("cambio de categoría de cliente");

    ClientCascadeService(ClientStores clients, std::shared_ptr<ServiceCatalogReader> catalogue,
                         db::Executor& executor, std::shared_ptr<const Clock> clock);

    // The open assignments of recurring services when `tipo` is one-time; empty otherwise.
    QCoro::Task<CascadePreview> previewCambioTipoCliente(qint64 clientId, ClientTipo tipo);
    // The open assignments whose service is not eligible for `categoriaId`.
    QCoro::Task<CascadePreview> previewCambioCategoriaCliente(qint64 clientId, qint64 categoriaId);

    QCoro::Task<void> confirmarCambioTipoCliente(qint64 clientId, ClientTipo tipo);
    // Sets the categoría and the subcategoría (none clears it).
    QCoro::Task<void> confirmarCambioCategoriaCliente(qint64 clientId, qint64 categoriaId,
                                                      std::optional<qint64> subcategoriaId);
    // The same two inside a caller's transaction (the preview is read there too).
    QCoro::Task<void> confirmarCambioTipoClienteOn(db::Executor& tx, qint64 clientId, ClientTipo tipo);
    QCoro::Task<void> confirmarCambioCategoriaClienteOn(db::Executor& tx, qint64 clientId, qint64 categoriaId,
                                                        std::optional<qint64> subcategoriaId);

private:
    QCoro::Task<CascadePreview> tipoPreview(db::Executor& executor, qint64 clientId, ClientTipo tipo);
    QCoro::Task<CascadePreview> categoriaPreview(db::Executor& executor, qint64 clientId, qint64 categoriaId);
    QCoro::Task<void> confirmIn(db::Executor& tx, qint64 clientId, std::optional<ClientTipo> tipo,
                                std::optional<qint64> categoriaId, std::optional<qint64> subcategoriaId,
                                CascadePreview preview, QDateTime now);

    ClientStores m_clients;
    std::shared_ptr<ServiceCatalogReader> m_catalogue;
    db::Executor* m_executor;
    std::shared_ptr<const Clock> m_clock;
};

} // namespace tallyra
