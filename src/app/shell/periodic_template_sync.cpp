/*
 * Keeps pending message templates up to date while the shell is on screen. start() arms a one-shot
 * timer, tick() arms it again and launches runOnce, which works through the ports alone: visible
 * shell, account id, sync, refreshed list. Runs are not awaited, so the timer keeps its pace
 * however long one takes.
 */
#include "app/shell/periodic_template_sync.h"

#include "app/providers.h"
#include "design_system/feedback/one_shot_timer.h"
#include "shared/application/cached_future.h"
#include "shared/logging/fire_and_forget.h"
#include "shared/logging/logger.h"
#include "whatsapp/application/template_sync_service.h"
#include "whatsapp/domain/message_template.h"
#include "whatsapp/domain/whatsapp_credentials.h"
#include "whatsapp/whatsapp_module.h"

#include <QPointer>
#include <QWidget>

namespace tallyra {

PeriodicTemplateSync::Ports PeriodicTemplateSync::Ports::from(Providers& providers, QObject* shell)
{
    // The ports keep this bare pointer, so the providers must outlive every run; the shell is
    // guarded instead.
    Providers* source = &providers;
    Ports ports;
    ports.shellShown = [guard = QPointer<QObject>(shell)] {
        const auto* widget = qobject_cast<const QWidget*>(guard.data());
        return widget && widget->isVisible();
    };
    ports.wabaId = [source]() -> QCoro::Task<std::optional<QString>> {
        auto load = source->whatsApp().credentials().get();
        const WhatsAppCredentials credentials = co_await std::move(load);
        co_return credentials.wabaId;
    };
    ports.syncPending = [source](QString wabaId) -> QCoro::Task<void> {
        // Held by the coroutine, so the service lives until the sync ends.
        std::shared_ptr<TemplateSyncService> sync = source->whatsApp().templateSync();
        auto run = sync->syncPendingFromMeta(std::move(wabaId));
        co_await std::move(run);
    };
    ports.templatesChanged = [source] { source->whatsApp().templatesList().invalidate(); };
    return ports;
}

PeriodicTemplateSync::PeriodicTemplateSync(Ports ports, std::unique_ptr<OneShotTimer> timer, QObject* parent)
    : QObject(parent)
    , m_ports(std::move(ports))
    , m_timer(std::move(timer))
{
}

PeriodicTemplateSync::~PeriodicTemplateSync()
{
    // The callback captures this object, so no tick may follow.
    m_timer->stop();
}

void PeriodicTemplateSync::start()
{
    // The flag is never cleared: later calls do nothing.
    if (m_running)
        return;
    m_running = true;
    m_timer->start(kInterval, [this] { tick(); });
}

void PeriodicTemplateSync::tick()
{
    // Rearmed first: a slow sync does not move the next tick.
    m_timer->start(kInterval, [this] { tick(); });
    fireAndForget(runOnce(m_ports));
}

// Takes a copy of the ports: a run may outlast the object that launched it.
QCoro::Task<void> PeriodicTemplateSync::runOnce(Ports ports)
{
    if (!ports.shellShown())
        co_return;
    try {
        auto read = ports.wabaId();
        const std::optional<QString> wabaId = co_await std::move(read);
        if (!wabaId || wabaId->isEmpty())
            co_return;
        auto sync = ports.syncPending(*wabaId);
        co_await std::move(sync);
        // Asked again, as the shell may have gone during the sync.
        if (ports.shellShown())
            ports.templatesChanged();
    } catch (...) {
        // Background work: nothing to show; the next tick tries again.
        Logger::get(QStringLiteral("tallyra.app.shell"))
            .info(QStringLiteral("periodic template sync failed"), std::current_exception());
    }
}

} // namespace tallyra
