#include "whatsapp/presentation/template_sync_action.h"

#include "design_system/feedback/screen_write.h"

namespace tallyra {

QCoro::Task<TemplateSyncOutcome> runTemplateSync(std::function<QCoro::Task<WhatsAppCredentials>()> loadCredentials,
                                                 std::shared_ptr<TemplateSyncService> sync, QString context)
{
    TemplateSyncOutcome outcome;
    try {
        auto load = loadCredentials();
        const WhatsAppCredentials credentials = co_await std::move(load);
        if (!credentials.enabled) {
            outcome.kind = TemplateSyncOutcome::Kind::notConnected;
            co_return outcome;
        }
        if (!credentials.wabaId || credentials.wabaId->isEmpty()) {
            outcome.kind = TemplateSyncOutcome::Kind::noAccountId;
            co_return outcome;
        }
        auto running = sync->syncFromMeta(*credentials.wabaId);
        outcome.result = co_await std::move(running);
        outcome.kind = TemplateSyncOutcome::Kind::synced;
    } catch (...) {
        outcome.kind = TemplateSyncOutcome::Kind::failed;
        outcome.error = std::current_exception();
        logScreenFailure(context, outcome.error);
    }
    co_return outcome;
}

QString syncCompletedText(const SyncResult& result)
{
    return QStringLiteral("Sincronización completa. Nuevos: %1, actualizados: %2.").arg(result.added).arg(result.updated);
}

} // namespace tallyra
