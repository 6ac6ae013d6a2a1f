#pragma once

#include "client/domain/cascade_preview.h"
#include "client/domain/client_tipo.h"
#include "service_catalog/domain/service.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QList>

#include <optional>

namespace tallyra {

class ClientCascadeService;

// Asks before a change of kind or categoría ends assigned services: one block per preview
// (the kind's first), each listing the services that will end.
// Children: "cascadeCancel", "cascadeConfirm", labels "cascadeHeading" and "cascadeLine".
class CascadeConfirmDialog final : public QDialog {
    Q_OBJECT
public:
    CascadeConfirmDialog(const QList<CascadePreview>& previews, const QList<Service>& services,
                         QWidget* parent = nullptr);
};

// A change of a client's kind and/or categoría as the edit form holds it (none: unchanged).
struct ClientCascadeChange {
    qint64 clientId = 0;
    std::optional<ClientTipo> tipo{};
    std::optional<qint64> categoriaId{};
};

// Previews the change and asks through CascadeConfirmDialog when some assignment would end;
// writes nothing (the caller confirms each changed value, also with an empty preview). False
// when the user declined or `context` went away before the answer. Failures reach the caller.
QCoro::Task<bool> askClientCascadeChange(QWidget* context, std::shared_ptr<ClientCascadeService> cascade,
                                         QList<Service> services, ClientCascadeChange change);

} // namespace tallyra
