/*
 * Sorts a run's members into outcome groups and serves them to a Qt view as a tree of two levels.
 * The sorting works on plain data, on the calling thread or on the work pool, and setLayout then
 * swaps the finished result into the model. From there the model only reads it, and works out
 * titles and colours when the view asks for them. Each index carries its place in its internal id,
 * 0 for a group and the group's row plus one for a member, and the lookups rest on that numbering.
 */
#include "flows/presentation/run_members_model.h"

#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "platform/work_pool.h"
#include "shared/domain/number_text.h"

#include <QCoro/QCoroFuture>

#include <array>

namespace tallyra {

namespace {

// The groups in the order they show: what is still going out first.
constexpr std::array<RunRowState, 6> kGroupOrder = {RunRowState::sending, RunRowState::pending,
                                                    RunRowState::succeeded, RunRowState::failed,
                                                    RunRowState::unknown, RunRowState::skipped};

// Folds toSend into sending, so both share one group. kGroupOrder has no toSend, so a search for
// the raw state would run off its end.
RunRowState groupOf(RunRowState state)
{
    return state == RunRowState::toSend ? RunRowState::sending : state;
}

// Members store their group's row plus one, so 0 stays free to mark a group.
constexpr quintptr kGroupLevel = 0;

} // namespace

// One pass over the rows fills a bucket per group, which keeps the rows of a group in the order
// runMemberRows gave them.
RunMemberLayout layOutRunMembers(const FlowRunDetail& detail)
{
    const QList<RunMemberRow> rows = runMemberRows(detail);
    RunMemberLayout layout;
    layout.counts = countRows(rows);
    std::array<QList<RunMemberRow>, kGroupOrder.size()> grouped;
    for (const RunMemberRow& row : rows) {
        if (row.resendableId > 0)
            ++layout.resendable;
        // The position found is used as an index unchecked, so each state that groupOf can return
        // has to be in kGroupOrder. A new state must be added there or folded in groupOf.
        const auto place = std::find(kGroupOrder.cbegin(), kGroupOrder.cend(), groupOf(row.state));
        grouped[std::size_t(place - kGroupOrder.cbegin())].append(row);
    }
    // Empty groups are left out, so a group's row in the model is not its place in kGroupOrder:
    // with nothing being sent, the pending group is row 0.
    for (std::size_t i = 0; i < kGroupOrder.size(); ++i) {
        if (!grouped[i].isEmpty())
            layout.groups.append(RunMemberGroup{kGroupOrder[i], std::move(grouped[i])});
    }
    return layout;
}

// Takes the detail by value and moves it into the job, which then owns what it reads even if the
// caller lets go of its own copy meanwhile.
QCoro::Task<RunMemberLayout> layOutRunMembersOffThread(FlowRunDetail detail)
{
    // The detail's lists are shared, not copied: this thread only reads them meanwhile.
    QFuture<RunMemberLayout> laying = runOnWorkPool([detail = std::move(detail)] { return layOutRunMembers(detail); });
    co_return co_await std::move(laying);
}

QString runGroupTitle(RunRowState state, qsizetype members)
{
    QString title;
    switch (groupOf(state)) {
    case RunRowState::toSend:
    case RunRowState::sending:
        title = QStringLiteral("Enviando");
        break;
    case RunRowState::pending:
        title = QStringLiteral("Pendientes");
        break;
    case RunRowState::succeeded:
        title = QStringLiteral("OK");
        break;
    case RunRowState::failed:
        title = QStringLiteral("Con error");
        break;
    case RunRowState::unknown:
        title = QStringLiteral("Resultado desconocido");
        break;
    case RunRowState::skipped:
        title = QStringLiteral("Salteados");
        break;
    }
    return QStringLiteral("%1 (%2)").arg(title, formatCount(members));
}

// The theme is read at each call and nothing is kept, so a group asked for again after a theme
// change gets the new colour.
QColor runGroupColor(RunRowState state)
{
    const Theme& theme = Theme::current();
    const ColorScheme& scheme = theme.scheme();
    switch (groupOf(state)) {
    case RunRowState::toSend:
    case RunRowState::sending:
        return scheme.primary;
    case RunRowState::pending:
        return orElse(scheme.onSurfaceVariant, scheme.onSurface);
    case RunRowState::succeeded:
        return theme.tokens().success;
    case RunRowState::failed:
        return scheme.error;
    case RunRowState::unknown:
        return theme.tokens().warning;
    case RunRowState::skipped:
        break;
    }
    return orElse(scheme.tertiary, theme.tokens().warning);
}

RunMembersModel::RunMembersModel(QObject* parent)
    : QAbstractItemModel(parent)
{
}

// The reset tells views to drop their indexes and read everything anew; an index kept from before
// must not be used afterwards.
RunMemberLayout RunMembersModel::setLayout(RunMemberLayout layout)
{
    beginResetModel();
    // The old rows are given back after the view has let go of them.
    std::swap(m_layout, layout);
    endResetModel();
    // After the swap the parameter holds the old rows, and returning it moves them out, so they
    // are not destroyed in here.
    return layout;
}

QModelIndex RunMembersModel::indexOfResendable(qint64 outgoingId) const
{
    // Rows with nothing to resend hold an id that is not positive, so without this a search for 0
    // could match one of them.
    if (outgoingId <= 0)
        return {};
    for (qsizetype group = 0; group < m_layout.groups.size(); ++group) {
        const QList<RunMemberRow>& rows = m_layout.groups.at(group).rows;
        for (qsizetype row = 0; row < rows.size(); ++row) {
            // Builds the same index as index() would: the third row of the second group gets row 2
            // and internal id 2.
            if (rows.at(row).resendableId == outgoingId)
                return createIndex(int(row), 0, quintptr(group + 1));
        }
    }
    return {};
}

QModelIndex RunMembersModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row < m_layout.groups.size() ? createIndex(row, 0, kGroupLevel) : QModelIndex();
    // A member has no children, and a parent row beyond the groups has none to give.
    if (parent.internalId() != kGroupLevel || parent.row() >= m_layout.groups.size())
        return {};
    if (row >= m_layout.groups.at(parent.row()).rows.size())
        return {};
    return createIndex(row, 0, quintptr(parent.row() + 1));
}

QModelIndex RunMembersModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == kGroupLevel)
        return {};
    // Undoes the numbering of index(): internal id 2 leads back to the group at row 1. The two
    // must change together, or the view loses its way in the tree.
    return createIndex(int(child.internalId() - 1), 0, kGroupLevel);
}

int RunMembersModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(m_layout.groups.size());
    if (parent.internalId() != kGroupLevel || parent.row() >= m_layout.groups.size())
        return 0;
    return int(m_layout.groups.at(parent.row()).rows.size());
}

int RunMembersModel::columnCount(const QModelIndex&) const
{
    return 1;
}

// Answers for a group or a member according to the internal id. A role without a value gives an
// invalid QVariant, which Qt views take as nothing to show.
QVariant RunMembersModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (index.internalId() == kGroupLevel) {
        if (index.row() >= m_layout.groups.size())
            return {};
        const RunMemberGroup& group = m_layout.groups.at(index.row());
        switch (role) {
        case Qt::DisplayRole:
            return runGroupTitle(group.state, group.rows.size());
        case isGroupRole:
            return true;
        case groupColorRole:
            return runGroupColor(group.state);
        default:
            return {};
        }
    }
    const qsizetype group = qsizetype(index.internalId() - 1);
    // Checked again because an index may come from an earlier, longer layout.
    if (group >= m_layout.groups.size() || index.row() >= m_layout.groups.at(group).rows.size())
        return {};
    const RunMemberRow& row = m_layout.groups.at(group).rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.label;
    case subtitleRole:
    case Qt::ToolTipRole:
        return row.subtitle.isEmpty() ? QVariant() : QVariant(row.subtitle);
    case resendRole:
        return row.resendableId > 0 ? QVariant(row.resendableId) : QVariant();
    case cuitRole:
        return row.cuit.isEmpty() ? QVariant() : QVariant(row.cuit);
    case isGroupRole:
        return false;
    default:
        return {};
    }
}

Qt::ItemFlags RunMembersModel::flags(const QModelIndex& index) const
{
    // Rows are enabled but not selectable, so a click does not mark them as selected.
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

} // namespace tallyra
