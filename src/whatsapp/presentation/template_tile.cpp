/*
 * Shows the template catalogue as a list of clickable tiles and keeps it in step with a shared
 * cache. The view loads on construction and again whenever the cache reports a change; each load
 * ends by swapping the single body widget for an error text, an empty state or a scrolling list.
 * Tiles are never updated in place: a new read builds new ones, each holding its own template and
 * its own copy of the callbacks. User actions leave through those callbacks, so nothing here
 * modifies a template itself.
 */
#include "whatsapp/presentation/template_tile.h"

#include "design_system/components/glyphs.h"
#include "whatsapp/presentation/whatsapp_error_text.h"
#include "design_system/components/empty_state.h"
#include "design_system/feedback/loading_overlay.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "core/error.h"
#include "shared/logging/fire_and_forget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace tallyra {

namespace {

QLabel* smallLabel(const QString& text, const char* name, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    setTextRole(label, TextRole::bodySmall);
    return label;
}

} // namespace

// Six kinds share four colours, and templateStatusPillOutlined separates the pairs that would look
// alike. The switch has no default, which lets compiler warnings point out an unhandled new kind;
// the return after it covers values outside the enumeration.
PillVariant templateStatusPillVariant(const TemplateStatus& status)
{
    switch (status.kind()) {
    case TemplateStatus::Kind::draft:
    case TemplateStatus::Kind::disabled:
        return PillVariant::neutral;
    case TemplateStatus::Kind::pending:
    case TemplateStatus::Kind::paused:
        return PillVariant::warning;
    case TemplateStatus::Kind::approved:
        return PillVariant::success;
    case TemplateStatus::Kind::rejected:
        return PillVariant::danger;
    }
    return PillVariant::neutral;
}

// The outline tells paused from pending, both warning, and disabled from draft, both neutral.
bool templateStatusPillOutlined(const TemplateStatus& status)
{
    return status.kind() == TemplateStatus::Kind::paused || status.kind() == TemplateStatus::Kind::disabled;
}

// For language es_AR and version 3 the category code is followed by " · es_AR · v3"; without the
// version the text stops after es_AR.
QString templateTileSubtitle(const MessageTemplate& messageTemplate, bool withVersion)
{
    QString text = templateCategoryMetaCode(messageTemplate.category()) + QStringLiteral(" · ")
        + messageTemplate.language();
    if (withVersion)
        text += QStringLiteral(" · v") + QString::number(messageTemplate.version());
    return text;
}

// The parameters have been moved into the members by the time the body runs, so everything below,
// the callbacks included, must read m_template and m_actions.
TemplateTile::TemplateTile(MessageTemplate messageTemplate, TemplateTileStyle style, TemplateTileActions actions,
                           QWidget* parent)
    : QFrame(parent), m_template(std::move(messageTemplate)), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("templateTile"));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 12, 10);
    row->setSpacing(12);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    row->addLayout(lines, 1);

    const TemplateStatus& status = m_template.status();
    const bool rejected = status.isRejected();
    auto* first = new QHBoxLayout;
    first->setSpacing(8);
    auto* name = new QLabel(m_template.name(), this);
    name->setObjectName(QStringLiteral("templateTileName"));
    name->setTextFormat(Qt::PlainText);
    setTextRole(name, TextRole::bodyLarge);
    name->setMinimumWidth(0);
    // Ignoring the name's size hint keeps a long name from widening the tile: it gets the space
    // left by the badge and buttons and is clipped to it.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    first->addWidget(name, 1);

    // Stays null unless the template was rejected. The style decides its place: before the badge
    // on the first line in the settings panel, otherwise at the right end of the tile, centred
    // over all its lines.
    QPushButton* resubmit = nullptr;
    if (rejected) {
        resubmit = new QPushButton(QStringLiteral("Editar y reenviar"), this);
        resubmit->setObjectName(QStringLiteral("templateTileResubmit"));
        setButtonVariant(resubmit, ButtonVariant::text);
        resubmit->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(cssColor(Theme::current().scheme().error)));
        resubmit->setCursor(Qt::PointingHandCursor);
        // An action left empty makes the click do nothing; the other callbacks are guarded the
        // same way.
        connect(resubmit, &QPushButton::clicked, this, [this] {
            if (m_actions.resubmit)
                m_actions.resubmit(m_template);
        });
        if (style.settingsPanel)
            first->addWidget(resubmit);
    }
    auto* badge = new Pill(status.label(), templateStatusPillVariant(status), templateStatusPillOutlined(status), {},
                           this);
    badge->setObjectName(QStringLiteral("templateStatusBadge"));
    first->addWidget(badge);
    lines->addLayout(first);

    auto* subtitle = smallLabel(templateTileSubtitle(m_template, style.settingsPanel), "templateTileSubtitle", this);
    setTextTone(subtitle, TextTone::muted);
    lines->addWidget(subtitle);
    // A rejection without a reason has no line; one with the empty text shows "Motivo: " alone.
    const bool reasonLine = rejected && m_template.rejectionReason().has_value();
    if (reasonLine) {
        auto* reason = smallLabel(QStringLiteral("Motivo: ") + *m_template.rejectionReason(), "templateTileReason", this);
        reason->setWordWrap(true);
        setTextTone(reason, TextTone::error);
        lines->addWidget(reason);
    }
    if (resubmit && !style.settingsPanel)
        row->addWidget(resubmit, 0, Qt::AlignVCenter);
    if (style.settingsPanel) {
        auto* remove = new QToolButton(this);
        remove->setObjectName(QStringLiteral("templateTileDelete"));
        remove->setToolTip(QStringLiteral("Eliminar template"));
        remove->setAccessibleName(QStringLiteral("Eliminar template"));
        remove->setAutoRaise(true);
        remove->setIcon(glyphIcon(Glyph::deleteOutline, Theme::current().scheme().error));
        remove->setCursor(Qt::PointingHandCursor);
        connect(remove, &QToolButton::clicked, this, [this] {
            if (m_actions.remove)
                m_actions.remove(m_template);
        });
        row->addWidget(remove, 0, Qt::AlignVCenter);
    }
}

// Opens on release rather than press, so dragging off the tile before letting go cancels the
// click. Clicks on the child buttons do not open the template, since buttons accept their own
// mouse events.
void TemplateTile::mouseReleaseEvent(QMouseEvent* event)
{
    QFrame::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_actions.open)
        m_actions.open(m_template);
}

// The selector names the tile, so labels, which are QFrames too, keep their own background. The
// colour is read on each entry and therefore follows a theme change.
void TemplateTile::enterEvent(QEnterEvent* event)
{
    QFrame::enterEvent(event);
    setStyleSheet(QStringLiteral("QFrame#templateTile { background: %1; }")
                      .arg(cssColor(Theme::current().scheme().surfaceContainerHigh)));
}

void TemplateTile::leaveEvent(QEvent* event)
{
    QFrame::leaveEvent(event);
    // Clears the tile's whole style sheet, so any other rule set on the tile itself would be lost
    // here.
    setStyleSheet(QString());
}

// The cache is held by reference and must outlive the view.
TemplateCatalogueView::TemplateCatalogueView(CachedFuture<QList<MessageTemplate>>& templates,
                                             TemplateCatalogueViewOptions options, QWidget* parent)
    : QWidget(parent), m_templates(templates), m_options(std::move(options)), m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("templateCatalogueView"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    // Connected before the first load, so a change during that load starts another one.
    connect(&m_templates, &CachedFutureBase::changed, this, [this] { fireAndForget(load(this)); });
    fireAndForget(load(this));
}

// Searches only the current body; a replaced list that still awaits deletion contributes no tiles.
QList<TemplateTile*> TemplateCatalogueView::tiles() const
{
    return m_shown == Shown::list ? m_body->findChildren<TemplateTile*>() : QList<TemplateTile*>();
}

QCoro::Task<void> TemplateCatalogueView::load(QPointer<TemplateCatalogueView> self)
{
    // Numbers the loads so that late results can be told apart. If load 1 is waiting when a change
    // starts load 2, m_loads becomes 2 and load 1 drops its result, even if it finishes last.
    const quint64 ticket = ++self->m_loads;
    // The spinner appears only when the cache has no data; otherwise the current body stays up
    // until the new read ends, which avoids a flicker.
    if (self->m_templates.state() != CachedFutureBase::State::data)
        self->showBody(centredSpinner(QStringLiteral("templateCatalogueLoading")), Shown::loading);
    auto read = self->m_templates.get();
    auto reading = runScreenRead(QStringLiteral("TemplateCatalogueView.load"), std::move(read), LogLevel::fine);
    ScreenRead<QList<MessageTemplate>> templates = co_await std::move(reading);
    // Only the latest read is shown: a change meanwhile started another.
    if (!self || ticket != self->m_loads)
        co_return;
    // Tested first because `value` is dereferenced in the branches below, which rely on the read
    // having succeeded.
    if (const std::exception_ptr failure = templates.failure) {
        auto* text = new QLabel(QStringLiteral("Error al cargar templates: ") + whatsAppErrorText(failure));
        text->setObjectName(QStringLiteral("templateCatalogueError"));
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        setTextTone(text, TextTone::error);
        self->showBody(text, Shown::failed);
    } else if (templates.value->isEmpty()) {
        EmptyStateOptions empty;
        empty.title = self->m_options.emptyTitle;
        empty.message = QStringLiteral("Tocá \"Nuevo template\" para crear el primero.");
        empty.icon = glyphIcon(Glyph::sms, Theme::current().tokens().textMuted);
        auto* state = new EmptyState(std::move(empty));
        state->setObjectName(QStringLiteral("templateCatalogueEmpty"));
        self->showBody(state, Shown::empty);
    } else {
        self->showTemplates(*templates.value);
    }
    // Emitted once the new body is in place. A superseded load has returned above without
    // emitting, so starts and signals need not match in number.
    Q_EMIT self->settled();
}

// Takes over `body`, which the layout parents to this view. The old body is hidden at once because
// its deletion waits for the event loop, and both would otherwise be visible meanwhile.
void TemplateCatalogueView::showBody(QWidget* body, Shown shown)
{
    if (m_body) {
        m_layout->removeWidget(m_body);
        m_body->hide();
        // A tile's button may be the one whose click led here.
        m_body->deleteLater();
    }
    m_body = body;
    m_shown = shown;
    m_layout->addWidget(body, 1);
    body->show();
}

void TemplateCatalogueView::showTemplates(const QList<MessageTemplate>& templates)
{
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("templateCatalogueList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (qsizetype i = 0; i < templates.size(); ++i) {
        // Dividers go between tiles only: three templates get two.
        if (i > 0)
            column->addWidget(makeDivider(Qt::Horizontal, list));
        column->addWidget(new TemplateTile(templates.at(i), m_options.style, m_options.actions, list));
    }
    column->addSpacing(m_options.bottomSpace);
    // Absorbs spare height, so a short list stays at the top instead of spreading its tiles.
    column->addStretch(1);
    // The list gets its layout before this call, as QScrollArea requires for the content to be
    // visible.
    scroll->setWidget(list);
    showBody(scroll, Shown::list);
}

} // namespace tallyra
