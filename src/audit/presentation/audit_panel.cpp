/*
 * Shows the audit trail as a filterable list of change events, inside a workspace that pairs it
 * with an integrations page. The filter controls copy the current AuditPanelQuery, change a part
 * of it and hand it to setQuery, which brings the controls in line and opens a new watch on the
 * trail. The watch's changed signal runs render, which fills AuditEventsModel and picks one of
 * four stacked pages: loading, error, empty or rows. AuditEventDelegate paints the rows from the
 * model's roles and reports clicks on the diff button, which open a dialog for that event.
 * AuditWorkspace keeps a second watch of its own for the count badge, so the panel's filters don't
 * change that number.
 */
#include "audit/presentation/audit_panel.h"
#include "audit/presentation/audit_field_changes.h"

#include "audit/application/audit_watch_service.h"
#include "audit/domain/change_event_watch.h"
#include "audit/presentation/audit_diff_dialog.h"
#include "audit/presentation/timeline_format.h"
#include "design_system/components/glyph_label.h"
#include "design_system/components/glyphs.h"
#include "design_system/feedback/error_state.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "platform/clock.h"
#include "platform/studio_day.h"
#include "shared/presentation/date_preset_bar.h"
#include "shared/presentation/default_clock.h"
#include "shared/presentation/flow_layout.h"

#include <QButtonGroup>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

namespace tallyra {

namespace {

// Pixel sizes shared by the skeleton, the painting and the hit tests. Both boxes have to fit
// within the row height, since they are centred on the row.
constexpr int kRowHeight = 60;
constexpr int kIconBox = 36;
constexpr int kDiffBox = 32;

// Types without a case of their own, such as whatsappTemplate, get the history glyph.
Glyph entityIcon(ChangeEventEntityType type)
{
    switch (type) {
    case ChangeEventEntityType::client:
        return Glyph::person;
    case ChangeEventEntityType::service:
        return Glyph::work;
    case ChangeEventEntityType::serviceAssignment:
        return Glyph::link;
    case ChangeEventEntityType::credentialVault:
        return Glyph::lock;
    default:
        break;
    }
    return Glyph::history;
}

// Builds the stored form of a date bound: a calendar day written as a UTC instant. Reading it back
// with toUTC().date() gives the same day whatever zone the machine is in.
QDateTime utcDay(const QDate& day, const QTime& time)
{
    return QDateTime(day, time, QTimeZone::utc());
}

// Six grey rows shaped like event rows while the first page loads.
QWidget* skeletonList(QWidget* parent)
{
    // The panel adds this box to its stack first, so it is page 0, the one render shows until the
    // watch has loaded.
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("auditLoading"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(12);
    const QColor shade = Theme::current().tokens().surfaceSunken;
    const QString fill = QStringLiteral("background-color: %1; border-radius: %2px;");
    for (int i = 0; i < 6; ++i) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        auto* circle = new QWidget(box);
        circle->setFixedSize(kIconBox, kIconBox);
        // A radius of half the side turns the square into a circle: 36 / 2 = 18.
        circle->setStyleSheet(fill.arg(shade.name()).arg(kIconBox / 2));
        row->addWidget(circle);
        auto* bars = new QVBoxLayout;
        bars->setSpacing(6);
        auto* wide = new QWidget(box);
        wide->setFixedHeight(12);
        // The bars stretch with the row up to a maximum, so they shrink on a narrow panel instead
        // of forcing it wider.
        wide->setMaximumWidth(360);
        wide->setStyleSheet(fill.arg(shade.name()).arg(4));
        auto* narrow = new QWidget(box);
        narrow->setFixedHeight(10);
        narrow->setMaximumWidth(200);
        narrow->setStyleSheet(fill.arg(shade.name()).arg(4));
        bars->addWidget(wide);
        bars->addWidget(narrow);
        row->addLayout(bars, 1);
        layout->addLayout(row);
    }
    // Takes up the spare height so the six rows stay together at the top.
    layout->addStretch(1);
    return box;
}

} // namespace

// --- AuditPanelQuery ---

ChangeEventFilter AuditPanelQuery::filter() const
{
    // The bounds are calendar days in their stored form (their UTC date is the day); events are
    // instants, so each day covers the studio's whole day.
    ChangeEventFilter filter =
        ChangeEventFilter::days(entityType, from ? std::optional<QDate>(from->toUTC().date()) : std::nullopt,
                                to ? std::optional<QDate>(to->toUTC().date()) : std::nullopt);
    // Credential and template events are left out by the filter itself, not hidden after reading,
    // so they take no places in a page.
    if (!includeCredentialVault)
        filter.excludedTypes.append(ChangeEventEntityType::credentialVault);
    if (!includeTemplates)
        filter.excludedTypes.append(ChangeEventEntityType::whatsappTemplate);
    return filter;
}

// --- AuditEventsModel ---

AuditEventsModel::AuditEventsModel(std::optional<QTimeZone> zone, QObject* parent)
    : QAbstractListModel(parent)
    , m_zone(std::move(zone))
{
}

// Replaces the whole list. The reset pair must enclose the assignment, because views drop their
// old indexes and read the row count again when it ends.
void AuditEventsModel::setEvents(std::vector<ChangeEvent> events)
{
    beginResetModel();
    m_events = std::move(events);
    endResetModel();
}

// A flat list: a valid parent is itself an event row and has no children.
int AuditEventsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_events.size());
}

// Serves the texts and flags the delegate paints from. The delegate reads the event through these
// roles and never touches ChangeEvent itself.
QVariant AuditEventsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_events.size()))
        return {};
    const ChangeEvent& event = m_events.at(size_t(index.row()));
    switch (role) {
    case Qt::DisplayRole:
        return auditEventText(event);
    case subtitleRole:
        return subtitleOf(event, m_zone);
    case entityTypeRole:
        // Passed as an int so it fits a QVariant; paint casts it back to the enum.
        return int(event.entityType());
    case hasDiffRole:
        // A diff needs both sides, so an event with just a before or just an after payload gets no
        // button, and the delegate's click and tooltip checks follow the same flag.
        return event.before().has_value() && event.after().has_value();
    default:
        break;
    }
    return {};
}

// Joins type, local time and actor with middle dots. The instant is converted by localTimeOf with
// the given zone before formatting, so the text shows local wall time.
QString AuditEventsModel::subtitleOf(const ChangeEvent& event, const std::optional<QTimeZone>& zone)
{
    const QDateTime local = audit_ui::localTimeOf(event.ts(), zone);
    const QString actor = auditActorText(event.actor());
    return labelOf(event.entityType()) + QStringLiteral(" · ") + local.toString(QStringLiteral("dd/MM/yyyy HH:mm"))
        + QStringLiteral(" · ") + actor;
}

// --- AuditEventDelegate ---

QRect AuditEventDelegate::diffRect(const QRect& row)
{
    // The one place that defines the button's area; painting, clicks and tooltips all use it, so
    // they can't drift apart. For a 400 x 60 row at the origin, right() is 399 and the centre y is
    // 29, giving a 32 pixel square whose left edge is 359 and top edge 13.
    return QRect(row.right() - 8 - kDiffBox, row.center().y() - kDiffBox / 2, kDiffBox, kDiffBox);
}

// Draws a row from back to front: hover fill, bottom hairline, icon circle, the two lines of text
// and, where the event has a diff, the compare glyph. It doesn't call the base class, so any
// further look, such as a selection, would have to be drawn here.
void AuditEventDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Theme& theme = Theme::current();
    const ColorScheme& scheme = theme.scheme();
    const QRect rect = option.rect;
    // The painter is shared by all rows of the view, so pen, brush, font and hints are put back by
    // the restore at the end. An early return in between would leak them into the next row.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (option.state & QStyle::State_MouseOver)
        painter->fillRect(rect, theme.tokens().surfaceSunken);
    painter->setPen(theme.tokens().hairline);
    painter->drawLine(rect.bottomLeft() + QPoint(12, 0), rect.bottomRight() - QPoint(12, 0));

    const auto type = static_cast<ChangeEventEntityType>(index.data(AuditEventsModel::entityTypeRole).toInt());
    const QRect circle(rect.left() + 12, rect.center().y() - kIconBox / 2, kIconBox, kIconBox);
    // The hairline pen would otherwise outline the circle.
    painter->setPen(Qt::NoPen);
    painter->setBrush(orElse(scheme.secondaryContainer, scheme.surfaceContainerHigh));
    painter->drawEllipse(circle);
    const QColor iconColour = orElse(scheme.onSecondaryContainer, scheme.onSurface);
    // The glyph is 20 pixels wide, so stepping back 10 from the centre centres it. The device's
    // pixel ratio keeps it sharp on scaled screens.
    painter->drawPixmap(circle.center() - QPoint(10, 10),
                        glyphPixmap(entityIcon(type), 20, iconColour, painter->device()->devicePixelRatioF()));

    const bool diff = index.data(AuditEventsModel::hasDiffRole).toBool();
    const int textLeft = circle.right() + 12;
    // The text ends 8 pixels before the button, or before the row's edge when there is none. In a
    // 400 pixel row at x 0 the circle ends at 47, so text starts at 59 and runs to 351 with a
    // button or 391 without.
    const int textRight = (diff ? diffRect(rect).left() : rect.right()) - 8;
    const QFont titleFont = theme.font(TextRole::bodyLarge);
    const QFont subtitleFont = theme.font(TextRole::labelSmall);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics subtitleMetrics(subtitleFont);
    // A very narrow row would give a negative width; zero keeps the rectangles and the eliding
    // valid.
    const int textWidth = std::max(0, textRight - textLeft);
    // Title, a 2 pixel gap and subtitle are centred as one block, so larger theme fonts stay
    // centred as long as they fit the fixed row height.
    const int block = titleMetrics.height() + 2 + subtitleMetrics.height();
    const int top = rect.center().y() - block / 2;
    painter->setFont(titleFont);
    painter->setPen(scheme.onSurface);
    painter->drawText(QRect(textLeft, top, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textWidth));
    painter->setFont(subtitleFont);
    painter->setPen(theme.tokens().textMuted);
    painter->drawText(
        QRect(textLeft, top + titleMetrics.height() + 2, textWidth, subtitleMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        subtitleMetrics.elidedText(index.data(AuditEventsModel::subtitleRole).toString(), Qt::ElideRight, textWidth));

    if (diff) {
        const QRect button = diffRect(rect);
        painter->drawPixmap(button.center() - QPoint(10, 10),
                            glyphPixmap(Glyph::compareArrows, 20,
                                       orElse(scheme.onSurfaceVariant, scheme.onSurface),
                                       painter->device()->devicePixelRatioF()));
    }
    painter->restore();
}

QSize AuditEventDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    Q_UNUSED(option);
    Q_UNUSED(index);
    // The rows take the view's width; their own width never widens it.
    return QSize(1, kRowHeight);
}

// The button is painted, not a widget, so its clicks are found here by comparing the release
// position with diffRect. Only a left release on a row with a diff counts; returning true marks
// the event as handled, and everything else goes to the base class.
bool AuditEventDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                     const QModelIndex& index)
{
    if (event->type() == QEvent::MouseButtonRelease && index.data(AuditEventsModel::hasDiffRole).toBool()) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && diffRect(option.rect).contains(mouse->position().toPoint())) {
            Q_EMIT diffClicked(index);
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// The button's area is tested first, because the second branch answers every remaining tooltip
// request with the row's text. Other help events, such as What's This, go to the base class.
bool AuditEventDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                   const QModelIndex& index)
{
    if (event->type() == QEvent::ToolTip && index.data(AuditEventsModel::hasDiffRole).toBool()
        && diffRect(option.rect).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), QStringLiteral("Ver diff"), view);
        return true;
    }
    // The whole description where the row cuts it.
    if (event->type() == QEvent::ToolTip) {
        QToolTip::showText(event->globalPos(), index.data(Qt::DisplayRole).toString(), view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// --- AuditPanel ---

AuditPanel::AuditPanel(AuditPanelDeps deps, QWidget* parent)
    : QWidget(parent)
    , m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("auditPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(8);

    m_dateBar = new DatePresetBar(std::nullopt, std::nullopt, m_deps.clock, this);
    m_dateBar->setObjectName(QStringLiteral("auditDateBar"));
    layout->addWidget(m_dateBar);
    connect(m_dateBar, &DatePresetBar::lowerBoundChosen, this, [this](const QDateTime& lower) {
        AuditPanelQuery next = m_query;
        // The bar's instant is reduced to its UTC day and rebuilt at midnight, the same form
        // pickBound stores. Equal days then compare equal in setQuery, and choosing the same day
        // twice doesn't reload.
        next.from = utcDay(lower.toUTC().date(), QTime(0, 0));
        setQuery(next);
    });
    connect(m_dateBar, &DatePresetBar::upperBoundChosen, this, [this](const QDateTime& upper) {
        AuditPanelQuery next = m_query;
        // The upper bound is held as the last second of its day. The filter uses just the date
        // part, so the chosen day is included whole.
        next.to = utcDay(upper.toUTC().date(), QTime(23, 59, 59));
        setQuery(next);
    });

    auto* bar = new QWidget(this);
    auto* flow = new FlowLayout(12, 8, bar);
    flow->setContentsMargins(0, 0, 0, 0);
    auto* typeBox = new QWidget(bar);
    auto* typeLayout = new QHBoxLayout(typeBox);
    typeLayout->setContentsMargins(0, 0, 0, 0);
    auto* typeCaption = new QLabel(QStringLiteral("Tipo de entidad"), typeBox);
    typeLayout->addWidget(typeCaption);
    m_entityType = new QComboBox(typeBox);
    m_entityType->setObjectName(QStringLiteral("auditEntityType"));
    m_entityType->setAccessibleName(QStringLiteral("Tipo de entidad"));
    // The value -1 stands for no type filter; the other entries carry the enum value as an int.
    m_entityType->addItem(QStringLiteral("Todos"), -1);
    for (const ChangeEventEntityType type :
         {ChangeEventEntityType::client, ChangeEventEntityType::service, ChangeEventEntityType::serviceAssignment})
        m_entityType->addItem(labelOf(type), int(type));
    typeLayout->addWidget(m_entityType);
    flow->addWidget(typeBox);
    m_credentials = new QCheckBox(QStringLiteral("Mostrar credenciales"), bar);
    m_credentials->setObjectName(QStringLiteral("auditShowCredentials"));
    flow->addWidget(m_credentials);
    m_templates = new QCheckBox(QStringLiteral("Mostrar templates"), bar);
    m_templates->setObjectName(QStringLiteral("auditShowTemplates"));
    flow->addWidget(m_templates);
    const QColor iconColour = Theme::current().scheme().primary;
    m_from = new QPushButton(bar);
    m_from->setObjectName(QStringLiteral("auditFrom"));
    m_from->setIcon(glyphIcon(Glyph::calendarToday, iconColour));
    setButtonVariant(m_from, ButtonVariant::outlined);
    flow->addWidget(m_from);
    m_to = new QPushButton(bar);
    m_to->setObjectName(QStringLiteral("auditTo"));
    m_to->setIcon(glyphIcon(Glyph::calendarToday, iconColour));
    setButtonVariant(m_to, ButtonVariant::outlined);
    flow->addWidget(m_to);
    m_clear = new QPushButton(QStringLiteral("Limpiar"), bar);
    m_clear->setObjectName(QStringLiteral("auditClear"));
    m_clear->setIcon(glyphIcon(Glyph::close, iconColour));
    setButtonVariant(m_clear, ButtonVariant::text);
    flow->addWidget(m_clear);
    layout->addWidget(bar);

    // The activated signal comes from a user's choice, not from setCurrentIndex, so syncControls
    // can set the box without starting another query.
    connect(m_entityType, &QComboBox::activated, this, [this](int index) {
        AuditPanelQuery next = m_query;
        const int value = m_entityType->itemData(index).toInt();
        next.entityType = value < 0 ? std::nullopt : std::optional(static_cast<ChangeEventEntityType>(value));
        setQuery(next);
    });
    // The clicked signal isn't sent by setChecked, which lets syncControls update both check boxes
    // without coming back here.
    connect(m_credentials, &QCheckBox::clicked, this, [this](bool on) {
        AuditPanelQuery next = m_query;
        next.includeCredentialVault = on;
        setQuery(next);
    });
    connect(m_templates, &QCheckBox::clicked, this, [this](bool on) {
        AuditPanelQuery next = m_query;
        next.includeTemplates = on;
        setQuery(next);
    });
    connect(m_from, &QPushButton::clicked, this, [this] { pickBound(true); });
    connect(m_to, &QPushButton::clicked, this, [this] { pickBound(false); });
    connect(m_clear, &QPushButton::clicked, this, &AuditPanel::clearFilters);

    // The order in which pages are added fixes the numbers render uses: 0 loading, 1 error, 2
    // empty, 3 rows. Inserting a page in between means changing render and whatever reads
    // shownState.
    m_states = new QStackedWidget(this);
    m_states->addWidget(skeletonList(m_states));
    auto* error = new ErrorState(QStringLiteral("No se pudo cargar la auditoría."), {}, m_states);
    error->setObjectName(QStringLiteral("auditError"));
    m_states->addWidget(error);
    auto* empty = new QLabel(QStringLiteral("Sin eventos para los filtros seleccionados."), m_states);
    empty->setObjectName(QStringLiteral("auditEmpty"));
    empty->setAlignment(Qt::AlignCenter);
    setTextTone(empty, TextTone::muted);
    m_states->addWidget(empty);
    auto* rows = new QWidget(m_states);
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_model = new AuditEventsModel(m_deps.timeZone, this);
    m_list = new QListView(rows);
    m_list->setObjectName(QStringLiteral("auditEvents"));
    m_list->setModel(m_model);
    auto* delegate = new AuditEventDelegate(m_list);
    m_list->setItemDelegate(delegate);
    // Lets the view measure one row and reuse the result; valid because sizeHint gives the same
    // size for every index.
    m_list->setUniformItemSizes(true);
    m_list->setMouseTracking(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(delegate, &AuditEventDelegate::diffClicked, this,
            [this](const QModelIndex& index) { openDiff(index.row()); });
    rowsLayout->addWidget(m_list, 1);
    m_loadMore = new QPushButton(QStringLiteral("Cargar más"), rows);
    m_loadMore->setObjectName(QStringLiteral("auditLoadMore"));
    setButtonVariant(m_loadMore, ButtonVariant::text);
    connect(m_loadMore, &QPushButton::clicked, this, &AuditPanel::loadMore);
    rowsLayout->addWidget(m_loadMore, 0, Qt::AlignHCenter);
    m_states->addWidget(rows);
    layout->addWidget(m_states, 1);

    // These come last because they reach into the controls, the model and the stack, and watch may
    // call render at once. All of those have to exist by then.
    syncControls();
    watch();
}

AuditPanel::~AuditPanel() = default;

// The single way to change m_query. A changed filter goes back to offset 0, since an offset
// counted in the old result means nothing in the new one: from the third page, choosing a type
// shows the first page of that type. A query equal to the current one is dropped, so no watch is
// reopened for it.
void AuditPanel::setQuery(AuditPanelQuery query)
{
    // A filter change starts again from the newest events.
    const bool filterChanged = query.entityType != m_query.entityType || query.from != m_query.from
        || query.to != m_query.to || query.includeCredentialVault != m_query.includeCredentialVault
        || query.includeTemplates != m_query.includeTemplates;
    if (filterChanged)
        query.offset = 0;
    if (query == m_query)
        return;
    m_query = std::move(query);
    syncControls();
    watch();
}

// Moves the window on by one page and leaves the filters alone, so setQuery keeps the new offset.
// The next page replaces the rows shown; it isn't appended to them.
void AuditPanel::loadMore()
{
    AuditPanelQuery next = m_query;
    next.offset += AuditPanelQuery::kPageSize;
    setQuery(next);
}

void AuditPanel::clearFilters()
{
    setQuery(AuditPanelQuery{});
}

// Opens a watch for the current filter and offset in place of the earlier one. Without a trail it
// returns at once, and the stack stays on the skeleton page.
void AuditPanel::watch()
{
    if (!m_deps.trail)
        return;
    m_watch = m_deps.trail->watchPage(m_query.filter(), AuditPanelQuery::kPageSize, m_query.offset);
    connect(m_watch.get(), &ChangeEventWatch::changed, this, &AuditPanel::render);
    // The new watch isn't loaded yet or already holds its result; drawing now covers both, without
    // waiting for a changed signal.
    render();
}

// Turns the watch's state into a visible page; it runs on every changed signal as well as right
// after watch. The loaded signal follows a result or an error, but not the skeleton.
void AuditPanel::render()
{
    if (!m_watch || !m_watch->isLoaded()) {
        m_states->setCurrentIndex(0);
        return;
    }
    if (const std::exception_ptr error = m_watch->error()) {
        logScreenFailure(QStringLiteral("AuditPanel.load"), error);
        // Drops the rows of the previous query so that none remain in the model behind the error
        // page.
        m_model->setEvents({});
        m_states->setCurrentIndex(1);
    } else {
        m_model->setEvents(m_watch->events());
        // A full page means more events may follow; a shorter one is the last, so the button goes
        // away.
        m_loadMore->setVisible(m_watch->events().size() == size_t(AuditPanelQuery::kPageSize));
        m_states->setCurrentIndex(m_watch->events().empty() ? 2 : 3);
        m_list->scrollToTop();
    }
    Q_EMIT loaded();
}

int AuditPanel::shownState() const
{
    return m_states->currentIndex();
}

QString AuditPanel::boundCaption(const QString& caption, const std::optional<QDateTime>& bound)
{
    if (!bound)
        return caption;
    // For a bound on 5 March 2024 and the caption "Desde" this gives "Desde: 05/03/2024". The date
    // is read in UTC, matching how bounds are stored.
    return caption + QStringLiteral(": ") + bound->toUTC().date().toString(QStringLiteral("dd/MM/yyyy"));
}

// Makes every filter control show m_query, so changes from the date bar, the pickers or the clear
// button appear everywhere.
void AuditPanel::syncControls()
{
    const QSignalBlocker typeBlock(m_entityType);
    m_entityType->setCurrentIndex(m_query.entityType ? std::max(0, m_entityType->findData(int(*m_query.entityType)))
                                                     : 0);
    m_credentials->setChecked(m_query.includeCredentialVault);
    m_templates->setChecked(m_query.includeTemplates);
    m_from->setText(boundCaption(QStringLiteral("Desde"), m_query.from));
    m_to->setText(boundCaption(QStringLiteral("Hasta"), m_query.to));
    m_clear->setVisible(m_query.hasNarrowing());
    m_dateBar->setBounds(m_query.from, m_query.to);
}

// Opens a calendar for one bound and returns immediately; the choice arrives later through the
// activated signal, sent on a double click or Enter. A single click just moves the selection.
void AuditPanel::pickBound(bool lower)
{
    const Clock& clock = clockOrSystem(m_deps.clock);
    const QDate today = studioToday(clock);
    const std::optional<QDateTime>& current = lower ? m_query.from : m_query.to;
    auto* dialog = new QDialog(this);
    dialog->setObjectName(lower ? QStringLiteral("auditFromPicker") : QStringLiteral("auditToPicker"));
    dialog->setWindowTitle(lower ? QStringLiteral("Desde") : QStringLiteral("Hasta"));
    // The dialog deletes itself after closing. That deletion is deferred, so the handler below can
    // finish after calling accept.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    auto* calendar = new QCalendarWidget(dialog);
    calendar->setObjectName(QStringLiteral("auditCalendar"));
    calendar->setMinimumDate(QDate(2020, 1, 1));
    calendar->setMaximumDate(today.addDays(1));
    calendar->setSelectedDate(current ? current->toUTC().date() : today);
    layout->addWidget(calendar);
    // accept runs whatever is connected to the dialog's closing, so the panel is checked again
    // through a QPointer before use.
    QPointer<AuditPanel> self = this;
    connect(calendar, &QCalendarWidget::activated, dialog, [self, dialog, lower](const QDate& day) {
        dialog->accept();
        if (!self)
            return;
        // The query is read at the moment of choice, not when the dialog opened, so filters
        // changed in between are kept.
        AuditPanelQuery next = self->m_query;
        if (lower)
            next.from = utcDay(day, QTime(0, 0));
        else
            next.to = utcDay(day, QTime(23, 59, 59));
        self->setQuery(next);
    });
    dialog->open();
}

void AuditPanel::openDiff(int row)
{
    // The row comes from a view index, so it is checked against the model's present size before
    // the event is read.
    if (row < 0 || row >= m_model->rowCount())
        return;
    auto* dialog = new AuditDiffDialog(m_model->event(row), m_deps.timeZone, m_deps.names, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

// --- AuditWorkspace ---

namespace {

// A segment holds its icon, label and count in a layout; its size follows that layout, so a
// longer count or a larger font never cuts the label.
class SegmentButton final : public QPushButton {
public:
    using QPushButton::QPushButton;

    // The button's own text is empty and QPushButton doesn't count child widgets, so its normal
    // hint would be too small. The layout's hint is used instead, with a height of at least 36.
    QSize sizeHint() const override
    {
        return layout() ? layout()->sizeHint().expandedTo(QSize(0, 36)) : QPushButton::sizeHint();
    }
    // Using the full hint as the minimum stops a tight parent layout from squeezing the segment.
    QSize minimumSizeHint() const override { return sizeHint(); }
};

// Builds a checkable segment and hands its count label back through count, so the workspace can
// update the badge. The button owns the label; the badge reads "…" until a number is set.
QPushButton* segment(const QString& name, Glyph icon, const QString& text, QLabel** count, QWidget* parent)
{
    auto* button = new SegmentButton(parent);
    button->setObjectName(name);
    button->setCheckable(true);
    setButtonVariant(button, ButtonVariant::outlined);
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(14, 4, 14, 4);
    row->setSpacing(6);
    auto* glyph = new GlyphLabel(icon, 18, Theme::current().scheme().onSurface, button);
    // The glyph and labels let the mouse through, so a press anywhere on the segment reaches the
    // button.
    glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(glyph);
    auto* label = new QLabel(text, button);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(label);
    *count = new QLabel(QStringLiteral("…"), button);
    (*count)->setAttribute(Qt::WA_TransparentForMouseEvents);
    setTextRole(*count, TextRole::labelSmall);
    // The theme's chip: its colours follow light and dark.
    setChip(*count);
    row->addWidget(*count);
    return button;
}

} // namespace

AuditWorkspace::AuditWorkspace(AuditPanelDeps deps, QWidget* integrations, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("auditWorkspace"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* selector = new QHBoxLayout;
    selector->setSpacing(0);
    m_changes = segment(QStringLiteral("auditSegmentChanges"), Glyph::history, QStringLiteral("Cambios"),
                        &m_changesCount, this);
    m_changesCount->setObjectName(QStringLiteral("auditChangesCount"));
    m_integrations = segment(QStringLiteral("auditSegmentIntegrations"), Glyph::cable,
                             QStringLiteral("Integraciones"), &m_integrationsCount, this);
    m_integrationsCount->setObjectName(QStringLiteral("auditIntegrationsCount"));
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    // The ids equal the page indexes in m_stack, which is why idClicked can go straight to
    // selectSegment.
    group->addButton(m_changes, 0);
    group->addButton(m_integrations, 1);
    selector->addWidget(m_changes);
    selector->addWidget(m_integrations);
    selector->addStretch(1);
    layout->addLayout(selector);

    m_stack = new QStackedWidget(this);
    m_stack->setObjectName(QStringLiteral("auditWorkspaceStack"));
    // The badge counts the default page, whatever the panel's filters are.
    if (deps.trail) {
        // This has to come before deps is moved into the panel below, as the trail pointer can't
        // be relied on afterwards.
        m_countWatch = deps.trail->watchPage(AuditPanelQuery{}.filter(), AuditPanelQuery::kPageSize, 0);
        connect(m_countWatch.get(), &ChangeEventWatch::changed, this, &AuditWorkspace::updateChangesCount);
    }
    m_panel = new AuditPanel(std::move(deps), m_stack);
    m_stack->addWidget(m_panel);
    // An empty widget stands in when no integrations page is given, so index 1 always exists. The
    // stack becomes the parent of either one.
    if (!integrations)
        integrations = new QWidget;
    m_stack->addWidget(integrations);
    layout->addWidget(m_stack, 1);
    connect(group, &QButtonGroup::idClicked, this, &AuditWorkspace::selectSegment);
    selectSegment(0);
    // Covers a watch that had already loaded before its signal was connected.
    updateChangesCount();
}

AuditWorkspace::~AuditWorkspace() = default;

int AuditWorkspace::currentSegment() const
{
    return m_stack->currentIndex();
}

// Switches the page and restyles both buttons. It sets the checked state itself because the
// constructor also calls it, without a click; setChecked doesn't send idClicked, so there is no
// loop.
void AuditWorkspace::selectSegment(int index)
{
    m_stack->setCurrentIndex(index);
    // The chosen segment is filled, the other outlined.
    for (QPushButton* button : {m_changes, m_integrations}) {
        const bool chosen = button == (index == 0 ? m_changes : m_integrations);
        button->setChecked(chosen);
        setButtonVariant(button, chosen ? ButtonVariant::tonal : ButtonVariant::outlined);
    }
}

void AuditWorkspace::setIntegrationsCount(int count)
{
    m_integrationsCount->setText(QString::number(count));
    m_integrationsCount->show();
}

QString AuditWorkspace::countText(std::size_t count)
{
    // The watch returns at most one page, so a full page can only mean "this many or more". The
    // number in the text is written out and has to be changed together with kPageSize.
    return count >= std::size_t(AuditPanelQuery::kPageSize) ? QStringLiteral("200+") : QString::number(count);
}

// Shows "…" while there is no loaded result, including when there is no trail. Each path that sets
// text also calls show, so the badge returns once a read succeeds after a failure.
void AuditWorkspace::updateChangesCount()
{
    if (!m_countWatch || !m_countWatch->isLoaded()) {
        m_changesCount->setText(QStringLiteral("…"));
        m_changesCount->show();
        return;
    }
    // A failed read hides the badge.
    if (m_countWatch->error()) {
        m_changesCount->hide();
        return;
    }
    m_changesCount->setText(countText(m_countWatch->events().size()));
    m_changesCount->show();
}

} // namespace tallyra
