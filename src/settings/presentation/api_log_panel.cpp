/*
 * Shows the log of external API calls as a filterable list of expandable tiles. Every control
 * edits a copy of m_filter and passes it to setFilter, which opens a new watch on the log service
 * when the filter really changed. The watch's changed signal leads to renderList, which picks one
 * of four pages: loading, error, empty or rows. A second watch supplies the source names for their
 * combo box. Widgets are always redrawn from m_filter and the watches, so those hold the truth and
 * the controls only mirror it.
 */
#include "settings/presentation/api_log_panel.h"

#include "design_system/components/button_content.h"
#include "design_system/components/elided_text_label.h"
#include "design_system/components/glyphs.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/feedback/user_error_text.h"
#include "platform/clock.h"
#include "settings/application/api_log_service.h"
#include "settings/presentation/page_feedback.h"
#include "shared/domain/local_day_range.h"
#include "shared/presentation/date_preset_bar.h"

#include <QComboBox>
#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace tallyra {

using namespace settingsui;

namespace {

const QList<ApiLogStatusBucket> kBuckets = {ApiLogStatusBucket::http2xx, ApiLogStatusBucket::http4xx,
                                            ApiLogStatusBucket::http5xx, ApiLogStatusBucket::error};

// Declared ahead because section() styles its text before the definition below.
void styleSection(QLabel* body, bool errorStyle);

QWidget* section(const QString& title, const QString& text, bool errorStyle)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 4, 0, 4);
    auto* heading = new QLabel(title);
    QFont font = heading->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 0.9);
    heading->setFont(font);
    layout->addWidget(heading);
    auto* body = new QLabel(text);
    // The object name records which style the text has, so that restyle() can find it and colour
    // it again after a theme change.
    body->setObjectName(errorStyle ? QStringLiteral("errorSection") : QStringLiteral("bodySection"));
    body->setWordWrap(true);
    // Lets the user select and copy parts of a request, a response or an error.
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    body->setMargin(8);
    styleSection(body, errorStyle);
    layout->addWidget(body);
    return box;
}

// The colours come from the theme of the moment; a theme change styles the shown rows again.
void styleSection(QLabel* body, bool errorStyle)
{
    const Theme& theme = Theme::current();
    const QColor background = errorStyle ? theme.tokens().dangerContainer : theme.tokens().surfaceSunken;
    const QColor edge = errorStyle ? theme.scheme().error : theme.tokens().border;
    body->setStyleSheet(QStringLiteral("border: 1px solid %1; border-radius: 4px; background: %2; color: %3;")
                            .arg(cssColor(edge), cssColor(background), cssColor(theme.scheme().onSurface)));
}

// Text and border use the full tone colour, and the background uses the same colour at 12 %
// opacity. The first arg() call fills both places marked %1.
void styleBadge(QLabel* badge, ApiLogPanel::BadgeTone tone)
{
    const Theme& theme = Theme::current();
    const QColor color = tone == ApiLogPanel::BadgeTone::error ? theme.scheme().error
        : tone == ApiLogPanel::BadgeTone::success              ? theme.tokens().success
                                                  : orElse(theme.scheme().onSurfaceVariant, theme.scheme().onSurface);
    QColor tint = color;
    tint.setAlphaF(0.12);
    badge->setStyleSheet(QStringLiteral("color: %1; font-weight: bold; background: rgba(%2,%3,%4,%5); "
                                        "border: 1px solid %1; border-radius: 4px; padding: 2px 6px;")
                             .arg(color.name())
                             .arg(tint.red())
                             .arg(tint.green())
                             .arg(tint.blue())
                             .arg(tint.alphaF()));
}

// An icon at the start of a line edit, kept vertically centred as the field resizes.
class FieldIcon final : public QLabel {
public:
    // The icon is a child of the field, so the field owns it, and it watches the field's events to
    // place itself.
    FieldIcon(QLineEdit* field, const QPixmap& pixmap)
        : QLabel(field)
    {
        setPixmap(pixmap);
        setFixedSize(18, 18);
        // Clicks on the icon pass through to the field, which takes the focus as usual.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        field->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Show is handled as well as Resize, so the icon is also placed when the field appears. In
        // a field 36 pixels high, the 18-pixel icon gets y = (36 - 18) / 2 = 9.
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show) {
            auto* field = static_cast<QWidget*>(watched);
            move(13, (field->height() - height()) / 2);
        }
        // The base version returns false, so the field still handles the event itself.
        return QLabel::eventFilter(watched, event);
    }
};

} // namespace

// Builds all the widgets first, then connects them, and opens the two watches last, because their
// first rendering writes into widgets created above.
ApiLogPanel::ApiLogPanel(std::shared_ptr<ApiLogService> log, std::shared_ptr<const Clock> clock, QWidget* parent)
    : QWidget(parent)
    , m_log(std::move(log))
    , m_clock(std::move(clock))
{
    auto* layout = new QVBoxLayout(this);

    m_dateBar = new DatePresetBar(std::nullopt, std::nullopt, m_clock.get());
    layout->addWidget(m_dateBar);
    // Both ends of the range go to the same handler; the flag tells it which day to replace.
    connect(m_dateBar, &DatePresetBar::lowerBoundChosen, this, [this](const QDateTime& day) { onDayBound(true, day); });
    connect(m_dateBar, &DatePresetBar::upperBoundChosen, this, [this](const QDateTime& day) { onDayBound(false, day); });

    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(new QLabel(QStringLiteral("Status")));
    m_status = new QComboBox;
    // Item positions are used as indexes: keep them in step with kBuckets when adding or moving
    // one.
    m_status->addItems({QStringLiteral("Todos"), QStringLiteral("2xx"), QStringLiteral("4xx"), QStringLiteral("5xx"),
                        QStringLiteral("error")});
    filterRow->addWidget(m_status);
    filterRow->addWidget(new QLabel(QStringLiteral("Fuente")));
    // renderSources() selects these pages by number: 0 is the busy bar, 1 a blank widget for a
    // failed load and 2 the combo box.
    m_sourceStates = new QStackedWidget;
    auto* sourcesLoading = new QProgressBar;
    // A range from 0 to 0 turns the bar into a busy indicator without a percentage.
    sourcesLoading->setRange(0, 0);
    sourcesLoading->setMaximumWidth(40);
    m_sourceStates->addWidget(sourcesLoading);
    m_sourceStates->addWidget(new QWidget);
    m_source = new QComboBox;
    m_source->setMaximumWidth(220);
    m_source->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_sourceStates->addWidget(m_source);
    filterRow->addWidget(m_sourceStates);
    m_url = new QLineEdit;
    m_url->setPlaceholderText(QStringLiteral("Buscar URL"));
    m_url->setObjectName(QStringLiteral("apiLogUrl"));
    // The search icon sits inside the field's padding, clear of its rounded border.
    m_url->setStyleSheet(QStringLiteral("#apiLogUrl { padding-left: 38px; } #apiLogUrl:focus { padding-left: 37px; }"));
    m_searchIcon =
        new FieldIcon(m_url, glyphPixmap(Glyph::search, 18, Theme::current().tokens().textMuted, devicePixelRatioF()));
    m_searchIcon->setObjectName(QStringLiteral("apiLogUrlIcon"));
    filterRow->addWidget(m_url, 1);
    m_clearFilters = new QPushButton(QStringLiteral("Limpiar"));
    setButtonVariant(m_clearFilters, ButtonVariant::text);
    filterRow->addWidget(m_clearFilters);
    layout->addLayout(filterRow);

    auto* actions = new QHBoxLayout;
    actions->addStretch();
    auto* refreshButton = new QPushButton(QStringLiteral("Refrescar"));
    setButtonVariant(refreshButton, ButtonVariant::text);
    m_emptyLog = new QPushButton(QStringLiteral("Vaciar"));
    setButtonVariant(m_emptyLog, ButtonVariant::text);
    actions->addWidget(refreshButton);
    actions->addWidget(m_emptyLog);
    layout->addLayout(actions);

    // The order in which pages are added is relied on by renderList(), restyle() and shownState():
    // 0 is the loading skeleton, 1 the error, 2 the empty state and 3 the scrolled rows.
    m_list = new QStackedWidget;
    auto* skeleton = new QWidget;
    auto* skeletonLayout = new QVBoxLayout(skeleton);
    for (int i = 0; i < 6; ++i) {
        auto* row = new QFrame;
        row->setFixedHeight(40);
        row->setStyleSheet(QStringLiteral("background: palette(alternate-base); border-bottom: 1px solid palette(mid);"));
        skeletonLayout->addWidget(row);
    }
    skeletonLayout->addStretch();
    m_list->addWidget(skeleton);
    m_error = new QLabel;
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    m_list->addWidget(m_error);
    auto* empty = new QWidget;
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->addStretch();
    m_emptyIcon = new QLabel;
    m_emptyIcon->setObjectName(QStringLiteral("apiLogEmptyIcon"));
    m_emptyIcon->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(m_emptyIcon);
    m_emptyTitle = titleLabel(QString());
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(m_emptyTitle);
    m_emptyMessage = mutedLabel(QString());
    m_emptyMessage->setObjectName(QStringLiteral("apiLogEmptyMessage"));
    m_emptyMessage->setAlignment(Qt::AlignCenter);
    m_emptyMessage->setMaximumWidth(480);
    // Centred by stretches, not by an alignment flag, so the wrapped text gets the height of
    // all its lines.
    auto* messageRow = new QHBoxLayout;
    messageRow->addStretch(1);
    messageRow->addWidget(m_emptyMessage, 4);
    messageRow->addStretch(1);
    emptyLayout->addLayout(messageRow);
    m_emptyClear = new QPushButton(QStringLiteral("Limpiar filtros"));
    setButtonVariant(m_emptyClear, ButtonVariant::tonal);
    emptyLayout->addWidget(m_emptyClear, 0, Qt::AlignHCenter);
    emptyLayout->addStretch();
    m_list->addWidget(empty);
    m_rows = new QWidget;
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setSpacing(0);
    auto* scroll = new QScrollArea;
    // Makes the rows widget follow the width of the scroll area, so the tiles fill it.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(m_rows);
    m_list->addWidget(scroll);
    layout->addWidget(m_list, 1);

    m_debounce = new QTimer(this);
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(kUrlDebounceMs);
    connect(m_debounce, &QTimer::timeout, this, &ApiLogPanel::applyUrlText);
    // Each edit restarts the single-shot timer, so the log is queried once typing has paused for
    // kUrlDebounceMs, not on every letter.
    connect(m_url, &QLineEdit::textChanged, m_debounce, qOverload<>(&QTimer::start));
    // The activated signal comes only from a choice by the user, not from setCurrentIndex, so
    // redrawing the filter row cannot change the filter. Item 0 gives an empty bucket list, which
    // means no status filter; item 3 gives kBuckets[2], http5xx.
    connect(m_status, &QComboBox::activated, this, [this](int index) {
        ApiLogFilter::Changes changes;
        changes.statusBuckets = index <= 0 ? QList<ApiLogStatusBucket>() : QList<ApiLogStatusBucket>{kBuckets[index - 1]};
        setFilter(m_filter.copyWith(changes));
    });
    // The item's text is itself the source name to filter by, except for item 0, "Todas", which
    // clears the source.
    connect(m_source, &QComboBox::activated, this, [this](int index) {
        ApiLogFilter::Changes changes;
        changes.source = index <= 0 ? std::optional<QString>() : std::optional<QString>(m_source->itemText(index));
        setFilter(m_filter.copyWith(changes));
    });
    connect(m_clearFilters, &QPushButton::clicked, this, &ApiLogPanel::clearFilters);
    connect(m_emptyClear, &QPushButton::clicked, this, &ApiLogPanel::clearFilters);
    connect(refreshButton, &QPushButton::clicked, this, &ApiLogPanel::refresh);
    // The handler cannot wait for the dialog, so the coroutine runs detached; it receives a
    // QPointer to the panel, not a plain pointer.
    connect(m_emptyLog, &QPushButton::clicked, this, [this] { runDetached(confirmClear(this)); });

    connect(ThemeSignals::instance(), &ThemeSignals::changed, this, &ApiLogPanel::restyle);

    m_sources = m_log->watchSources();
    connect(m_sources.get(), &ApiLogWatch::changed, this, &ApiLogPanel::renderSources);
    // Rendered once by hand, because the signal only reports changes that come after the
    // connection.
    renderSources();
    watch();
}

ApiLogPanel::~ApiLogPanel() = default;

// An equal filter keeps the current watch, so choosing the same item again neither queries the log
// nor flashes the loading page.
void ApiLogPanel::setFilter(const ApiLogFilter& filter)
{
    if (filter == m_filter)
        return;
    m_filter = filter;
    watch();
}

// Resets every control and then applies one empty filter, so the log is watched anew at most once
// and not once per control.
void ApiLogPanel::clearFilters()
{
    {
        // Without the block, clearing the text would start the debounce timer again.
        const QSignalBlocker block(m_url);
        m_url->clear();
    }
    // Typing just before the click may have left the timer running; stopping it prevents a late
    // applyUrlText().
    m_debounce->stop();
    m_dayFrom.reset();
    m_dayTo.reset();
    m_dateBar->setBounds(std::nullopt, std::nullopt);
    setFilter(ApiLogFilter());
    // When the filter was already empty, setFilter() returned early without redrawing the row, so
    // it is redrawn here in either case.
    renderFilterRow();
}

// Asks the current watch to read again; the filter and the watch stay the same.
void ApiLogPanel::refresh()
{
    if (m_entries)
        m_entries->refresh();
}

// Keeps the chosen calendar days apart from the filter, which holds converted instants. For a user
// at UTC-3 a local day begins at 03:00 UTC, so using the bare day as a UTC bound would be three
// hours off.
void ApiLogPanel::onDayBound(bool lower, const QDateTime& day)
{
    (lower ? m_dayFrom : m_dayTo) = day;
    // The bar gets both days back, so it shows the whole range and not only the end just chosen.
    m_dateBar->setBounds(m_dayFrom, m_dayTo);
    // The bar speaks in calendar days; the log holds real instants of the user's local days.
    const UtcInstantBounds bounds = dayBoundsToUtcInstants(m_dayFrom, m_dayTo);
    ApiLogFilter::Changes changes;
    changes.dateFrom = bounds.from;
    changes.dateTo = bounds.to;
    setFilter(m_filter.copyWith(changes));
}

// Reads the field when the timer fires, so it uses the latest text. An empty field removes the
// text filter; blanks are not trimmed and count as text.
void ApiLogPanel::applyUrlText()
{
    const QString text = m_url->text();
    ApiLogFilter::Changes changes;
    changes.textQuery = text.isEmpty() ? std::optional<QString>() : std::optional<QString>(text);
    setFilter(m_filter.copyWith(changes));
}

// Replaces the watch with one for the current filter. The list is rendered at once, since the new
// watch may already have a state to show and signals only later changes.
void ApiLogPanel::watch()
{
    m_entries = m_log->watchCalls(m_filter);
    connect(m_entries.get(), &ApiLogWatch::changed, this, &ApiLogPanel::renderList);
    renderFilterRow();
    renderList();
}

void ApiLogPanel::renderFilterRow()
{
    // Blocks the signals of both combo boxes until the end of the method, so that mirroring the
    // filter is not announced as a change.
    const QSignalBlocker statusBlock(m_status);
    const QList<ApiLogStatusBucket>& buckets = m_filter.statusBuckets();
    m_status->setCurrentIndex(buckets.isEmpty() ? 0 : kBuckets.indexOf(buckets.constFirst()) + 1);
    const QSignalBlocker sourceBlock(m_source);
    // findText returns -1 while the filter's source is not among the items, for example before the
    // sources have loaded; qMax turns that into item 0, and m_filter itself is untouched.
    const int sourceIndex = m_filter.source() ? m_source->findText(*m_filter.source()) : 0;
    m_source->setCurrentIndex(qMax(0, sourceIndex));
    m_clearFilters->setVisible(!m_filter.isEmpty());
}

void ApiLogPanel::renderSources()
{
    if (m_sources->isLoading()) {
        m_sourceStates->setCurrentIndex(0);
        return;
    }
    // If the sources cannot be loaded, only this combo box disappears; the call list and the other
    // filters keep working.
    if (m_sources->error()) {
        m_sourceStates->setCurrentIndex(1);
        return;
    }
    {
        const QSignalBlocker block(m_source);
        // Clearing also loses the selection, which renderFilterRow() restores from m_filter at the
        // end.
        m_source->clear();
        m_source->addItem(QStringLiteral("Todas"));
        for (const QString& source : m_sources->sources())
            m_source->addItem(source);
    }
    m_sourceStates->setCurrentIndex(2);
    renderFilterRow();
}

const QList<ApiLogEntry>& ApiLogPanel::shownEntries() const
{
    // The method returns a reference, so it needs a lasting empty list to refer to when there is
    // no watch.
    static const QList<ApiLogEntry> none;
    return m_entries ? m_entries->entries() : none;
}

// The page number, from 0 to 3, in the order set up in the constructor.
int ApiLogPanel::shownState() const
{
    return m_list->currentIndex();
}

// Checks the states in a fixed order: loading, then error, then empty, then rows. Each early
// return leaves the other pages as they were, so old tiles stay in memory, hidden, until new rows
// replace them.
void ApiLogPanel::renderList()
{
    if (!m_entries || m_entries->isLoading()) {
        m_list->setCurrentIndex(0);
        return;
    }
    if (m_entries->error()) {
        m_error->setText(QStringLiteral("Error: ") + errorText(m_entries->error()));
        m_list->setCurrentIndex(1);
        return;
    }
    const QList<ApiLogEntry>& entries = m_entries->entries();
    // Emitted only after a successful load, including a count of 0; while loading or after an
    // error, listeners keep the last count.
    Q_EMIT countChanged(int(entries.size()));
    if (entries.isEmpty()) {
        // An empty result has two meanings: the filters exclude everything, or nothing has been
        // logged. Only the first offers the button that clears the filters.
        const bool filtered = !m_filter.isEmpty();
        drawEmptyIcon();
        m_emptyTitle->setText(filtered ? QStringLiteral("Sin llamadas para estos filtros.")
                                       : QStringLiteral("Todavía no hay llamadas registradas."));
        m_emptyMessage->setText(
            filtered ? QStringLiteral("Probá ampliar el rango o quitar buckets de status.")
                     : QStringLiteral("Cuando se hagan acciones que toquen Meta (sincronizar, enviar a aprobar, mandar "
                                      "mensajes), las llamadas aparecen acá con request, response y errores."));
        m_emptyClear->setVisible(filtered);
        m_list->setCurrentIndex(2);
        return;
    }
    // takeAt() hands over the layout item but not its widget, so both are deleted. For the final
    // stretch widget() is null, and deleting null does nothing. Since all the tiles are built
    // anew, those the user had opened are closed again.
    while (QLayoutItem* item = m_rowsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const ApiLogEntry& entry : entries)
        m_rowsLayout->addWidget(buildTile(entry));
    // Takes up the spare height, so that a few tiles stay together at the top. It is removed with
    // the tiles on the next rendering.
    m_rowsLayout->addStretch();
    m_list->setCurrentIndex(3);
}

// Separate from renderList() because the icon depends on the filter and also on the theme, so
// restyle() needs it too.
void ApiLogPanel::drawEmptyIcon()
{
    m_emptyIcon->setPixmap(glyphPixmap(m_filter.isEmpty() ? Glyph::cloudOff : Glyph::filterAltOff, 48,
                                       Theme::current().tokens().textMuted, devicePixelRatioF()));
}

// Colours are baked into pixmaps and style sheets when they are made, so a theme change has to
// apply them again. The tiles are restyled in place, which keeps the opened ones open.
void ApiLogPanel::restyle()
{
    const Theme& theme = Theme::current();
    m_searchIcon->setPixmap(glyphPixmap(Glyph::search, 18, theme.tokens().textMuted, devicePixelRatioF()));
    // On the other pages the icon can wait, because renderList() draws it whenever it shows the
    // empty page.
    if (m_list->currentIndex() == 2)
        drawEmptyIcon();
    // The tone was stored on the badge as an int by buildTile(), so the log entry is not needed
    // here.
    for (QLabel* badge : m_rows->findChildren<QLabel*>(QStringLiteral("statusBadge")))
        styleBadge(badge, static_cast<BadgeTone>(badge->property("tone").toInt()));
    for (QLabel* body : m_rows->findChildren<QLabel*>(QStringLiteral("bodySection")))
        styleSection(body, false);
    for (QLabel* body : m_rows->findChildren<QLabel*>(QStringLiteral("errorSection")))
        styleSection(body, true);
}

// An error takes precedence over the status: an entry with both an error and status 500 reads
// "ERR". With neither, the badge is a dash.
QString ApiLogPanel::badgeText(const ApiLogEntry& entry)
{
    if (entry.error)
        return QStringLiteral("ERR");
    if (entry.responseStatus)
        return QString::number(*entry.responseStatus);
    return QStringLiteral("-");
}

// An error or a status from 400 up is red, 200 to 299 is success, and the rest is muted: 404 gives
// error, 204 success, and 302 or no status at all muted.
ApiLogPanel::BadgeTone ApiLogPanel::badgeTone(const ApiLogEntry& entry)
{
    if (entry.error || (entry.responseStatus && *entry.responseStatus >= 400))
        return BadgeTone::error;
    if (!entry.responseStatus || *entry.responseStatus < 200 || *entry.responseStatus > 299)
        return BadgeTone::muted;
    return BadgeTone::success;
}

// Gives a line such as "14:05:09 · source · 230 ms", in local time. An unknown duration reads "-
// ms", so the line keeps its shape.
QString ApiLogPanel::subtitle(const ApiLogEntry& entry)
{
    const QString duration = entry.durationMs ? QString::number(*entry.durationMs) : QStringLiteral("-");
    return entry.timestamp.toLocalTime().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(" · ") + entry.source +
           QStringLiteral(" · ") + duration + QStringLiteral(" ms");
}

// Builds one tile: a flat button as the header and, below it, a hidden block of details that the
// button opens and closes. The object names set here are the ones restyle() searches for.
QWidget* ApiLogPanel::buildTile(const ApiLogEntry& entry)
{
    auto* tile = new QFrame;
    tile->setObjectName(QStringLiteral("apiLogTile"));
    tile->setFrameShape(QFrame::NoFrame);
    tile->setStyleSheet(QStringLiteral("#apiLogTile { border-bottom: 1px solid palette(mid); }"));
    auto* layout = new QVBoxLayout(tile);
    auto* header = new QPushButton;
    header->setFlat(true);
    header->setObjectName(QStringLiteral("apiLogTileHeader"));
    setButtonVariant(header, ButtonVariant::text);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(4, 4, 4, 4);

    const BadgeTone tone = badgeTone(entry);
    auto* badge = new QLabel(badgeText(entry));
    badge->setObjectName(QStringLiteral("statusBadge"));
    // Kept for restyle(), which has only the label to work from.
    badge->setProperty("tone", static_cast<int>(tone));
    badge->setAlignment(Qt::AlignCenter);
    // A common minimum width lets the titles of different tiles start at the same place, whether
    // the badge says "200" or "-".
    badge->setMinimumWidth(44);
    styleBadge(badge, tone);
    headerLayout->addWidget(badge);
    auto* texts = new QVBoxLayout;
    const QString titleText = entry.method + QLatin1Char(' ') + entry.url;
    auto* title = new ElidedTextLabel(titleText);
    title->setObjectName(QStringLiteral("tileTitle"));
    texts->addWidget(title);
    auto* sub = mutedLabel(subtitle(entry));
    sub->setObjectName(QStringLiteral("tileSubtitle"));
    sub->setWordWrap(false);
    texts->addWidget(sub);
    headerLayout->addLayout(texts, 1);
    fitButtonToContent(header);
    // No fixed height: the button is as tall as its badge and two lines need.
    layout->addWidget(header);

    auto* details = new QWidget;
    details->setObjectName(QStringLiteral("tileDetails"));
    auto* detailsLayout = new QVBoxLayout(details);
    // Each section exists only if the entry has that part, so a call without bodies or an error
    // opens to an empty block.
    if (entry.requestBody)
        detailsLayout->addWidget(section(QStringLiteral("Request body"), *entry.requestBody, false));
    if (entry.responseBody)
        detailsLayout->addWidget(section(QStringLiteral("Response body"), *entry.responseBody, false));
    if (entry.error)
        detailsLayout->addWidget(section(QStringLiteral("Error"), *entry.error, true));
    details->hide();
    layout->addWidget(details);
    // The details widget is the connection's context, so the connection ends when that widget is
    // destroyed and the lambda cannot use a deleted one.
    connect(header, &QPushButton::clicked, details, [details] { details->setVisible(!details->isVisible()); });
    return tile;
}

// Asks first, then clears the log and refreshes the list. The panel is held through a QPointer,
// which becomes null if the panel is destroyed while the dialog is open.
QCoro::Task<void> ApiLogPanel::confirmClear(QPointer<ApiLogPanel> self)
{
    auto* dialog = new MessageDialog(
        self, QStringLiteral("Vaciar logs"),
        QStringLiteral("Se borrarán todos los registros de llamadas a APIs externas. No afecta el resto de la app."),
        {QStringLiteral("Cancelar"), QStringLiteral("Vaciar")});
    dialog->setObjectName(QStringLiteral("clearLogDialog"));
    auto ask = showAndWait(dialog);
    const int answer = co_await std::move(ask);
    // Answers count from 1 in the order of the button texts, so 2 is "Vaciar". Any other answer,
    // or a panel that has gone, leaves the log untouched.
    if (answer != 2 || !self)
        co_return;
    ScreenWrite write;
    write.context = QStringLiteral("ApiLogPanel.clear");
    // Puts the action that failed in front of the error's own text, so the message makes sense by
    // itself.
    write.errorTextFor = [](const std::exception_ptr& failure) -> QString {
        return QStringLiteral("No se pudieron vaciar los logs: ") + userErrorText(failure);
    };
    write.buttons = {self->m_emptyLog};
    QCoro::Task<void> clear = self->m_log->clearAll();
    auto clearing = runScreenWrite(self.data(), std::move(write), std::move(clear));
    const bool cleared = co_await std::move(clearing);
    if (cleared)
        self->refresh();
}

} // namespace tallyra
