#pragma once

#include "whatsapp/application/template_sync_service.h"
#include "whatsapp/domain/whatsapp_credentials.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>

namespace tallyra {

// How a sync asked for on a templates screen ended.
struct TemplateSyncOutcome {
    enum class Kind { notConnected, noAccountId, synced, failed };
    Kind kind = Kind::failed;
    SyncResult result{};
    std::exception_ptr error{};
};

// The full sync as the templates screens start it: the stored credentials once, then, when
// WhatsApp is enabled and the business account id is not empty (blanks are not caught here), the
// sync with that id. Never throws: a failed read of the credentials or a failed sync is the
// outcome `failed`, its cause logged under `context`.
QCoro::Task<TemplateSyncOutcome> runTemplateSync(std::function<QCoro::Task<WhatsAppCredentials>()> loadCredentials,
                                                 std::shared_ptr<TemplateSyncService> sync, QString context);

// "Sincronización completa. Nuevos: 2, actualizados: 5."
QString syncCompletedText(const SyncResult& result);

} // namespace tallyra
