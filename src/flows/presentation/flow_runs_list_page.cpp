/*
 * Shows the runs of one flow as a list whose rows tell the run's status and how its messages
 * stand. load reads the flow's name, then the runs with their outbox counts, works out how many
 * messages each run holds back, and hands the three to show, which rebuilds the model. The
 * delegate paints from the roles show wrote, and a click goes back through m_runs by row number,
 * so m_runs and the model must change together. Reads start through m_reload: request() asks for
 * one, finished() must end it, and show sets the pace. load keeps the page in a QPointer and tests
 * it before touching it.
 */
#include "flows/presentation/flow_runs_list_page.h"

#include "design_system/components/empty_state.h"
#include "design_system/components/glyphs.h"
#include "design_system/components/pill.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "flows/application/flow_service.h"
#include "flows/application/held_back_sends.h"
#include "flows/presentation/flow_screen_parts.h"
#include "flows/presentation/paced_reload.h"
#include "flows/presentation/run_labels.h"
#include "flows/presentation/run_status_pill.h"
#include "shared/domain/number_text.h"
#include "shared/logging/fire_and_forget.h"

#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace tallyra {

namespace {

// The history's roles.
enum RunRoles { subtitleRole = Qt::UserRole + 1, statusRole, sendingRole = Qt::UserRole + 6, pendingRole };

constexpr int kPillHeight = 22;

// The pill hugs the row's right edge with 10 px of padding on both sides of its label. For a 400
// px wide, 60 px high row at the origin and a 50 px label, the width is 70, the left edge 399 - 16
// - 70 = 313 and the top 29 - 11 = 18.
QRect pillRect(const QRect& row, const QString& label, const QFont& font)
{
    const int width = QFontMetrics(font).horizontalAdvance(label) + 20;
    return {row.right() - 16 - width, row.center().y() - kPillHeight / 2, width, kPillHeight};
}


// A history row: the date over the summary, the status pill at the right.
class RunRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return {option.rect.width(), 60};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const Theme& theme = Theme::current();
        const ColorScheme& scheme = theme.scheme();
        painter->save();
        paintRowHover(painter, option);
        const auto status = static_cast<FlowRunStatus>(index.data(statusRole).toInt());
        const bool sending = index.data(sendingRole).toBool();
        const bool pending = index.data(pendingRole).toBool();
        const QFont pillFont = theme.font(TextRole::labelMedium);
        const QString label = runShownStatusText(status, sending, pending);
        // The pill is measured before the text because its left edge sets how much room the two
        // text lines have.
        const QRect pill = pillRect(option.rect, label, pillFont);
        paintPillShape(*painter, pill, label, pillColors(runShownStatusVariant(status, sending, pending), theme),
                       pillFont);
        // The text starts 16 px inside the row and stops 12 px before the pill: with the pill at
        // 313 in a row at 0, the width is 313 - 28 = 285, so it ends at 301. The 44 px left of the
        // height are split in half, the title above and the summary below.
        const QRect text(option.rect.left() + 16, option.rect.top() + 8, pill.left() - option.rect.left() - 28,
                         option.rect.height() - 16);
        const QFont titleFont = theme.font(TextRole::titleSmall);
        painter->setFont(titleFont);
        painter->setPen(scheme.onSurface);
        painter->drawText(text.adjusted(0, 0, 0, -text.height() / 2), Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(titleFont).elidedText(index.data().toString(), Qt::ElideRight, text.width()));
        const QFont bodyFont = theme.font(TextRole::bodyMedium);
        painter->setFont(bodyFont);
        painter->setPen(orElse(scheme.onSurfaceVariant, scheme.onSurface));
        painter->drawText(text.adjusted(0, text.height() / 2, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(bodyFont).elidedText(index.data(subtitleRole).toString(), Qt::ElideRight,
                                                            text.width()));
        painter->setPen(theme.tokens().hairline);
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->restore();
    }
};

// The results view: a group's title row in its colour, then one dense row per member (the label
// on at most two lines, the error or reason under it) with "Reenviar" painted at the right of a

} // namespace

QString runRowTitle(const FlowRun& run)
{
    if (!run.startedAt())
        return formatRunDate(run.scheduledFor()) + QStringLiteral(" (programado)");
    return formatRunDateTimeLocal(*run.startedAt());
}

FlowRunsListPage::FlowRunsListPage(FlowScreensDeps deps, qint64 flowId, QWidget* parent)
    : QWidget(parent), m_deps(std::move(deps)), m_flowId(flowId)
{
    setObjectName(QStringLiteral("flowRunsListPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 24, 16);
    layout->setSpacing(12);
    QHBoxLayout* header = flowPageHeader(this, QStringLiteral("Historial"), QStringLiteral("Volver a Flujos"),
                                         [navigate = m_deps.navigate] { navigate(QStringLiteral("/settings/flows")); });
    layout->addLayout(header);
    // The label is found by its object name, so it must keep the name "pageTitle". title() and
    // load both accept a null here.
    m_title = findChild<QLabel*>(QStringLiteral("pageTitle"));

    m_states = loadingStates(this, QStringLiteral("runsSpinner"), QStringLiteral("runsError"),
                             QStringLiteral("No se pudieron cargar las ejecuciones."));
    auto* empty = new EmptyState({.title = QStringLiteral("Aún no hay ejecuciones"),
                                  .variant = EmptyStateVariant::empty,
                                  .icon = glyphIcon(Glyph::history, Qt::black)},
                                 m_states);
    empty->setObjectName(QStringLiteral("runsEmpty"));
    m_states->addWidget(empty);
    m_view = new QListView(m_states);
    m_view->setObjectName(QStringLiteral("runsView"));
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setMouseTracking(true);
    // Holds because sizeHint gives 60 px for any index; a height that depended on the row would
    // break the layout.
    m_view->setUniformItemSizes(true);
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_model = new QStandardItemModel(m_view);
    m_view->setModel(m_model);
    m_view->setItemDelegate(new RunRowDelegate(m_view));
    m_states->addWidget(m_view);
    layout->addWidget(m_states, 1);
    connect(m_view, &QListView::clicked, this, [this](const QModelIndex& index) { openRun(index.row()); });

    // While a run's messages go out each outcome is a write: the history follows at a pace.
    m_reload = new PacedReload([this] { fireAndForget(load(this, m_deps, m_flowId)); }, this);
    if (m_deps.service)
        m_deps.service->watchRuns(this, [this] { m_reload->request(); });
    // The first read takes the same way as the later ones. The spinner stays up until show or the
    // error branch of load changes the state.
    m_reload->request();
}

FlowRunsListPage::Shown FlowRunsListPage::shown() const
{
    // The state is the index of the stacked page, so the order of Shown must match the order in
    // which the pages were added: the empty state, then the view, after those made by
    // loadingStates.
    return static_cast<Shown>(m_states->currentIndex());
}

QString FlowRunsListPage::title() const
{
    return m_title ? m_title->text() : QString();
}

void FlowRunsListPage::openRun(int row)
{
    // The row number is an index into m_runs. An invalid model index gives row -1, which is
    // refused here. Row 0 holding run 42 of flow 7 opens "/settings/flows/7/runs/42".
    if (row >= 0 && row < m_runs.size())
        m_deps.navigate(QStringLiteral("/settings/flows/%1/runs/%2").arg(m_flowId).arg(m_runs.at(row).id()));
}

QCoro::Task<void> FlowRunsListPage::load(QPointer<FlowRunsListPage> self, FlowScreensDeps deps, qint64 flowId)
{
    // The title and the runs load apart: a flow that cannot be read leaves "Historial".
    std::optional<QString> name;
    try {
        QCoro::Task<Flow> read = deps.service->flow(flowId);
        const Flow flow = co_await std::move(read);
        name = flow.nombre();
    } catch (...) {
        logScreenFailure(QStringLiteral("FlowRunsListPage.flow"), std::current_exception(), LogLevel::fine);
    }
    if (self && self->m_title)
        self->m_title->setText(name ? QStringLiteral("Historial: ") + *name : QStringLiteral("Historial"));
    try {
        QCoro::Task<QList<FlowRun>> read = deps.service->runsOf(flowId);
        const QList<FlowRun> runs = co_await std::move(read);
        QCoro::Task<QHash<qint64, OutboxCounts>> count = deps.service->outboxCountsOf(flowId);
        const QHash<qint64, OutboxCounts> outbox = co_await std::move(count);
        // The page may have been closed during either wait. The reads use only the coroutine's own
        // copies of deps and flowId, so the test is needed just before the page is filled.
        if (self) {
            QHash<qint64, qint64> pending;
            if (const HeldBackSends* held = deps.service->heldBack()) {
                for (const FlowRun& run : runs)
                    pending.insert(run.id(), held->pendingIn(run.id(), outbox.value(run.id())));
            }
            self->show(runs, outbox, pending);
        }
    } catch (...) {
        logScreenFailure(QStringLiteral("FlowRunsListPage.load"), std::current_exception());
        if (self)
            self->m_states->setCurrentIndex(int(Shown::error));
    }
    if (self)
        Q_EMIT self->loaded();
    // Reached after a good read and after a failed one, so m_reload hears of the end in both
    // cases. The page is tested again because a slot of loaded() may have deleted it.
    if (self)
        self->m_reload->finished();
}

void FlowRunsListPage::show(const QList<FlowRun>& runs, const QHash<qint64, OutboxCounts>& outbox,
                            const QHash<qint64, qint64>& pending)
{
    m_runs = runs;
    m_model->clear();
    bool sending = false;
    for (const FlowRun& run : runs) {
        auto* item = new QStandardItem(runRowTitle(run));
        const FlowRunSummary& summary = run.summary();
        const OutboxCounts counts = outbox.value(run.id());
        const qint64 held = pending.value(run.id());
        // Held messages are still counted as to send or sending, so they are taken out to keep a
        // message from showing twice. With 5 to send, 1 sending and 2 held, the row says 4 "por
        // enviar" and 2 "pendientes".
        const qint64 going = counts.toSend + counts.sending - held;
        QString line = runSummaryLine(summary.succeeded, summary.failed, summary.skipped);
        // A message of unknown outcome has a failed result in the stored summary, yet it may have
        // reached its client: it is counted apart.
        if (counts.unknown > 0 && summary.failed >= counts.unknown)
            line = QStringLiteral("%1 OK / %2 con error · %3 con resultado desconocido")
                       .arg(formatCount(summary.succeeded), formatCount(summary.failed - counts.unknown),
                            formatCount(counts.unknown));
        // The stored summary counts outcomes; messages still going out are not in it yet.
        if (going > 0)
            line += QStringLiteral(" · %1 por enviar").arg(formatCount(going));
        if (held > 0)
            line += QStringLiteral(" · %1 pendientes").arg(formatCount(held));
        item->setData(line, subtitleRole);
        item->setData(int(run.status()), statusRole);
        item->setData(going > 0, sendingRole);
        // One run still sending is enough to slow the reads of the whole list.
        sending = sending || going > 0;
        item->setData(held > 0, pendingRole);
        item->setEditable(false);
        m_model->appendRow(item);
    }
    m_states->setCurrentIndex(int(runs.isEmpty() ? Shown::empty : Shown::list));
    // Set on each read, so the pace goes back to normal with the first read that finds nothing
    // going out.
    m_reload->setPaced(sending);
}

} // namespace tallyra
