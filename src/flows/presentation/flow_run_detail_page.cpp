/*
 * Shows one run of a flow: its heading data, its members' rows by outcome, and the actions that
 * send messages again or run the flow again. A change notice goes through the pacer to the load
 * coroutine, which reads the detail, has the rows laid out on another thread and hands both to
 * apply, which swaps them in. The resend and re-run actions share one busy flag with the delegate
 * that paints the row buttons and tests clicks on them, so one action runs at a time. A resend
 * reports its end only when a read begun after it is over. The coroutines hold the page through a
 * guarded pointer and test it after waiting, because the page may be destroyed while they are
 * suspended.
 */
#include "flows/presentation/flow_run_detail_page.h"

#include "design_system/components/glyphs.h"
#include "design_system/components/pill.h"
#include "design_system/feedback/confirm_dialog.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/feedback/snack_bar.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "flows/application/flow_service.h"
#include "flows/presentation/flow_screen_parts.h"
#include "flows/presentation/manual_run.h"
#include "flows/presentation/meta_error_drain.h"
#include "flows/presentation/paced_reload.h"
#include "flows/presentation/rerun_recipients_dialog.h"
#include "flows/presentation/run_labels.h"
#include "flows/presentation/run_members_model.h"
#include "flows/presentation/run_status_pill.h"
#include "flows/presentation/test_mode_badge.h"
#include "platform/work_pool.h"
#include "shared/logging/fire_and_forget.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tallyra {

namespace {

using MemberRole = RunMembersModel::Role;

// Thousands of rows freed one by one are a stall of their own: they go on the program's work pool.
void releaseOffThread(RunMemberLayout layout, std::optional<FlowRunDetail> detail)
{
    // The lambda is mutable so that it can empty its own captures: the rows are freed inside the
    // job, wherever the closure itself is destroyed later.
    startOnWorkPool([layout = std::move(layout), detail = std::move(detail)]() mutable {
        layout = {};
        detail.reset();
    });
}

// Room the "Reenviar" button takes at the right of its row.
constexpr int kResendWidth = 120;

// The results view: a group's title row in its colour, then one dense row per member (the label
// on at most two lines, the error or reason under it) with "Reenviar" painted at the right of a
// message that may be sent again; a click on it asks the page.
class ResultRowDelegate final : public QStyledItemDelegate {
public:
    // Both callables are kept and asked at each click and each paint, so the buttons follow the
    // page's busy flag without the delegate holding a copy of it.
    ResultRowDelegate(std::function<bool()> enabled, std::function<void(qint64)> onResend, QObject* parent)
        : QStyledItemDelegate(parent), m_enabled(std::move(enabled)), m_onResend(std::move(onResend))
    {
    }

    // A minimum only: larger fonts make the rows taller, see sizeHint.
    static constexpr int kRowHeight = 56;

    // The one place that knows where the button is: painting, the click test and the page's
    // resendButtonRect must agree on it. For a row at 0,0 that is 800 wide and 56 high, right() is
    // 799 and the centre is at 27, so the button starts at 663,11.
    static QRect buttonRect(const QRect& row)
    {
        return {row.right() - 16 - kResendWidth, row.center().y() - 16, kResendWidth, 32};
    }

    // Room for the name and two lines of its text (an unknown outcome's advice is long).
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        const Theme& theme = Theme::current();
        // The view uses one height for all rows, so this must not depend on the row's own text.
        // With fonts 20 and 16 pixels high it gives 20 + 2 * 16 + 16 = 68, which wins over the
        // minimum of 56.
        const int lines = QFontMetrics(theme.font(TextRole::bodyMedium)).height()
            + 2 * QFontMetrics(theme.font(TextRole::bodySmall)).height() + 16;
        return {option.rect.width(), std::max(kRowHeight, lines)};
    }

    // Qt offers mouse events to the delegate before it considers opening an editor, so this is
    // reached although the view has no edit triggers. Returning false leaves the event to the
    // view; true says it was used.
    bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override
    {
        if (event->type() != QEvent::MouseButtonRelease)
            return false;
        const qint64 outgoingId = index.data(MemberRole::resendRole).toLongLong();
        // Valid only because the event's type was tested above.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The busy state is asked at the moment of the click, not taken from how the button was
        // last painted. A row with nothing to resend carries 0 and ignores clicks in the button's
        // place.
        if (outgoingId <= 0 || mouse->button() != Qt::LeftButton
            || !buttonRect(option.rect).contains(mouse->position().toPoint()) || !m_enabled())
            return false;
        m_onResend(outgoingId);
        return true;
    }

    // One painter serves row after row, so the state is saved and restored around each one;
    // otherwise a font or pen set here would leak into the next row.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const Theme& theme = Theme::current();
        const ColorScheme& scheme = theme.scheme();
        painter->save();
        if (index.data(MemberRole::isGroupRole).toBool()) {
            painter->fillRect(option.rect, orElse(scheme.surfaceContainerLow, scheme.surface));
            QFont font = theme.font(TextRole::titleSmall);
            font.setWeight(QFont::DemiBold);
            painter->setFont(font);
            painter->setPen(index.data(MemberRole::groupColorRole).value<QColor>());
            painter->drawText(option.rect.adjusted(8, 0, -16, 0), Qt::AlignLeft | Qt::AlignVCenter,
                              index.data().toString());
        } else {
            paintRowHover(painter, option);
            const QString subtitle = index.data(MemberRole::subtitleRole).toString();
            const bool withResend = index.data(MemberRole::resendRole).toLongLong() > 0;
            // With a button the text ends 152 pixels before the row's right edge and the button
            // starts 136 before it, which leaves 16 between them. Without one, the text only keeps
            // a margin of 16.
            const QRect area = option.rect.adjusted(8, 6, withResend ? -32 - kResendWidth : -16, -6);
            const QFont titleFont = theme.font(TextRole::bodyMedium);
            const QFont smallFont = theme.font(TextRole::bodySmall);
            const QFontMetrics smallMetrics(smallFont);
            // No line for an empty text, one when the whole of it fits the width, otherwise two,
            // the second elided below.
            const int subtitleLines = subtitle.isEmpty() ? 0 : smallMetrics.horizontalAdvance(subtitle) <= area.width() ? 1 : 2;
            const int subtitleHeight = subtitleLines * smallMetrics.height();
            // The name gets the height the subtitle leaves. In a row 68 high the area is 56; a
            // subtitle of two 16-pixel lines leaves 24 for the name, which is then kept to one
            // line.
            QRect title = area.adjusted(0, 0, 0, -subtitleHeight);
            // The CUIT beside the name tells apart clients of the same name.
            const QString cuit = index.data(MemberRole::cuitRole).toString();
            if (!cuit.isEmpty()) {
                const int cuitWidth = QFontMetrics(smallFont).horizontalAdvance(cuit) + 16;
                // The CUIT is left out when it would take half the width or more. If it needs 106
                // pixels with its gap, it shows beside a title 400 wide (106 < 200) but not in one
                // 200 wide (106 >= 100).
                if (cuitWidth < title.width() / 2) {
                    painter->setFont(smallFont);
                    painter->setPen(orElse(scheme.onSurfaceVariant, scheme.onSurface));
                    const QString label = index.data().toString();
                    // Rounded up with a pixel to spare: the eliding below measures in fractions and
                    // would cut a name that the whole-pixel width says fits.
                    const int nameWidth = std::min(int(std::ceil(QFontMetricsF(titleFont).horizontalAdvance(label))) + 2,
                                                   title.width() - cuitWidth);
                    // The 16 pixels of gap are already counted in cuitWidth, and the name was
                    // capped to leave that much, so the CUIT's text ends within the title's
                    // original width.
                    painter->drawText(QRect(title.left() + nameWidth + 16, title.top(), cuitWidth, title.height()),
                                      Qt::AlignLeft | Qt::AlignVCenter, cuit);
                    // The name is measured and elided below against this narrower box, so it
                    // cannot run under the CUIT.
                    title.setWidth(nameWidth);
                }
            }
            painter->setFont(titleFont);
            painter->setPen(scheme.onSurface);
            const QFontMetrics metrics(titleFont);
            // At most two lines, the second cut with an ellipsis.
            const QString label = index.data().toString();
            // Two lines need both a name too wide for one and the height for two; when the height
            // is missing, a long name is cut on a single line.
            if (metrics.horizontalAdvance(label) <= title.width() || title.height() < metrics.height() * 2) {
                painter->drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
                                  metrics.elidedText(label, Qt::ElideRight, title.width()));
            } else {
                // Word wrapping leaves part of the first line unused, so the text is cut about
                // four average characters short of two full widths. With a width of 200 and an
                // average of 7 it is elided at 372, not 400; without that margin it could spill
                // onto a third line.
                painter->drawText(title, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                                  metrics.elidedText(label, Qt::ElideRight, title.width() * 2 - metrics.averageCharWidth() * 4));
            }
            if (!subtitle.isEmpty()) {
                painter->setFont(smallFont);
                painter->setPen(orElse(scheme.onSurfaceVariant, scheme.onSurface));
                const QRect lines(area.left(), area.bottom() - subtitleHeight, area.width(), subtitleHeight);
                if (subtitleLines == 1)
                    painter->drawText(lines, Qt::AlignLeft | Qt::AlignVCenter, subtitle);
                else
                    painter->drawText(lines, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                                      smallMetrics.elidedText(subtitle, Qt::ElideRight,
                                                              area.width() * 2 - smallMetrics.averageCharWidth() * 6));
            }
            if (withResend)
                paintResendButton(painter, buttonRect(option.rect), theme);
        }
        painter->setPen(theme.tokens().hairline);
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->restore();
    }

private:
    // An outlined button, dimmed while the page is busy.
    void paintResendButton(QPainter* painter, const QRect& rect, const Theme& theme) const
    {
        const ColorScheme& scheme = theme.scheme();
        // Asked again for each paint; the page must repaint the viewport when its busy state
        // changes, which updateButtons does.
        const bool enabled = m_enabled();
        QColor ink = scheme.primary;
        QColor outline = orElse(scheme.outline, ink);
        if (!enabled) {
            ink.setAlphaF(0.38);
            outline.setAlphaF(0.12);
        }
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(QPen(outline, 1));
        painter->setBrush(Qt::NoBrush);
        // The inset of half a pixel puts the one-pixel outline on whole pixels, and a radius of
        // half the height gives fully round ends.
        painter->drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), rect.height() / 2.0, rect.height() / 2.0);
        painter->setFont(theme.font(TextRole::labelLarge));
        painter->setPen(ink);
        painter->drawText(rect, Qt::AlignCenter, QStringLiteral("Reenviar"));
        painter->setRenderHint(QPainter::Antialiasing, false);
    }

    std::function<bool()> m_enabled;
    std::function<void(qint64)> m_onResend;
};

// "Ana Pérez, Bruno Díaz y 3 más": the first names of a list that may be long.
QString someNames(const QStringList& names)
{
    // Lists of up to eight names are written in full. Eleven names give the first eight and " y 3
    // más".
    constexpr int kShown = 8;
    if (names.size() <= kShown)
        return names.join(QStringLiteral(", "));
    return names.mid(0, kShown).join(QStringLiteral(", ")) + QStringLiteral(" y %1 más").arg(names.size() - kShown);
}

QString messagesText(qint64 count)
{
    return count == 1 ? QStringLiteral("1 mensaje") : QStringLiteral("%1 mensajes").arg(count);
}

// Expects at least one name. A single one gets the singular wording; more go through someNames, so
// the dialog stays readable for a long list.
QString unknownQuestion(const QStringList& names)
{
    if (names.size() == 1)
        return QStringLiteral("No se sabe si el mensaje a %1 llegó: puede que ya lo tenga y lo reciba dos veces. "
                              "Consultá con el cliente antes de reenviarlo.")
            .arg(names.front());
    return QStringLiteral("No se sabe si llegaron los mensajes a %1: puede que ya los tengan y los reciban dos veces. "
                          "Consultá con cada cliente antes de reenviarlos.")
        .arg(someNames(names));
}

} // namespace

// Only the loading and error states exist at first. The body, with its buttons, view and model, is
// built by the first read that succeeds, so methods that may run earlier test those pointers.
FlowRunDetailPage::FlowRunDetailPage(FlowScreensDeps deps, qint64 runId, QWidget* parent)
    : QWidget(parent), m_deps(std::move(deps)), m_runId(runId)
{
    setObjectName(QStringLiteral("flowRunDetailPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 24, 16);
    layout->setSpacing(12);
    layout->addLayout(flowPageHeader(this, QStringLiteral("Detalle de ejecución"), QStringLiteral("Volver a Flujos"),
                                     [navigate = m_deps.navigate] { navigate(QStringLiteral("/settings/flows")); }));
    m_states = loadingStates(this, QStringLiteral("detailSpinner"), QStringLiteral("detailError"),
                             QStringLiteral("No se pudo cargar el detalle de la ejecución."));
    layout->addWidget(m_states, 1);
    // Each outcome written while the run's messages go out shows here as it comes.
    m_reload = new PacedReload([this] { fireAndForget(load(this, m_deps, m_runId)); }, this);
    // Subscribed after the pacer is made, because reloadSoon uses it.
    if (m_deps.service)
        m_deps.service->watchRuns(this, [this] { reloadSoon(); });
    m_reload->request();
}

// The model's setLayout returns the layout it replaces, so handing it an empty one takes the rows
// out. The model is still alive here: it belongs to the view, which goes later with the page's
// child widgets. Without a model nothing was ever loaded.
FlowRunDetailPage::~FlowRunDetailPage()
{
    // Leaving the page frees its thousands of rows away from the window's thread too.
    if (m_model)
        releaseOffThread(m_model->setLayout({}), std::move(m_detail));
}

// The stack's index is read directly as the enum, so the pages must be added in the order of
// Shown; the body comes last. Any index beyond that of the detail also reads as the detail.
FlowRunDetailPage::Shown FlowRunDetailPage::shown() const
{
    return static_cast<Shown>(std::min(m_states->currentIndex(), int(Shown::detail)));
}

// Finds a value by the object name apply gives it, such as "meta_Estado", whether it is a plain
// label or a pill. Empty when that row is absent, as "Razón" is for a run that was not skipped.
QString FlowRunDetailPage::metaValue(const QString& label) const
{
    if (auto* value = findChild<QLabel*>(QStringLiteral("meta_") + label))
        return value->text();
    if (auto* pill = findChild<Pill*>(QStringLiteral("meta_") + label))
        return pill->label();
    return QString();
}

// Judged from the counts last applied, so it changes only with a read that succeeds. Messages this
// session holds back are not counted as being sent.
bool FlowRunDetailPage::isSending() const
{
    return m_counts.inFlight() > 0;
}

void FlowRunDetailPage::reloadSoon()
{
    // While the run's messages go out every outcome is a write: the page follows them at a pace,
    // so the reads of a 10,000-member run never crowd its sends.
    m_reload->setPaced(isSending());
    m_reload->request();
}

QCoro::Task<void> FlowRunDetailPage::load(QPointer<FlowRunDetailPage> self, FlowScreensDeps deps, qint64 runId)
{
    // Reads are numbered from their start, so that the end of a resend can be matched with a read
    // that began after it.
    const quint64 number = ++self->m_reads;
    std::optional<FlowRunDetail> detail;
    RunMemberLayout layout;
    try {
        QCoro::Task<FlowRunDetail> read = deps.service->runDetail(runId, QPointer<const QObject>(self.data()));
        detail = co_await std::move(read);
        // Thousands of members: their rows are worked out away from the window's thread.
        QCoro::Task<RunMemberLayout> laying = layOutRunMembersOffThread(*detail);
        // The rows come from the very detail applied with them, so the counts, the list and
        // m_detail agree with each other.
        layout = co_await std::move(laying);
    } catch (const ReaderGoneException&) {
        // Ends without touching the page: no error state, no signal and no word to the pacer.
        co_return;
    } catch (...) {
        // The failure may come from the layout step, when the detail has already been read.
        // Without the reset, apply would show that detail with no rows.
        detail.reset();
        logScreenFailure(QStringLiteral("FlowRunDetailPage.load"), std::current_exception());
    }
    if (!self)
        co_return;
    // A later read that fails keeps what is shown; only a first one shows the error.
    if (detail)
        self->apply(std::move(*detail), std::move(layout));
    else if (!self->m_detail)
        self->m_states->setCurrentIndex(int(Shown::error));
    Q_EMIT self->loaded();
    // A slot connected to loaded() may delete the page, so the pointer is tested again before each
    // further use.
    if (!self)
        co_return;
    // Only a read that began after the resend ended shows its outcomes.
    if (self->m_resendEndingAfter && number > *self->m_resendEndingAfter) {
        // If a resend ends while read 4 is the latest, the mark is 4: read 4 does not pass 4 > 4,
        // read 5 does. A failed read 5 counts too, so the signal is not held up by an error. The
        // mark is cleared first so that each resend is announced once.
        self->m_resendEndingAfter.reset();
        Q_EMIT self->resendFinished();
    }
    if (self)
        self->m_reload->finished();
}

// Runs once, from the first apply. Later reads refill these widgets, which is what lets the list
// keep its scroll position; only the head above them is built anew.
void FlowRunDetailPage::buildBody()
{
    const Theme& theme = Theme::current();
    m_body = new QWidget(m_states);
    m_body->setObjectName(QStringLiteral("detailBody"));
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(8, 0, 0, 0);
    column->setSpacing(8);

    auto* actionsRow = new QHBoxLayout;
    m_summary = new QLabel(m_body);
    m_summary->setObjectName(QStringLiteral("detailSummary"));
    m_summary->setWordWrap(true);
    setTextRole(m_summary, TextRole::titleSmall);
    actionsRow->addWidget(m_summary, 1);
    m_resendPending = new QPushButton(QStringLiteral("Reenviar los pendientes"), m_body);
    m_resendPending->setObjectName(QStringLiteral("resendPendingButton"));
    setButtonVariant(m_resendPending, ButtonVariant::outlined);
    connect(m_resendPending, &QPushButton::clicked, this, &FlowRunDetailPage::resendPending);
    actionsRow->addWidget(m_resendPending);
    m_rerun = new QPushButton(QStringLiteral("Re-correr"), m_body);
    m_rerun->setObjectName(QStringLiteral("rerunButton"));
    setButtonVariant(m_rerun, ButtonVariant::filled);
    m_rerun->setIcon(glyphIcon(Glyph::refresh, theme.scheme().onPrimary));
    connect(m_rerun, &QPushButton::clicked, this, &FlowRunDetailPage::rerun);
    actionsRow->addWidget(m_rerun);
    column->addLayout(actionsRow);

    m_results = new QTreeView(m_body);
    m_results->setObjectName(QStringLiteral("resultsView"));
    m_results->setHeaderHidden(true);
    m_results->setFrameShape(QFrame::NoFrame);
    m_results->setMouseTracking(true);
    m_results->setSelectionMode(QAbstractItemView::NoSelection);
    m_results->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // One height for every row: the view lays out thousands of members without asking each one.
    m_results->setUniformRowHeights(true);
    // In this mode the scroll bar's value is a distance in pixels; apply saves it and puts it back
    // around a refresh.
    m_results->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_results->setIndentation(12);
    m_model = new RunMembersModel(m_results);
    m_results->setModel(m_model);
    // The lambdas capture the page without a guard; the delegate belongs to the view and the view
    // to the page, so neither outlives it.
    m_results->setItemDelegate(new ResultRowDelegate([this] { return !m_running; },
                                                     [this](qint64 outgoingId) { resend(outgoingId); }, m_results));
    column->addWidget(m_results, 1);
    m_states->addWidget(m_body);
}

// Takes over both values. On the first call it also builds the body and brings it to the front; on
// later ones it swaps the content under the reader.
void FlowRunDetailPage::apply(FlowRunDetail detail, RunMemberLayout layout)
{
    // Must be decided before buildBody, which sets m_body.
    const bool first = !m_body;
    if (first)
        buildBody();
    std::optional<FlowRunDetail> previous = std::exchange(m_detail, std::move(detail));
    // Bound after the exchange: taken earlier, it would refer to the detail that is being
    // replaced.
    const FlowRun& run = m_detail->run;
    // Copied now because the layout is moved into the model further down.
    m_counts = layout.counts;
    m_resendable = layout.resendable;
    const bool sending = m_counts.inFlight() > 0;
    const bool pending = m_counts.pending > 0;

    // The name, the badge and the meta rows are few: built again on each read.
    auto* head = new QWidget(m_body);
    auto* headColumn = new QVBoxLayout(head);
    headColumn->setContentsMargins(0, 0, 0, 0);
    headColumn->setSpacing(8);
    auto* name = new QLabel(m_detail->flow.nombre(), head);
    name->setObjectName(QStringLiteral("detailFlowName"));
    name->setWordWrap(true);
    setTextRole(name, TextRole::headlineSmall);
    headColumn->addWidget(name);
    if (run.adapterUsed() == QStringLiteral("logging")) {
        auto* badge = new TestModeBadge(QStringLiteral("Ejecución en modo prueba"), head);
        badge->setObjectName(QStringLiteral("runTestModeBadge"));
        headColumn->addWidget(badge, 0, Qt::AlignLeft);
    }
    // The object name set here is what metaValue looks up, so each label may appear only once. The
    // widgets are children of the head and go with it at the next refresh.
    auto addMeta = [&](const QString& label, QWidget* value) {
        auto* row = new QHBoxLayout;
        auto* caption = mutedText(label, head);
        caption->setFixedWidth(160);
        row->addWidget(caption);
        value->setObjectName(QStringLiteral("meta_") + label);
        row->addWidget(value, 0, Qt::AlignLeft | Qt::AlignVCenter);
        row->addStretch(1);
        headColumn->addLayout(row);
    };
    addMeta(QStringLiteral("Programado para"), new QLabel(formatRunDate(run.scheduledFor()), head));
    addMeta(QStringLiteral("Iniciado"),
            new QLabel(run.startedAt() ? formatRunDateTimeLocal(*run.startedAt()) : QStringLiteral("-"), head));
    // A run is finished once every message has its outcome.
    addMeta(QStringLiteral("Finalizado"), new QLabel(run.finishedAt() && !sending && !pending
                                                         ? formatRunDateTimeLocal(*run.finishedAt())
                                                         : QStringLiteral("-"),
                                                     head));
    addMeta(QStringLiteral("Estado"), makeRunStatusPill(run.status(), head, sending, pending));
    if (run.status() == FlowRunStatus::skipped && run.error() && !run.error()->isEmpty())
        addMeta(QStringLiteral("Razón"), new QLabel(skipReasonLabel(*run.error()), head));
    // The cast relies on buildBody having given the body a QVBoxLayout.
    auto* column = static_cast<QVBoxLayout*>(m_body->layout());
    if (m_head) {
        // The layout hands back the old head's item: ours to free, or every refresh leaves one.
        delete column->replaceWidget(m_head, head);
        delete m_head;
    } else {
        // Position 0 puts the head above the row of buttons and the list added by buildBody.
        column->insertWidget(0, head);
    }
    m_head = head;
    m_summary->setText(runSummaryText(m_counts));

    // The rows, laid out off the window's thread, replace the shown ones in one step; the reader's
    // place in the list is kept.
    const int scrolled = m_results->verticalScrollBar()->value();
    RunMemberLayout shown = m_model->setLayout(std::move(layout));
    // Only the few groups open; expandAll would visit each of the thousands of members.
    for (int group = 0; group < m_model->rowCount(); ++group)
        m_results->expand(m_model->index(group, 0));
    // Must come after the groups are opened: a scroll bar cuts a value down to its range, which is
    // short while they are closed. If the new list is shorter than the old one, the view ends at
    // its bottom.
    m_results->verticalScrollBar()->setValue(scrolled);
    // The rows and the detail shown before are let go of away from the window's thread.
    releaseOffThread(std::move(shown), std::move(previous));
    updateButtons();
    // The body is raised only once it has been filled, so the spinner gives way to a complete
    // page.
    if (first)
        m_states->setCurrentWidget(m_body);
}

void FlowRunDetailPage::updateButtons()
{
    // Nothing to update until the first successful read has built the body.
    if (!m_rerun)
        return;
    const bool sending = isSending();
    // A re-run waits both for the page's own action and for messages of this run that are still
    // going out.
    m_rerun->setEnabled(!m_running && !sending);
    // Offered only when something would go: a client another run already reached is not sent to again.
    m_resendPending->setEnabled(!m_running && !sending && m_resendable > 0);
    m_rerun->setToolTip(sending ? QStringLiteral("Esperá a que terminen de salir los mensajes de esta ejecución.")
                                : QString());
    // The "Reenviar" buttons in the rows are painted, not widgets, so they change between dimmed
    // and active only when the view is repainted.
    m_results->viewport()->update();
}

// The rectangle is in the viewport's coordinates and the call scrolls the row into view first, so
// the result lies on screen. It is empty when no row offers that message.
QRect FlowRunDetailPage::resendButtonRect(qint64 outgoingId) const
{
    if (!m_model)
        return {};
    const QModelIndex found = m_model->indexOfResendable(outgoingId);
    if (!found.isValid())
        return {};
    m_results->scrollTo(found);
    return ResultRowDelegate::buttonRect(m_results->visualRect(found));
}

void FlowRunDetailPage::resend(qint64 outgoingId)
{
    if (m_running || !m_deps.resend || !m_detail)
        return;
    const auto message = std::find_if(m_detail->outgoing.cbegin(), m_detail->outgoing.cend(),
                                      [outgoingId](const OutgoingMessage& m) { return m.id == outgoingId; });
    // A message still to be sent counts as never sent only if this session holds it back; any
    // other one is still on its way, and resending it would make two.
    const bool neverSent = message != m_detail->outgoing.cend() && message->state == OutgoingState::toSend
        && m_detail->pending.contains(outgoingId);
    // The loaded detail has the last word, whatever row the id came from: a message that is
    // missing, not resendable, or whose client another run already reached is ignored.
    if (message == m_detail->outgoing.cend() || !(message->resendable() || neverSent)
        || m_detail->reachedElsewhere.contains(outgoingId))
        return;
    // Set before the coroutine starts, so that a second click finds the page busy.
    setRunning(true);
    // One of unknown outcome goes only after its own confirmation.
    QList<qint64> confirmed;
    QList<qint64> unknown;
    (message->state == OutgoingState::unknown ? unknown : confirmed).append(outgoingId);
    // The last argument is false: the click on the row is consent enough for a failed or never
    // sent message. One of unknown outcome still gets its question.
    fireAndForget(executeResend(this, m_deps, confirmed, unknown, false));
}

void FlowRunDetailPage::resendPending()
{
    if (m_running || !m_deps.resend || !m_detail || isSending())
        return;
    // Messages whose client was reached by another run are collected too; executeResend removes
    // them after a fresh read and tells the user how many they were.
    QList<qint64> failed;
    QList<qint64> unknown;
    for (const OutgoingMessage& message : m_detail->outgoing) {
        // A pending one that never went out did not reach its client either.
        if (message.state == OutgoingState::failed
            || (message.state == OutgoingState::toSend && m_detail->pending.contains(message.id)))
            failed.append(message.id);
        else if (message.state == OutgoingState::unknown)
            unknown.append(message.id);
    }
    // Leaves before the busy flag is set; otherwise nothing would ever clear it.
    if (failed.isEmpty() && unknown.isEmpty())
        return;
    setRunning(true);
    fireAndForget(executeResend(this, m_deps, failed, unknown, true));
}

// Works in steps: drop the clients other runs reached, ask about the failed or never sent, ask
// about the unknown, send the chosen one by one, report, reload. It returns early only when the
// page is gone, so on a live page the busy flag is always cleared at the end.
QCoro::Task<void> FlowRunDetailPage::executeResend(QPointer<FlowRunDetailPage> self, FlowScreensDeps deps,
                                                   QList<qint64> pendingIds, QList<qint64> unknownIds,
                                                   bool confirmPending)
{
    QList<qint64> chosen;
    // A client that another run of the flow (a re-run, a run by hand) already got the month's
    // message to gets no second copy from here; the question says how many are left out.
    QString skippedNote;
    std::optional<QString> notResent;
    if (self && self->m_detail) {
        const QString period = runPeriodLabel(self->m_detail->run.scheduledFor());
        // Read again now rather than taken from the loaded detail, because another run may have
        // reached a client since the page was read.
        QCoro::Task<QSet<qint64>> read = deps.service->reachedByOtherRuns(self->m_runId);
        QCoro::Task<ScreenRead<QSet<qint64>>> reading =
            runScreenRead(QStringLiteral("FlowRunDetailPage.resend reached"), std::move(read));
        const ScreenRead<QSet<qint64>> reached = co_await std::move(reading);
        if (reached.failure) {
            // Without knowing, nothing goes.
            notResent = QStringLiteral("No se pudo reenviar: ") + humaniseError(exceptionText(reached.failure));
            pendingIds.clear();
            unknownIds.clear();
        } else {
            const qsizetype asked = pendingIds.size() + unknownIds.size();
            const auto leftOut = [&](qint64 id) { return reached.value->contains(id); };
            pendingIds.removeIf(leftOut);
            unknownIds.removeIf(leftOut);
            // If 5 were asked for and 2 pending and 1 unknown remain, 2 were skipped and a note
            // about them joins the next question. If none remain, there is no question to carry it
            // and the explanation goes out as a snack bar.
            const qsizetype skipped = asked - pendingIds.size() - unknownIds.size();
            if (skipped > 0 && pendingIds.isEmpty() && unknownIds.isEmpty())
                notResent = skipped == 1
                    ? QStringLiteral("No se reenvió: el cliente ya recibió el mensaje de %1 en otra ejecución de este "
                                     "flujo.")
                          .arg(period)
                    : QStringLiteral("No se reenvió nada: los %1 clientes ya recibieron el mensaje de %2 en otra "
                                     "ejecución de este flujo.")
                          .arg(skipped)
                          .arg(period);
            else if (skipped == 1)
                skippedNote = QStringLiteral(" 1 cliente no se incluye: ya recibió el mensaje de %1 en otra ejecución "
                                             "de este flujo.")
                                  .arg(period);
            else if (skipped > 1)
                skippedNote = QStringLiteral(" %1 clientes no se incluyen: ya recibieron el mensaje de %2 en otra "
                                             "ejecución de este flujo.")
                                  .arg(skipped)
                                  .arg(period);
        }
    }
    // The failed ones never reached their client: one confirmation for all of them.
    if (!pendingIds.isEmpty()) {
        // When a question is due, this starts as false, so a page that has gone away means nothing
        // is sent.
        bool go = !confirmPending;
        if (confirmPending && self) {
            QString text = QStringLiteral("Se reenvía %1 que no le llegó a su cliente (falló o nunca salió).")
                               .arg(messagesText(pendingIds.size()));
            if (pendingIds.size() > 1)
                text = QStringLiteral("Se reenvían %1 que no les llegaron a sus clientes (fallaron o nunca salieron).")
                           .arg(messagesText(pendingIds.size()));
            // The note moves into this question and is emptied, so the one about unknown outcomes
            // does not repeat it. When this question is not asked, that one carries the note.
            text += std::exchange(skippedNote, QString());
            if (!unknownIds.isEmpty())
                text += QStringLiteral(" Los de resultado desconocido (%1) se confirman aparte.").arg(unknownIds.size());
            Confirmation question;
            question.objectName = QStringLiteral("resendPendingDialog");
            question.title = QStringLiteral("Reenviar los pendientes");
            question.text = text;
            question.confirmLabel = QStringLiteral("Reenviar %1").arg(messagesText(pendingIds.size()));
            auto asking = askConfirmation(self, question);
            go = co_await std::move(asking);
            if (!go)
                unknownIds.clear(); // called off altogether
        }
        if (go)
            chosen = pendingIds;
    }
    // Those whose outcome is unknown, listed apart: the client may already have them.
    if (!unknownIds.isEmpty() && self && self->m_detail) {
        // Named from the detail held now: the page may have reloaded while the first question was
        // open.
        QStringList names;
        const QSet<qint64> asked(unknownIds.cbegin(), unknownIds.cend());
        for (const OutgoingMessage& message : self->m_detail->outgoing) {
            if (asked.contains(message.id))
                names << formatEntityScope(ClientScope{message.clientId}, self->m_detail->assignments,
                                           self->m_detail->clients, self->m_detail->services);
        }
        Confirmation question;
        question.objectName = QStringLiteral("resendUnknownDialog");
        question.title = unknownIds.size() == 1 ? QStringLiteral("¿Reenviar un mensaje de resultado desconocido?")
                                                : QStringLiteral("¿Reenviar mensajes de resultado desconocido?");
        question.text = unknownQuestion(names) + skippedNote;
        question.confirmLabel = QStringLiteral("Reenviar igual");
        auto asking = askConfirmation(self, question);
        // A refusal here drops only the unknown ones; messages accepted in the first question
        // still go.
        const bool yes = co_await std::move(asking);
        if (yes)
            chosen.append(unknownIds);
    }
    if (!self)
        co_return;
    // Done before the first send, so that the errors drained at the end are not left over from
    // before.
    if (deps.metaErrors.clear && !chosen.isEmpty())
        deps.metaErrors.clear();
    int sent = 0;
    std::exception_ptr firstFailure;
    for (qsizetype i = 0; i < chosen.size(); ++i) {
        // Each send is awaited before the next begins, so closing the page stops the rest of the
        // list. The test also protects the button's text below.
        if (!self)
            co_return;
        if (chosen.size() > 1)
            self->m_resendPending->setText(QStringLiteral("Reenviando… (%1/%2)").arg(i + 1).arg(chosen.size()));
        try {
            QCoro::Task<void> send = deps.resend(chosen.at(i));
            co_await std::move(send);
            ++sent;
        } catch (...) {
            // A failure does not stop the others; the first one is kept for the report. With 3
            // chosen and the second failing, sent ends at 2 and the message reads "Se reenviaron 2
            // de 3".
            logScreenFailure(QStringLiteral("FlowRunDetailPage.resend"), std::current_exception());
            if (!firstFailure)
                firstFailure = std::current_exception();
        }
    }
    if (!self)
        co_return;
    // One report at most: why nothing was sent, else the first failure, else the queued errors
    // after sends that did not throw. When the user declined everything, no message appears.
    if (notResent) {
        SnackBarRequest request;
        request.message = *notResent;
        SnackBarHost::of(self)->enqueue(request);
    } else if (firstFailure) {
        SnackBarRequest request;
        request.message = chosen.size() == 1
            ? QStringLiteral("No se pudo reenviar: ") + humaniseError(exceptionText(firstFailure))
            : QStringLiteral("Se reenviaron %1 de %2. No se pudo reenviar: ").arg(sent).arg(chosen.size())
                + humaniseError(exceptionText(firstFailure));
        SnackBarHost::of(self)->enqueue(request);
    } else if (!chosen.isEmpty()) {
        drainMetaErrorQueue(self.data(), deps.metaErrors);
    }
    self->m_resendPending->setText(QStringLiteral("Reenviar los pendientes"));
    // Reached also when nothing was sent, so the page is freed and reloaded after a refusal as
    // well.
    self->setRunning(false);
    // The messages' new outcomes replace the rows they had; the page says it is done once they show.
    self->m_resendEndingAfter = self->m_reads;
    // Comes after the mark is taken: a reload that starts at once raises m_reads, and a mark taken
    // later would equal its number and wait for yet another read.
    self->reloadSoon();
}

// The text applies only while running; any call without one, or with running false, puts back
// "Re-correr". The flag is set even before the buttons exist.
void FlowRunDetailPage::setRunning(bool running, const QString& rerunText)
{
    m_running = running;
    if (!m_rerun)
        return;
    m_rerun->setText(running && !rerunText.isEmpty() ? rerunText : QStringLiteral("Re-correr"));
    updateButtons();
}

void FlowRunDetailPage::rerun()
{
    if (m_running || !m_detail || isSending())
        return;
    setRunning(true, QStringLiteral("Ejecutando…"));
    // The detail goes in as a copy, because a reload may replace m_detail while the question is
    // open or the run is under way.
    fireAndForget(executeRerun(this, m_deps, *m_detail));
}

QCoro::Task<void> FlowRunDetailPage::executeRerun(QPointer<FlowRunDetailPage> self, FlowScreensDeps deps,
                                                  FlowRunDetail detail)
{
    const qint64 flowId = detail.flow.id();
    RunRecipients recipients = RunRecipients::everyone;
    // A flow that sends messages may send someone the same one twice: the user chooses first.
    if (detail.sendsMessages) {
        // The month named in the question is that of the new run's date, not that of the run on
        // screen.
        auto asking = askRerunRecipients(self, detail.outboxCounts(), runPeriodLabel(manualRunDate(*deps.clock)));
        const std::optional<RunRecipients> chosen = co_await std::move(asking);
        if (!self)
            co_return;
        // Dismissing the question runs nothing, but the busy flag is still cleared and the end
        // still announced.
        if (!chosen) {
            self->setRunning(false);
            Q_EMIT self->rerunFinished();
            co_return;
        }
        recipients = *chosen;
    }
    // The recipients stay at everyone for a flow that sends no messages, since no question was
    // asked.
    QCoro::Task<std::optional<qint64>> run =
        runFlowByHand(self.data(), deps, flowId, detail.flow.nombre(), QStringLiteral("No se pudo re-correr: "),
                      QStringLiteral("FlowRunDetailPage.rerun"), recipients);
    const std::optional<qint64> runId = co_await std::move(run);
    if (!self)
        co_return;
    self->setRunning(false);
    // From here on only the coroutine's own copies are used, so it does not matter if a slot
    // deletes the page. The flag is cleared before the signal, so listeners find the page idle.
    Q_EMIT self->rerunFinished();
    // The run that was on screen stays as it was; the new one opens.
    if (runId)
        deps.navigate(QStringLiteral("/settings/flows/%1/runs/%2").arg(flowId).arg(*runId));
}

} // namespace tallyra
