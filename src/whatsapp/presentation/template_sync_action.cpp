/*
 * Runs a template sync in two layers. runTemplateSync turns every ending, exceptions included,
 * into an outcome value, and TemplateSyncButton translates that value into a snack bar and, on
 * success, an invalidated catalogue cache. press() raises the syncing flag and starts run(), which
 * lowers it again once the outcome has been told. The button may be destroyed while the sync is
 * pending, so run() holds it through a QPointer.
 */
#include "whatsapp/presentation/template_sync_action.h"

#include "design_system/components/glyphs.h"
#include "design_system/feedback/loading_overlay.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "shared/application/cached_future.h"
#include "shared/logging/fire_and_forget.h"
#include "whatsapp/presentation/template_snack_bars.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace tallyra {

QCoro::Task<TemplateSyncOutcome> runTemplateSync(std::function<QCoro::Task<WhatsAppCredentials>()> loadCredentials,
                                                 std::shared_ptr<TemplateSyncService> sync, QString context)
{
    TemplateSyncOutcome outcome;
    try {
        auto load = loadCredentials();
        const WhatsAppCredentials credentials = co_await std::move(load);
        // Checked before the account id, so a disabled connection that also lacks an id is
        // reported as notConnected.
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
        // Set only after the await has returned: a sync that throws skips this line and ends as
        // failed.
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

TemplateSyncButton::TemplateSyncButton(const QString& label, const QString& buttonName, const QString& spinnerName,
                                       TemplateSyncButtonDeps deps, QWidget* parent)
    : QWidget(parent), m_deps(std::move(deps)), m_button(new QPushButton(label)), m_spinner(new Spinner(20, 2.0))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_button->setObjectName(buttonName);
    setButtonVariant(m_button, ButtonVariant::text);
    row->addWidget(m_button);
    m_spinner->setObjectName(spinnerName);
    m_spinner->setFixedSize(20, 20);
    // Hidden explicitly so that showing the parent does not reveal it before the first sync.
    m_spinner->hide();
    row->addWidget(m_spinner);
    connect(m_button, &QPushButton::clicked, this, [this] { press(); });
    connect(ThemeSignals::instance(), &ThemeSignals::changed, this, [this] { refreshIcon(); });
    refreshIcon();
}

void TemplateSyncButton::press()
{
    // The hidden button already prevents clicks; this guard covers direct calls to the public
    // press().
    if (m_syncing)
        return;
    // Must come before run() starts. QCoro tasks begin executing at once, so a run that finished
    // without suspending would clear the flag first and leave the spinner showing.
    setSyncing(true);
    fireAndForget(run(this));
}

QCoro::Task<void> TemplateSyncButton::run(QPointer<TemplateSyncButton> self)
{
    // `self` needs no check here, because this part runs inside press() on a live button. After
    // the await it may be null.
    auto running = runTemplateSync(self->m_deps.loadCredentials, self->m_deps.sync, self->m_deps.context);
    const TemplateSyncOutcome outcome = co_await std::move(running);
    // Left during the sync: its snack bar goes, the store stays as the sync left it.
    if (!self)
        co_return;
    const TemplateSyncTexts& texts = self->m_deps.texts;
    switch (outcome.kind) {
    case TemplateSyncOutcome::Kind::notConnected:
        showTemplateSnackBar(self, texts.notConnected);
        break;
    case TemplateSyncOutcome::Kind::noAccountId:
        if (!texts.noAccountId.isEmpty())
            showTemplateSnackBar(self, texts.noAccountId);
        break;
    case TemplateSyncOutcome::Kind::synced:
        // `templates` and, in the failed case, `showFailure` are used without a check, so the
        // owner must supply both.
        self->m_deps.templates->invalidate();
        showTemplateSnackBar(self, syncCompletedText(outcome.result), SnackBarKind::success);
        break;
    case TemplateSyncOutcome::Kind::failed:
        texts.showFailure(self, outcome.error);
        break;
    }
    // Idle again before the signal, so a listener of settled() sees isSyncing() false and can
    // press again.
    self->setSyncing(false);
    Q_EMIT self->settled();
}

void TemplateSyncButton::setSyncing(bool syncing)
{
    m_syncing = syncing;
    m_button->setVisible(!syncing);
    m_spinner->setVisible(syncing);
}

void TemplateSyncButton::refreshIcon()
{
    m_button->setIcon(glyphIcon(Glyph::sync, Theme::current().scheme().primary));
}

} // namespace tallyra
