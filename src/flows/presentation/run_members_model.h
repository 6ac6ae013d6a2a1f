#pragma once

#include "flows/presentation/flow_run_detail.h"

#include <QAbstractItemModel>
#include <QColor>
#include <QList>

namespace tallyra {

// The members of one outcome group of the run detail, in the order of the run's results.
struct RunMemberGroup {
    RunRowState state = RunRowState::succeeded;
    QList<RunMemberRow> rows;
};

// What the run detail lists: the non-empty groups in the order they show (what is still going out
// first), the counts by state and how many rows offer "Reenviar". Built from a detail
// with no widget and no theme, so it can be laid out off the window's thread.
struct RunMemberLayout {
    QList<RunMemberGroup> groups;
    RunRowCounts counts;
    // Rows whose message "Reenviar" would send.
    qint64 resendable = 0;
};
RunMemberLayout layOutRunMembers(const FlowRunDetail& detail);

// The same, worked out on the program's work pool; the caller resumes on its own thread.
QCoro::Task<RunMemberLayout> layOutRunMembersOffThread(FlowRunDetail detail);

// The run detail's rows as a two-level model: each group ("OK (10.000)", in its colour) holds its
// members. A new layout replaces the old one in one step: the thousands of rows are never items.
class RunMembersModel final : public QAbstractItemModel {
public:
    enum Role {
        subtitleRole = Qt::UserRole + 1,
        isGroupRole,
        groupColorRole,
        resendRole,
        cuitRole,
    };

    explicit RunMembersModel(QObject* parent = nullptr);

    // Gives back the rows it showed, for the caller to let go of where it suits.
    RunMemberLayout setLayout(RunMemberLayout layout);
    const RunMemberLayout& layout() const { return m_layout; }
    // The index of the member whose message `outgoingId` "Reenviar" sends; invalid when none.
    QModelIndex indexOfResendable(qint64 outgoingId) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    RunMemberLayout m_layout;
};

// A group's title as the detail shows it: "OK (10.000)".
QString runGroupTitle(RunRowState state, qsizetype members);
// A group's colour in the current theme.
QColor runGroupColor(RunRowState state);

} // namespace tallyra
