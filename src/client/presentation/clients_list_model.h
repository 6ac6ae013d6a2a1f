#pragma once

#include "client/application/clients_list_row.h"

#include <QAbstractTableModel>
#include <QList>
#include <QSet>
#include <QStyledItemDelegate>

#include <memory>

namespace tallyra {

// The rows of the clients list, one per client in the order loaded. Painted by
// ClientsListDelegate; the view never holds a widget per row. It can hold every loaded client
// and show some of them: a filter change then only picks rows, it copies and reads nothing.
class ClientsListModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { nameColumn, categoriaColumn, statusColumn, balanceColumn, arrowColumn, columnCount_ };
    enum Role {
        clientIdRole = Qt::UserRole + 1,
        cuitTextRole,    // "XX-XXXXXXXX-X" or "sin CUIT"
        statusRole,       // ClientStatus as int
        balanceCentsRole, // qint64
        groupRoleRole     // GroupRole as int
    };
    // The client's place in an account group, shown as an icon after the name while groups are on.
    enum class GroupRole { none, principal, secondary };

    explicit ClientsListModel(QObject* parent = nullptr);

    // Shows all of them.
    void setRows(QList<ClientListRow> rows);
    // Holds `loaded` and shows the rows at the positions `shown`, in that order.
    void setRows(std::shared_ptr<const QList<ClientListRow>> loaded, QList<int> shown);
    // The same as setRows for rows read again: a client that stays keeps its row (moved where its
    // new place is), the others come and go, so the selection, the current row and the scroll
    // position stay on the clients they were on.
    void updateRows(std::shared_ptr<const QList<ClientListRow>> loaded, QList<int> shown);
    // Puts rows of the same clients in the same order in place of the loaded ones (their balances
    // arrived): the rows shown, the selection and the scroll position stay.
    void replaceLoaded(std::shared_ptr<const QList<ClientListRow>> loaded);
    // While pending, every balance shows "…" instead of a value (the rows are on screen before
    // the balances are summed).
    void setBalancesPending(bool pending);
    bool balancesPending() const { return m_balancesPending; }
    // The rows shown, in order (a copy: for exports and checks, not for painting).
    QList<ClientListRow> rows() const;
    const ClientListRow& rowAt(int row) const { return m_loaded->at(m_shown.at(row)); }
    // Every row held, shown or not.
    const std::shared_ptr<const QList<ClientListRow>>& loadedRows() const { return m_loaded; }
    // The sum of the shown balances above zero.
    Money debtorTotal() const;
    // Groups on: a client with a principal is secondary, one in `principals` is principal.
    // Groups off: no client shows a role.
    void setGroupRoles(bool groupsOn, QSet<qint64> principals);
    GroupRole groupRoleAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::shared_ptr<const QList<ClientListRow>> m_loaded = std::make_shared<const QList<ClientListRow>>();
    QList<int> m_shown;
    bool m_balancesPending = false;
    bool m_groupsOn = false;
    QSet<qint64> m_principals;
};

// The name with its CUIT line under it, and the status as a pill.
class ClientsListDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // Where the role icon of a name cell is drawn (empty without a role).
    static QRect roleIconRect(const QStyleOptionViewItem& option, const QModelIndex& index);
};

// "Cuenta principal" / "Cuenta secundaria", empty for none.
QString groupRoleTooltip(ClientsListModel::GroupRole role);

// The sum of the balances above zero: what the portfolio owes the studio.
Money debtorTotal(const QList<ClientListRow>& rows);

} // namespace tallyra
