#include "flows/presentation/flow_runs_pages.h"

#include "design_system/components/empty_state.h"
#include "design_system/components/icons.h"
#include "design_system/feedback/error_state.h"
#include "design_system/feedback/loading_overlay.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/feedback/snack_bar.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "db/sqlite/executor.h"
#include "flows/domain/repository.h"
#include "flows/presentation/flow_screen_parts.h"
#include "flows/presentation/manual_run.h"
#include "flows/presentation/meta_error_drain.h"
#include "flows/presentation/run_labels.h"
#include "flows/presentation/test_mode_badge.h"
#include "onboarding/presentation/support_icons.h"
#include "shared/logging/fire_and_forget.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

#include <array>

namespace tallyra {

namespace {

enum RunRoles { subtitleRole = Qt::UserRole + 1, statusRole, groupColorRole, isGroupRole, resendRole };

// Room the "Reenviar" button takes at the right of its row.
constexpr int kResendWidth = 120;

constexpr int kPillHeight = 22;

QRect pillRect(const QRect& row, const QString& label, const QFont& font)
{
    const int width = QFontMetrics(font).horizontalAdvance(label) + 20;
    return {row.right() - 16 - width, row.center().y() - kPillHeight / 2, width, kPillHeight};
}

void paintHover(QPainter* painter, const QStyleOptionViewItem& option)
{
    if (!(option.state & QStyle::State_MouseOver))
        return;
    const QColor ink = Theme::current().scheme().onSurface;
    painter->fillRect(option.rect, QColor(ink.red(), ink.green(), ink.blue(), 15));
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
        paintHover(painter, option);
        const auto status = static_cast<FlowRunStatus>(index.data(statusRole).toInt());
        const QFont pillFont = theme.font(TextRole::labelMedium);
        const QRect pill = pillRect(option.rect, runStatusText(status), pillFont);
        paintPillShape(*painter, pill, runStatusText(status), pillColors(runStatusVariant(status), theme), pillFont);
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

// The results view: a group's title row in its colour, then one dense row per result (the label
// on at most two lines, the error or reason under it).
class ResultRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int kGroupHeight = 44;
    static constexpr int kRowHeight = 56;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return {option.rect.width(), index.data(isGroupRole).toBool() ? kGroupHeight : kRowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const Theme& theme = Theme::current();
        const ColorScheme& scheme = theme.scheme();
        painter->save();
        if (index.data(isGroupRole).toBool()) {
            painter->fillRect(option.rect, orElse(scheme.surfaceContainerLow, scheme.surface));
            QFont font = theme.font(TextRole::titleSmall);
            font.setWeight(QFont::DemiBold);
            painter->setFont(font);
            painter->setPen(index.data(groupColorRole).value<QColor>());
            painter->drawText(option.rect.adjusted(8, 0, -16, 0), Qt::AlignLeft | Qt::AlignVCenter,
                              index.data().toString());
        } else {
            paintHover(painter, option);
            const QString subtitle = index.data(subtitleRole).toString();
            const bool withResend = index.data(resendRole).toLongLong() > 0;
            const QRect area = option.rect.adjusted(8, 6, withResend ? -16 - kResendWidth : -16, -6);
            const QFont titleFont = theme.font(TextRole::bodyMedium);
            const QFont smallFont = theme.font(TextRole::bodySmall);
            const int subtitleHeight = subtitle.isEmpty() ? 0 : QFontMetrics(smallFont).height();
            const QRect title = area.adjusted(0, 0, 0, -subtitleHeight);
            painter->setFont(titleFont);
            painter->setPen(scheme.onSurface);
            const QFontMetrics metrics(titleFont);
            // At most two lines, the second cut with an ellipsis.
            const QString label = index.data().toString();
            if (metrics.horizontalAdvance(label) <= title.width() || title.height() < metrics.height() * 2) {
                painter->drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
                                  metrics.elidedText(label, Qt::ElideRight, title.width()));
            } else {
                painter->drawText(title, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                                  metrics.elidedText(label, Qt::ElideRight, title.width() * 2 - metrics.averageCharWidth() * 4));
            }
            if (!subtitle.isEmpty()) {
                painter->setFont(smallFont);
                painter->setPen(orElse(scheme.onSurfaceVariant, scheme.onSurface));
                painter->drawText(QRect(area.left(), area.bottom() - subtitleHeight, area.width(), subtitleHeight),
                                  Qt::AlignLeft | Qt::AlignVCenter,
                                  QFontMetrics(smallFont).elidedText(subtitle, Qt::ElideRight, area.width()));
            }
        }
        painter->setPen(theme.tokens().hairline);
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->restore();
    }
};

QStackedWidget* loadingStates(QWidget* parent, const QString& spinnerName, const QString& errorName,
                              const QString& errorText)
{
    auto* states = new QStackedWidget(parent);
    states->addWidget(centredSpinner(spinnerName, states));
    auto* error = new ErrorState(errorText, {}, states);
    error->setObjectName(errorName);
    states->addWidget(error);
    return states;
}

QSet<QString> runTables()
{
    return {QStringLiteral("flow_run"), QStringLiteral("flow_run_action_result"), QStringLiteral("flows"),
            QStringLiteral("flow_outgoing_message")};
}

template <typename T>
QHash<qint64, T> byId(const QList<T>& values)
{
    QHash<qint64, T> indexed;
    for (const T& value : values)
        indexed.insert(value.id(), value);
    return indexed;
}

} // namespace

QString runStatusText(FlowRunStatus status)
{
    switch (status) {
    case FlowRunStatus::pending:
        return QStringLiteral("Pendiente");
    case FlowRunStatus::running:
        return QStringLiteral("En ejecución");
    case FlowRunStatus::succeeded:
        return QStringLiteral("Completado");
    case FlowRunStatus::failed:
        return QStringLiteral("Con error");
    case FlowRunStatus::skipped:
        break;
    }
    return QStringLiteral("Saltado");
}

PillVariant runStatusVariant(FlowRunStatus status)
{
    switch (status) {
    case FlowRunStatus::pending:
        return PillVariant::neutral;
    case FlowRunStatus::running:
        return PillVariant::accent;
    case FlowRunStatus::succeeded:
        return PillVariant::success;
    case FlowRunStatus::failed:
        return PillVariant::danger;
    case FlowRunStatus::skipped:
        break;
    }
    return PillVariant::warning;
}

Pill* makeRunStatusPill(FlowRunStatus status, QWidget* parent)
{
    auto* pill = new Pill(runStatusText(status), runStatusVariant(status), false, {}, parent);
    pill->setObjectName(QStringLiteral("runStatusPill"));
    return pill;
}

QString runRowTitle(const FlowRun& run)
{
    if (!run.startedAt())
        return formatRunDate(run.scheduledFor()) + QStringLiteral(" (programado)");
    return formatRunDateTimeLocal(*run.startedAt());
}

QList<FlowRunActionResult> latestResults(const QList<FlowRunActionResult>& results,
                                         const QList<OutgoingMessage>& messages)
{
    QSet<std::pair<qint64, QString>> sent;
    for (const OutgoingMessage& message : messages)
        sent.insert({message.actionId, clientEntityScope(message.clientId)});
    QList<FlowRunActionResult> latest;
    latest.reserve(results.size());
    QHash<std::pair<qint64, QString>, qsizetype> placeOf;
    for (const FlowRunActionResult& result : results) {
        if (!result.entityScope || !sent.contains({result.actionId, *result.entityScope})) {
            latest.append(result);
            continue;
        }
        const std::pair<qint64, QString> key{result.actionId, *result.entityScope};
        const auto found = placeOf.constFind(key);
        if (found == placeOf.cend()) {
            placeOf.insert(key, latest.size());
            latest.append(result);
        } else {
            latest[*found] = result;
        }
    }
    return latest;
}

const OutgoingMessage* FlowRunDetail::messageFor(const FlowRunActionResult& result) const
{
    if (!result.entityScope)
        return nullptr;
    for (const OutgoingMessage& message : outgoing) {
        if (message.actionId == result.actionId && clientEntityScope(message.clientId) == *result.entityScope)
            return &message;
    }
    return nullptr;
}

QCoro::Task<FlowRunDetail> loadFlowRunDetail(FlowScreensDeps deps, qint64 runId)
{
    db::Executor& database = *deps.database;
    QCoro::Task<FlowRun> readRun = deps.runs->getById(database, runId);
    FlowRun run = co_await std::move(readRun);
    QCoro::Task<Flow> readFlow = deps.flows->getById(database, run.flowId());
    Flow flow = co_await std::move(readFlow);
    QCoro::Task<QList<FlowRunActionResult>> readResults = deps.runs->listResultsForRun(database, runId);
    const QList<FlowRunActionResult> appended = co_await std::move(readResults);
    QList<OutgoingMessage> outgoing;
    if (deps.outgoingForRun) {
        QCoro::Task<QList<OutgoingMessage>> readOutgoing = deps.outgoingForRun(runId);
        outgoing = co_await std::move(readOutgoing);
    }
    QList<FlowRunActionResult> results = latestResults(appended, outgoing);

    QList<qint64> clientIds;
    QList<qint64> assignmentIds;
    for (const FlowRunActionResult& result : results) {
        const EntityScope scope = parseEntityScope(result.entityScope);
        if (const auto* client = std::get_if<ClientScope>(&scope)) {
            if (!clientIds.contains(client->clientId))
                clientIds.append(client->clientId);
        } else if (const auto* pair = std::get_if<ClientAssignmentScope>(&scope)) {
            if (!clientIds.contains(pair->clientId))
                clientIds.append(pair->clientId);
            if (!assignmentIds.contains(pair->assignmentId))
                assignmentIds.append(pair->assignmentId);
        }
    }
    QList<Client> clients;
    if (!clientIds.isEmpty()) {
        QCoro::Task<QList<Client>> read = deps.clientsByIds(clientIds);
        clients = co_await std::move(read);
    }
    QList<ServiceAssignment> assignments;
    if (!assignmentIds.isEmpty()) {
        QCoro::Task<QList<ServiceAssignment>> read = deps.assignmentsByIds(assignmentIds);
        assignments = co_await std::move(read);
    }
    QList<qint64> serviceIds;
    for (const ServiceAssignment& assignment : assignments) {
        if (!serviceIds.contains(assignment.serviceId()))
            serviceIds.append(assignment.serviceId());
    }
    QList<Service> services;
    if (!serviceIds.isEmpty()) {
        QCoro::Task<QList<Service>> read = deps.servicesByIds(serviceIds);
        services = co_await std::move(read);
    }
    FlowRunDetail detail{std::move(run),      std::move(flow),  std::move(results),  byId(clients),
                         byId(assignments),   byId(services),   std::move(outgoing)};
    co_return detail;
}

// ---- History ----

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
    m_title = findChild<QLabel*>(QStringLiteral("pageTitle"));

    m_states = loadingStates(this, QStringLiteral("runsSpinner"), QStringLiteral("runsError"),
                             QStringLiteral("No se pudieron cargar las ejecuciones."));
    auto* empty = new EmptyState({.title = QStringLiteral("Aún no hay ejecuciones"),
                                  .variant = EmptyStateVariant::empty,
                                  .icon = makeIcon(BrivantIcon::history, Qt::black)},
                                 m_states);
    empty->setObjectName(QStringLiteral("runsEmpty"));
    m_states->addWidget(empty);
    m_view = new QListView(m_states);
    m_view->setObjectName(QStringLiteral("runsView"));
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setMouseTracking(true);
    m_view->setUniformItemSizes(true);
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_model = new QStandardItemModel(m_view);
    m_view->setModel(m_model);
    m_view->setItemDelegate(new RunRowDelegate(m_view));
    m_states->addWidget(m_view);
    layout->addWidget(m_states, 1);
    connect(m_view, &QListView::clicked, this, [this](const QModelIndex& index) { openRun(index.row()); });

    if (m_deps.database)
        new db::TableWatch(*m_deps.database, runTables(), [this] { fireAndForget(load(this, m_deps, m_flowId)); }, this);
    fireAndForget(load(this, m_deps, m_flowId));
}

FlowRunsListPage::Shown FlowRunsListPage::shown() const
{
    return static_cast<Shown>(m_states->currentIndex());
}

QString FlowRunsListPage::title() const
{
    return m_title ? m_title->text() : QString();
}

void FlowRunsListPage::openRun(int row)
{
    if (row >= 0 && row < m_runs.size())
        m_deps.navigate(QStringLiteral("/settings/flows/%1/runs/%2").arg(m_flowId).arg(m_runs.at(row).id()));
}

QCoro::Task<void> FlowRunsListPage::load(QPointer<FlowRunsListPage> self, FlowScreensDeps deps, qint64 flowId)
{
    // The title and the runs load apart: a flow that cannot be read leaves "Historial".
    std::optional<QString> name;
    try {
        QCoro::Task<Flow> read = deps.flows->getById(*deps.database, flowId);
        const Flow flow = co_await std::move(read);
        name = flow.nombre();
    } catch (...) {
        logScreenFailure(QStringLiteral("FlowRunsListPage.flow"), std::current_exception(), LogLevel::fine);
    }
    if (self && self->m_title)
        self->m_title->setText(name ? QStringLiteral("Historial: ") + *name : QStringLiteral("Historial"));
    try {
        QCoro::Task<QList<FlowRun>> read = deps.runs->listForFlow(*deps.database, flowId);
        const QList<FlowRun> runs = co_await std::move(read);
        if (self)
            self->show(runs);
    } catch (...) {
        logScreenFailure(QStringLiteral("FlowRunsListPage.load"), std::current_exception());
        if (self)
            self->m_states->setCurrentIndex(int(Shown::error));
    }
    if (self)
        Q_EMIT self->loaded();
}

void FlowRunsListPage::show(const QList<FlowRun>& runs)
{
    m_runs = runs;
    m_model->clear();
    for (const FlowRun& run : runs) {
        auto* item = new QStandardItem(runRowTitle(run));
        const FlowRunSummary& summary = run.summary();
        item->setData(runSummaryLine(int(summary.succeeded), int(summary.failed), int(summary.skipped)), subtitleRole);
        item->setData(int(run.status()), statusRole);
        item->setEditable(false);
        m_model->appendRow(item);
    }
    m_states->setCurrentIndex(int(runs.isEmpty() ? Shown::empty : Shown::list));
}

// ---- Detail ----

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
    fireAndForget(load(this, m_deps, m_runId));
}

FlowRunDetailPage::Shown FlowRunDetailPage::shown() const
{
    return static_cast<Shown>(std::min(m_states->currentIndex(), int(Shown::detail)));
}

QString FlowRunDetailPage::metaValue(const QString& label) const
{
    if (auto* value = findChild<QLabel*>(QStringLiteral("meta_") + label))
        return value->text();
    if (auto* pill = findChild<Pill*>(QStringLiteral("meta_") + label))
        return pill->label();
    return QString();
}

QCoro::Task<void> FlowRunDetailPage::load(QPointer<FlowRunDetailPage> self, FlowScreensDeps deps, qint64 runId)
{
    try {
        QCoro::Task<FlowRunDetail> read = loadFlowRunDetail(deps, runId);
        FlowRunDetail detail = co_await std::move(read);
        if (!self)
            co_return;
        self->m_detail = detail;
        // A reload (after "Reenviar") replaces the body it built before.
        if (auto* previous = self->m_states->findChild<QWidget*>(QStringLiteral("detailBody"),
                                                                  Qt::FindDirectChildrenOnly)) {
            self->m_states->removeWidget(previous);
            previous->deleteLater();
        }
        QWidget* body = self->buildBody(detail);
        self->m_states->addWidget(body);
        self->m_states->setCurrentWidget(body);
    } catch (...) {
        logScreenFailure(QStringLiteral("FlowRunDetailPage.load"), std::current_exception());
        if (self)
            self->m_states->setCurrentIndex(int(Shown::error));
    }
    if (self)
        Q_EMIT self->loaded();
}

QWidget* FlowRunDetailPage::buildBody(const FlowRunDetail& detail)
{
    const Theme& theme = Theme::current();
    auto* body = new QWidget(m_states);
    body->setObjectName(QStringLiteral("detailBody"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(8, 0, 0, 0);
    column->setSpacing(8);

    auto* name = new QLabel(detail.flow.nombre(), body);
    name->setObjectName(QStringLiteral("detailFlowName"));
    name->setWordWrap(true);
    setTextRole(name, TextRole::headlineSmall);
    column->addWidget(name);
    if (detail.run.adapterUsed() == QStringLiteral("logging")) {
        auto* badge = new TestModeBadge(QStringLiteral("Ejecución en modo prueba"), body);
        badge->setObjectName(QStringLiteral("runTestModeBadge"));
        column->addWidget(badge, 0, Qt::AlignLeft);
    }

    const FlowRun& run = detail.run;
    auto addMeta = [&](const QString& label, QWidget* value) {
        auto* row = new QHBoxLayout;
        auto* caption = mutedText(label, body);
        caption->setFixedWidth(160);
        row->addWidget(caption);
        value->setObjectName(QStringLiteral("meta_") + label);
        row->addWidget(value, 0, Qt::AlignLeft | Qt::AlignVCenter);
        row->addStretch(1);
        column->addLayout(row);
    };
    addMeta(QStringLiteral("Programado para"), new QLabel(formatRunDate(run.scheduledFor()), body));
    addMeta(QStringLiteral("Iniciado"),
            new QLabel(run.startedAt() ? formatRunDateTimeLocal(*run.startedAt()) : QStringLiteral("-"), body));
    addMeta(QStringLiteral("Finalizado"),
            new QLabel(run.finishedAt() ? formatRunDateTimeLocal(*run.finishedAt()) : QStringLiteral("-"), body));
    addMeta(QStringLiteral("Estado"), makeRunStatusPill(run.status(), body));
    if (run.status() == FlowRunStatus::skipped && run.error() && !run.error()->isEmpty())
        addMeta(QStringLiteral("Razón"), new QLabel(skipReasonLabel(*run.error()), body));

    int counts[3] = {0, 0, 0};
    for (const FlowRunActionResult& result : detail.results)
        ++counts[int(result.status)];
    auto* summaryRow = new QHBoxLayout;
    auto* summary = new QLabel(QStringLiteral("Resumen: %1 OK · %2 con error · %3 salteados")
                                   .arg(counts[int(FlowRunActionStatus::succeeded)])
                                   .arg(counts[int(FlowRunActionStatus::failed)])
                                   .arg(counts[int(FlowRunActionStatus::skipped)]),
                               body);
    summary->setObjectName(QStringLiteral("detailSummary"));
    setTextRole(summary, TextRole::titleSmall);
    summaryRow->addWidget(summary, 1);
    m_rerun = new QPushButton(QStringLiteral("Re-correr"), body);
    m_rerun->setObjectName(QStringLiteral("rerunButton"));
    setButtonVariant(m_rerun, ButtonVariant::filled);
    m_rerun->setIcon(makeSupportIcon(SupportGlyph::refresh, theme.scheme().onPrimary));
    connect(m_rerun, &QPushButton::clicked, this, &FlowRunDetailPage::rerun);
    summaryRow->addWidget(m_rerun);
    column->addLayout(summaryRow);

    m_results = new QTreeView(body);
    m_results->setObjectName(QStringLiteral("resultsView"));
    m_results->setHeaderHidden(true);
    m_results->setFrameShape(QFrame::NoFrame);
    m_results->setMouseTracking(true);
    m_results->setSelectionMode(QAbstractItemView::NoSelection);
    m_results->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_results->setUniformRowHeights(false);
    m_results->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_results->setIndentation(12);
    auto* model = new QStandardItemModel(m_results);
    struct Group {
        FlowRunActionStatus status;
        QString title;
        QColor color;
    };
    const std::array<Group, 3> groups = {{
        {FlowRunActionStatus::succeeded, QStringLiteral("OK"), theme.tokens().success},
        {FlowRunActionStatus::failed, QStringLiteral("Con error"), theme.scheme().error},
        {FlowRunActionStatus::skipped, QStringLiteral("Salteados"), orElse(theme.scheme().tertiary, theme.tokens().warning)},
    }};
    for (const Group& group : groups) {
        const int count = counts[int(group.status)];
        if (count == 0)
            continue;
        auto* header = new QStandardItem(QStringLiteral("%1 (%2)").arg(group.title).arg(count));
        header->setData(true, isGroupRole);
        header->setData(group.color, groupColorRole);
        header->setEditable(false);
        QList<QStandardItem*> rows;
        rows.reserve(count);
        for (const FlowRunActionResult& result : detail.results) {
            if (result.status != group.status)
                continue;
            auto* item = new QStandardItem(formatEntityScope(parseEntityScope(result.entityScope), detail.assignments,
                                                             detail.clients, detail.services));
            if (const OutgoingMessage* message = detail.messageFor(result); message && message->resendable())
                item->setData(message->id, resendRole);
            if (result.errorMessage)
                item->setData(humaniseError(*result.errorMessage), subtitleRole);
            else if (result.reason)
                item->setData(skipReasonLabel(*result.reason), subtitleRole);
            item->setEditable(false);
            rows.append(item);
        }
        header->appendRows(rows);
        model->appendRow(header);
    }
    m_results->setModel(model);
    m_results->setItemDelegate(new ResultRowDelegate(m_results));
    m_results->expandAll();
    // "Reenviar" on each message that failed or whose outcome is unknown: the user decides.
    for (int group = 0; group < model->rowCount(); ++group) {
        QStandardItem* header = model->item(group);
        for (int row = 0; row < header->rowCount(); ++row) {
            const qint64 outgoingId = header->child(row)->data(resendRole).toLongLong();
            if (outgoingId <= 0)
                continue;
            auto* holder = new QWidget(m_results->viewport());
            auto* line = new QHBoxLayout(holder);
            line->setContentsMargins(0, 0, 16, 0);
            line->addStretch(1);
            auto* button = new QPushButton(QStringLiteral("Reenviar"), holder);
            button->setObjectName(QStringLiteral("resendButton_%1").arg(outgoingId));
            setButtonVariant(button, ButtonVariant::outlined);
            button->setCursor(Qt::PointingHandCursor);
            connect(button, &QPushButton::clicked, this, [this, outgoingId] { resend(outgoingId); });
            line->addWidget(button, 0, Qt::AlignVCenter);
            m_results->setIndexWidget(header->child(row)->index(), holder);
        }
    }
    column->addWidget(m_results, 1);
    return body;
}

void FlowRunDetailPage::resend(qint64 outgoingId)
{
    if (m_running || !m_deps.resend)
        return;
    setRunning(true);
    if (auto* button = findChild<QPushButton*>(QStringLiteral("resendButton_%1").arg(outgoingId))) {
        button->setEnabled(false);
        button->setText(QStringLiteral("Enviando…"));
    }
    fireAndForget(executeResend(this, m_deps, m_runId, outgoingId));
}

QCoro::Task<void> FlowRunDetailPage::executeResend(QPointer<FlowRunDetailPage> self, FlowScreensDeps deps,
                                                   qint64 runId, qint64 outgoingId)
{
    if (deps.metaErrors.clear)
        deps.metaErrors.clear();
    std::exception_ptr failure;
    try {
        QCoro::Task<void> send = deps.resend(outgoingId);
        co_await std::move(send);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        logScreenFailure(QStringLiteral("FlowRunDetailPage.resend"), failure);
        SnackBarRequest request;
        request.message = QStringLiteral("No se pudo reenviar: ") + humaniseError(exceptionText(failure));
        SnackBarHost::of(self)->enqueue(request);
    } else {
        drainMetaErrorQueue(self.data(), deps.metaErrors);
    }
    self->setRunning(false);
    // The message's new outcome replaces the row it had.
    QCoro::Task<void> reload = load(self, deps, runId);
    co_await std::move(reload);
    if (self)
        Q_EMIT self->resendFinished();
}

void FlowRunDetailPage::setRunning(bool running)
{
    m_running = running;
    if (!m_rerun)
        return;
    m_rerun->setEnabled(!running);
    m_rerun->setText(running ? QStringLiteral("Ejecutando…") : QStringLiteral("Re-correr"));
}

void FlowRunDetailPage::rerun()
{
    if (m_running || !m_detail)
        return;
    setRunning(true);
    fireAndForget(executeRerun(this, m_deps, m_detail->flow.id(), m_detail->flow.nombre()));
}

QCoro::Task<void> FlowRunDetailPage::executeRerun(QPointer<FlowRunDetailPage> self, FlowScreensDeps deps, qint64 flowId,
                                                  QString flowName)
{
    QCoro::Task<std::optional<qint64>> run =
        runFlowByHand(self.data(), deps, flowId, flowName, QStringLiteral("No se pudo re-correr: "),
                      [](const std::exception_ptr& failure) { logScreenFailure(QStringLiteral("FlowRunDetailPage.rerun"), failure); });
    const std::optional<qint64> runId = co_await std::move(run);
    if (!self)
        co_return;
    self->setRunning(false);
    Q_EMIT self->rerunFinished();
    // The run that was on screen stays as it was; the new one opens.
    if (runId)
        deps.navigate(QStringLiteral("/settings/flows/%1/runs/%2").arg(flowId).arg(*runId));
}

} // namespace tallyra
