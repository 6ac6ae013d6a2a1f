#include "whatsapp/presentation/templates_list_page.h"

#include "core/error.h"
#include "design_system/components/icons.h"
#include "design_system/feedback/loading_overlay.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "shared/application/cached_future.h"
#include "shared/logging/fire_and_forget.h"
#include "whatsapp/presentation/template_editor_page.h"
#include "whatsapp/presentation/template_snack_bars.h"
#include "whatsapp/presentation/template_sync_action.h"
#include "whatsapp/presentation/template_tile.h"
#include "whatsapp/presentation/whatsapp_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tallyra {

TemplatesListPage::TemplatesListPage(TemplatesListPageDeps deps, QWidget* parent)
    : QWidget(parent), m_deps(std::move(deps)), m_syncButton(new QPushButton(QStringLiteral("Sincronizar templates"))),
      m_spinner(new Spinner(20, 2.0)), m_newButton(new QPushButton(QStringLiteral("Nuevo template"), this))
{
    setObjectName(QStringLiteral("templatesListPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(24, 12, 16, 12);
    auto* title = new QLabel(QStringLiteral("Templates"));
    title->setObjectName(QStringLiteral("templatesListTitle"));
    setTextRole(title, TextRole::titleLarge);
    bar->addWidget(title);
    bar->addStretch(1);
    m_syncButton->setObjectName(QStringLiteral("templatesSyncButton"));
    setButtonVariant(m_syncButton, ButtonVariant::text);
    bar->addWidget(m_syncButton);
    m_spinner->setObjectName(QStringLiteral("templatesSyncSpinner"));
    m_spinner->setFixedSize(20, 20);
    m_spinner->hide();
    bar->addWidget(m_spinner);
    layout->addLayout(bar);
    layout->addWidget(makeDivider(Qt::Horizontal, this));

    TemplateCatalogueViewOptions options;
    options.emptyTitle = QStringLiteral("No hay templates todavía.");
    options.bottomSpace = 88;
    options.actions.open = [this](const MessageTemplate& t) { m_deps.open(TemplateEditorPage::routeForId(t.id())); };
    options.actions.resubmit = [this](const MessageTemplate& t) {
        m_deps.open(TemplateEditorPage::routeForIdForceDraft(t.id()));
    };
    m_catalogue = new TemplateCatalogueView(*m_deps.templates, std::move(options));
    layout->addWidget(m_catalogue, 1);

    // The floating "Nuevo template" stays over the list at the lower right.
    m_newButton->setObjectName(QStringLiteral("templatesNewButton"));
    setButtonVariant(m_newButton, ButtonVariant::filled);
    m_newButton->setMinimumHeight(48);
    m_newButton->setCursor(Qt::PointingHandCursor);
    m_newButton->raise();

    connect(m_syncButton, &QPushButton::clicked, this, [this] { syncPressed(); });
    connect(m_newButton, &QPushButton::clicked, this, [this] { m_deps.open(QStringLiteral("/templates/new")); });
    connect(ThemeSignals::instance(), &ThemeSignals::changed, this, [this] { refreshIcons(); });
    refreshIcons();
}

void TemplatesListPage::syncPressed()
{
    if (m_syncing)
        return;
    setSyncing(true);
    fireAndForget(runSync(this));
}

QCoro::Task<void> TemplatesListPage::runSync(QPointer<TemplatesListPage> self)
{
    auto running = runTemplateSync(self->m_deps.loadCredentials, self->m_deps.sync,
                                   QStringLiteral("TemplatesListPage.sync"));
    const TemplateSyncOutcome outcome = co_await std::move(running);
    if (!self)
        co_return;
    switch (outcome.kind) {
    case TemplateSyncOutcome::Kind::notConnected:
        showTemplateSnackBar(self, QStringLiteral("WhatsApp no está conectado. Configuralo en Ajustes → WhatsApp."));
        break;
    case TemplateSyncOutcome::Kind::noAccountId:
        showTemplateSnackBar(self, QStringLiteral("WABA ID no configurado. Revisá Ajustes → WhatsApp."));
        break;
    case TemplateSyncOutcome::Kind::synced:
        self->m_deps.templates->invalidate();
        showTemplateSnackBar(self, syncCompletedText(outcome.result), SnackBarKind::success);
        break;
    case TemplateSyncOutcome::Kind::failed:
        showTemplateSnackBar(self, QStringLiteral("Error al sincronizar: ") + exceptionText(outcome.error),
                             SnackBarKind::error);
        break;
    }
    self->setSyncing(false);
    Q_EMIT self->syncSettled();
}

void TemplatesListPage::setSyncing(bool syncing)
{
    m_syncing = syncing;
    m_syncButton->setVisible(!syncing);
    m_spinner->setVisible(syncing);
}

void TemplatesListPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeNewButton();
}

void TemplatesListPage::placeNewButton()
{
    m_newButton->adjustSize();
    const QSize size = m_newButton->sizeHint().expandedTo(QSize(0, 48));
    m_newButton->setGeometry(width() - size.width() - 24, height() - size.height() - 24, size.width(), size.height());
    m_newButton->raise();
}

void TemplatesListPage::refreshIcons()
{
    const ColorScheme& scheme = Theme::current().scheme();
    m_syncButton->setIcon(whatsAppIcon(WhatsAppGlyph::sync, scheme.primary));
    m_newButton->setIcon(makeIcon(BrivantIcon::add, scheme.onPrimary));
}

} // namespace tallyra
