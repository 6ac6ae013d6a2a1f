/*
 * Lays out a title bar with the sync button, the template catalogue under it, and a button that
 * floats over the list to start a new template. The page keeps no template data: the sync button
 * and the catalogue both work on the one CachedFuture handed in through the deps, which has to
 * outlive the page. Rows and the new button leave the page by passing a route to m_deps.open. The
 * constructor builds the children, and each resize puts the floating button back in its corner.
 */
#include "whatsapp/presentation/templates_list_page.h"

#include "design_system/components/glyphs.h"
#include "whatsapp/presentation/whatsapp_error_text.h"
#include "core/error.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "shared/application/cached_future.h"
#include "whatsapp/presentation/template_editor_page.h"
#include "whatsapp/presentation/template_snack_bars.h"
#include "whatsapp/presentation/template_sync_action.h"
#include "whatsapp/presentation/template_tile.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tallyra {

TemplatesListPage::TemplatesListPage(TemplatesListPageDeps deps, QWidget* parent)
    : QWidget(parent), m_deps(std::move(deps)), m_newButton(new QPushButton(QStringLiteral("Nuevo template"), this))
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
    TemplateSyncButtonDeps sync;
    sync.loadCredentials = m_deps.loadCredentials;
    sync.sync = m_deps.sync;
    sync.templates = m_deps.templates;
    sync.texts.notConnected = QStringLiteral("WhatsApp no está conectado. Configuralo en Ajustes → WhatsApp.");
    sync.texts.noAccountId = QStringLiteral("WABA ID no configurado. Revisá Ajustes → WhatsApp.");
    sync.texts.showFailure = [](QWidget* context, const std::exception_ptr& error) {
        showTemplateSnackBar(context, QStringLiteral("Error al sincronizar: ") + whatsAppErrorText(error),
                             SnackBarKind::error);
    };
    sync.context = QStringLiteral("TemplatesListPage.sync");
    m_sync = new TemplateSyncButton(QStringLiteral("Sincronizar templates"), QStringLiteral("templatesSyncButton"),
                                    QStringLiteral("templatesSyncSpinner"), std::move(sync));
    bar->addWidget(m_sync);
    // The title and the sync button were created without a parent. Adding the bar to the page's
    // layout makes them children of the page, which then owns them.
    layout->addLayout(bar);
    layout->addWidget(makeDivider(Qt::Horizontal, this));

    TemplateCatalogueViewOptions options;
    options.emptyTitle = QStringLiteral("No hay templates todavía.");
    // At its minimum height of 48 and 24 above the edge, the floating button covers the lowest 72
    // pixels, so 88 leaves the last row 16 pixels clear of it.
    options.bottomSpace = 88;
    options.actions.open = [this](const MessageTemplate& t) { m_deps.open(TemplateEditorPage::routeForId(t.id())); };
    options.actions.resubmit = [this](const MessageTemplate& t) {
        m_deps.open(TemplateEditorPage::routeForIdForceDraft(t.id()));
    };
    // The pointer is dereferenced here and the view keeps a reference, so deps.templates must be
    // set before the page is built.
    m_catalogue = new TemplateCatalogueView(*m_deps.templates, std::move(options));
    layout->addWidget(m_catalogue, 1);

    // The floating "Nuevo template" stays over the list at the lower right.
    m_newButton->setObjectName(QStringLiteral("templatesNewButton"));
    setButtonVariant(m_newButton, ButtonVariant::filled);
    m_newButton->setMinimumHeight(48);
    m_newButton->setCursor(Qt::PointingHandCursor);
    // The button was created in the initializer list, before the catalogue, so without this the
    // catalogue would be stacked above it and cover it.
    m_newButton->raise();

    connect(m_newButton, &QPushButton::clicked, this, [this] { m_deps.open(QStringLiteral("/templates/new")); });
    connect(ThemeSignals::instance(), &ThemeSignals::changed, this, [this] { refreshIcons(); });
    refreshIcons();
}

bool TemplatesListPage::isSyncing() const
{
    return m_sync->isSyncing();
}

void TemplatesListPage::syncPressed()
{
    m_sync->press();
}

void TemplatesListPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeNewButton();
}

// The button is in no layout, so its geometry is worked out by hand from the page's size. With a
// page of 800 x 600 and a size hint of 160 x 40, the height grows to 48 and the button lands at x
// = 800 - 160 - 24 = 616, y = 600 - 48 - 24 = 528.
void TemplatesListPage::placeNewButton()
{
    m_newButton->adjustSize();
    const QSize size = m_newButton->sizeHint().expandedTo(QSize(0, 48));
    m_newButton->setGeometry(width() - size.width() - 24, height() - size.height() - 24, size.width(), size.height());
    m_newButton->raise();
}

void TemplatesListPage::refreshIcons()
{
    // The icon is made with a fixed colour, so it has to be made again whenever the theme changes.
    m_newButton->setIcon(glyphIcon(Glyph::add, Theme::current().scheme().onPrimary));
}

} // namespace tallyra
