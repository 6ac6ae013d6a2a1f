/*
 * Feeds the clients table from a shared constant list of loaded rows and a list of positions into
 * it, so that filtering or reordering changes integers and leaves the rows alone. New data arrives
 * by a full reset, by a step-by-step update that keeps the view's indexes on their clients, or by
 * swapping in a list with the same positions. The delegate reads the model's roles to paint the
 * name and status cells itself and leaves the other columns to the base class. The two lists must
 * agree whenever a signal goes out, because views read the model back while handling it.
 */
#include "client/presentation/clients_list_model.h"

#include "client/presentation/status_actions.h"

#include "design_system/components/glyphs.h"
#include "design_system/components/pill.h"
#include "design_system/theme/theme.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHash>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>

#include <numeric>

namespace tallyra {

namespace {

// Used both to paint the role icon and to find it again for its tooltip, so the two stay aligned.
constexpr int kRoleIconSize = 16;
constexpr int kRoleIconGap = 6;

} // namespace

// Credits don't offset debts, and a balance that could not be computed is left out: 500, -200 and
// 300 cents give 800, not 600.
Money debtorTotal(const QList<ClientListRow>& rows)
{
    Money total(0);
    for (const ClientListRow& row : rows) {
        if (!row.balanceUnreadable && row.balance.cents() > 0)
            total = total + row.balance;
    }
    return total;
}

QString groupRoleTooltip(ClientsListModel::GroupRole role)
{
    switch (role) {
    case ClientsListModel::GroupRole::principal:
        return QStringLiteral("Cuenta principal");
    case ClientsListModel::GroupRole::secondary:
        return QStringLiteral("Cuenta secundaria");
    case ClientsListModel::GroupRole::none:
        break;
    }
    return {};
}

ClientsListModel::ClientsListModel(QObject* parent) : QAbstractTableModel(parent) {}

void ClientsListModel::setGroupRoles(bool groupsOn, QSet<qint64> principals)
{
    if (groupsOn == m_groupsOn && principals == m_principals)
        return;
    m_groupsOn = groupsOn;
    m_principals = std::move(principals);
    // With no rows the last index would be row -1, so nothing is announced. Only the name column
    // shows the role, hence the narrow range and the single role.
    if (!m_shown.isEmpty())
        Q_EMIT dataChanged(index(0, nameColumn), index(int(m_shown.size()) - 1, nameColumn), {groupRoleRole});
}

// Having a parent wins over being listed in the principals. A row out of range gives none, so
// callers need no check of their own.
ClientsListModel::GroupRole ClientsListModel::groupRoleAt(int row) const
{
    if (!m_groupsOn || row < 0 || row >= m_shown.size())
        return GroupRole::none;
    const Client& client = rowAt(row).client;
    if (client.parentId())
        return GroupRole::secondary;
    return m_principals.contains(client.id()) ? GroupRole::principal : GroupRole::none;
}

void ClientsListModel::setRows(QList<ClientListRow> rows)
{
    // Three rows give the positions 0, 1, 2: everything is shown in the order loaded.
    QList<int> shown(rows.size());
    std::iota(shown.begin(), shown.end(), 0);
    setRows(std::make_shared<const QList<ClientListRow>>(std::move(rows)), std::move(shown));
}

// A reset invalidates the view's persistent indexes, and with them its selection and current row;
// updateRows is the way to keep them.
void ClientsListModel::setRows(std::shared_ptr<const QList<ClientListRow>> loaded, QList<int> shown)
{
    beginResetModel();
    m_loaded = std::move(loaded);
    m_shown = std::move(shown);
    endResetModel();
}

// Works in three steps, each told to the view: remove, reorder, insert. With clients A, B, C, D on
// screen and D, B, E read, C and then A are removed, the remaining B, D are reordered to D, B, and
// E is inserted at row 2. It relies on each client id appearing once among the shown rows, and on
// every new position being valid in the new list.
void ClientsListModel::updateRows(std::shared_ptr<const QList<ClientListRow>> loaded, QList<int> shown)
{
    const auto idOf = [](const QList<ClientListRow>& rows, int position) { return rows.at(position).client.id(); };
    // The target row of each client, by id. Positions can't be compared between the old and the
    // new list, ids can.
    QHash<qint64, int> newRow;
    newRow.reserve(shown.size());
    for (int i = 0; i < shown.size(); ++i)
        newRow.insert(idOf(*loaded, shown.at(i)), i);

    // The rows of clients no longer shown go, in runs from the bottom.
    for (int row = int(m_shown.size()) - 1; row >= 0;) {
        // Until the new list is put in place below, the shown positions still point into the old
        // one and must be read through it.
        if (newRow.contains(idOf(*m_loaded, m_shown.at(row)))) {
            --row;
            continue;
        }
        // Going from the bottom up, a removal never shifts the rows still to be checked.
        // Neighbouring rows are grouped so that the view gets one notice per run.
        int first = row;
        while (first > 0 && !newRow.contains(idOf(*m_loaded, m_shown.at(first - 1))))
            --first;
        beginRemoveRows({}, first, row);
        m_shown.remove(first, row - first + 1);
        endRemoveRows();
        row = first - 1;
    }

    // The rows that stay take their new data where they are (told once all is in place)...
    QSet<qint64> staying;
    staying.reserve(m_shown.size());
    // The id is read from the old list before its position is overwritten with one from the new
    // list. From the first overwrite until the lists are swapped after the loop, positions and
    // rows don't match, so no signal may go out and no row may be read in between.
    for (int& position : m_shown) {
        const qint64 id = idOf(*m_loaded, position);
        staying.insert(id);
        position = shown.at(newRow.value(id));
    }
    m_loaded = std::move(loaded);
    // ...and move to the order read, when it changed (a renamed client).
    QList<int> ordered = m_shown;
    std::sort(ordered.begin(), ordered.end(), [&](int a, int b) {
        return newRow.value(idOf(*m_loaded, a)) < newRow.value(idOf(*m_loaded, b));
    });
    // When the clients that stay keep their relative order, the view is spared a layout change.
    if (ordered != m_shown) {
        Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        QHash<qint64, int> orderedRow;
        orderedRow.reserve(ordered.size());
        for (int i = 0; i < ordered.size(); ++i)
            orderedRow.insert(idOf(*m_loaded, ordered.at(i)), i);
        // Collected after the announcement, which gives views the chance to store what they want
        // kept as persistent indexes, and before the shown rows change, since the old row numbers
        // are needed to find each client.
        const QModelIndexList from = persistentIndexList();
        QModelIndexList to;
        to.reserve(from.size());
        // Each index follows its client: if B goes from row 0 to row 1, an index on row 0 is
        // mapped to row 1 in the same column. Both lists must keep the same length and order, as
        // they are matched pair by pair.
        for (const QModelIndex& old : from)
            to.append(index(orderedRow.value(idOf(*m_loaded, m_shown.at(old.row()))), old.column()));
        m_shown = std::move(ordered);
        changePersistentIndexList(from, to);
        Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }

    // The clients new to the rows come in at their places, in runs.
    for (int i = 0; i < shown.size();) {
        // Going upwards, the rows above i already equal the target, so i is the right place in the
        // model as well as in the new order.
        if (staying.contains(idOf(*m_loaded, shown.at(i)))) {
            ++i;
            continue;
        }
        int end = i + 1;
        while (end < shown.size() && !staying.contains(idOf(*m_loaded, shown.at(end))))
            ++end;
        beginInsertRows({}, i, end - 1);
        // Opens the gap with placeholder zeros, which the copy overwrites before the view is told
        // that the rows are in.
        m_shown.insert(i, end - i, 0);
        std::copy(shown.cbegin() + i, shown.cbegin() + end, m_shown.begin() + i);
        endInsertRows();
        i = end;
    }
    // Holds as long as ids are unique; a client listed twice would break the matching above.
    // Checked only in builds with assertions on.
    Q_ASSERT(m_shown == shown);
    // Rows that stayed may carry new values, and the steps above announce only structure, so the
    // whole range is refreshed once at the end.
    if (!m_shown.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(int(m_shown.size()) - 1, columnCount_ - 1));
}

// The shown positions are kept as they are, so the new list must have the same clients at the same
// places. The assertion checks the size only; the order is up to the caller.
void ClientsListModel::replaceLoaded(std::shared_ptr<const QList<ClientListRow>> loaded)
{
    Q_ASSERT(loaded && loaded->size() == m_loaded->size());
    m_loaded = std::move(loaded);
    if (!m_shown.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(int(m_shown.size()) - 1, columnCount_ - 1));
}

void ClientsListModel::setBalancesPending(bool pending)
{
    if (pending == m_balancesPending)
        return;
    m_balancesPending = pending;
    // The flag changes nothing outside the balance column, so only that column is refreshed. No
    // roles are named, which tells the view that text, colour and weight may all have changed.
    if (!m_shown.isEmpty())
        Q_EMIT dataChanged(index(0, balanceColumn), index(int(m_shown.size()) - 1, balanceColumn));
}

QList<ClientListRow> ClientsListModel::rows() const
{
    QList<ClientListRow> rows;
    rows.reserve(m_shown.size());
    for (int position : m_shown)
        rows.append(m_loaded->at(position));
    return rows;
}

Money ClientsListModel::debtorTotal() const
{
    Money total(0);
    for (int position : m_shown) {
        const Money& balance = m_loaded->at(position).balance;
        if (balance.cents() > 0)
            total = total + balance;
    }
    return total;
}

int ClientsListModel::rowCount(const QModelIndex& parent) const
{
    // In a table model the cells have no children, so a valid parent has to report zero rows.
    return parent.isValid() ? 0 : int(m_shown.size());
}

int ClientsListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columnCount_;
}

QVariant ClientsListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_shown.size())
        return {};
    const ClientListRow& row = rowAt(index.row());
    const Theme& theme = Theme::current();
    switch (role) {
    case clientIdRole:
        return row.client.id();
    case cuitTextRole:
        return row.client.cuit() ? row.client.cuit()->toString() : QStringLiteral("sin CUIT");
    case statusRole:
        return int(row.client.status());
    case balanceCentsRole:
        // An empty value means that the balance is not known, which a reader must tell apart from
        // 0, a settled account.
        return row.balanceUnreadable || m_balancesPending ? QVariant() : QVariant(row.balance.cents());
    case groupRoleRole:
        return int(groupRoleAt(index.row()));
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        // Tested before the unreadable flag, so a row shows "…" and not "Error" while the balances
        // are pending. Display and tooltip share the code below, so hovering over a cell that is
        // cut short gives its full text.
        if (index.column() == balanceColumn && m_balancesPending)
            return role == Qt::DisplayRole ? QVariant(QStringLiteral("…")) : QVariant();
        if (index.column() == balanceColumn && row.balanceUnreadable)
            return role == Qt::DisplayRole ? QStringLiteral("Error")
                                           : QStringLiteral("No se pudo calcular el saldo: la cuenta tiene un "
                                                            "movimiento con un monto inválido.");
        switch (index.column()) {
        case nameColumn:
            return row.client.businessName();
        case categoriaColumn:
            return row.categoriaName;
        case statusColumn:
            return labelOf(row.client.status());
        case balanceColumn:
            return formatPesos(row.balance);
        case arrowColumn:
            return role == Qt::DisplayRole ? QVariant(QStringLiteral("›")) : QVariant();
        }
        return {};
    case Qt::TextAlignmentRole:
        if (index.column() == balanceColumn)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        if (index.column() == statusColumn || index.column() == arrowColumn)
            return int(Qt::AlignCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ForegroundRole:
        // Also tested first here, so that no debt or credit colour appears before the sums are in.
        if (index.column() == balanceColumn && m_balancesPending)
            return theme.tokens().textMuted;
        if (index.column() == balanceColumn) {
            // Owed in the error colour, credit in the tertiary colour, zero muted.
            if (row.balanceUnreadable || row.balance.cents() > 0)
                return theme.scheme().error;
            if (row.balance.cents() < 0)
                return theme.scheme().tertiary;
            return theme.tokens().textMuted;
        }
        if (index.column() == arrowColumn)
            return theme.tokens().textMuted;
        return {};
    case Qt::FontRole:
        if (index.column() == balanceColumn) {
            QFont font = theme.font(TextRole::bodyMedium);
            // The weight has to ignore the stored balance while it is pending, or the "…" could
            // show up in bold.
            font.setWeight(row.balance.cents() != 0 && !m_balancesPending ? QFont::DemiBold : QFont::Normal);
            return font;
        }
        return {};
    default:
        return {};
    }
}

QVariant ClientsListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole) {
        switch (section) {
        case nameColumn:
            return QStringLiteral("Razón social");
        case categoriaColumn:
            return QStringLiteral("Categoría");
        case statusColumn:
            return QStringLiteral("Estado");
        case balanceColumn:
            return QStringLiteral("Saldo");
        default:
            return QString();
        }
    }
    // The status and balance headers take the alignment of their cells.
    if (role == Qt::TextAlignmentRole) {
        if (section == statusColumn)
            return int(Qt::AlignCenter);
        if (section == balanceColumn)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    }
    return {};
}

// The style first draws the cell's background with the text removed, then the name or the pill is
// painted over it. Other columns go to the base class whole.
void ClientsListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int column = index.column();
    if (column != ClientsListModel::nameColumn && column != ClientsListModel::statusColumn) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The hover and selection background the style draws for every cell.
    QStyleOptionViewItem base = option;
    initStyleOption(&base, index);
    // Without this the style would draw the plain text too, under the custom painting.
    base.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &base, painter, widget);

    const Theme& theme = Theme::current();
    // Font and pen are changed below, and the view uses the same painter for the next cells, so
    // its state is put back at the end.
    painter->save();
    const QRect rect = option.rect.adjusted(8, 0, -8, 0);
    if (column == ClientsListModel::nameColumn) {
        QFont nameFont = theme.font(TextRole::bodyMedium);
        QFont cuitFont = theme.font(TextRole::bodySmall);
        const QFontMetrics nameMetrics(nameFont);
        const QFontMetrics cuitMetrics(cuitFont);
        // The two lines and the 2 px between them are centred as one block: with line heights of
        // 20 and 16 in a 56 px row the block is 38 high and starts 9 px from the top.
        const int total = nameMetrics.height() + 2 + cuitMetrics.height();
        const int top = rect.top() + (rect.height() - total) / 2;
        painter->setFont(nameFont);
        painter->setPen(theme.scheme().onSurface);
        const auto role = static_cast<ClientsListModel::GroupRole>(index.data(ClientsListModel::groupRoleRole).toInt());
        const bool hasRole = role != ClientsListModel::GroupRole::none;
        // The role icon follows the name; a long name is cut before it, never under it.
        const int nameRoom = std::max(0, rect.width() - (hasRole ? kRoleIconSize + kRoleIconGap : 0));
        const QString name = nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, nameRoom);
        painter->drawText(QRect(rect.left(), top, nameRoom, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, name);
        if (hasRole) {
            const QColor colour = role == ClientsListModel::GroupRole::principal ? theme.scheme().primary
                                                                                  : theme.scheme().secondary;
            const Glyph icon = role == ClientsListModel::GroupRole::principal ? Glyph::group
                                                                                     : Glyph::subdirectoryArrowRight;
            // Measured on the name after cutting, so the icon sits right behind a short name. The
            // cut name fits in its room, which already leaves out the icon and gap, so a long one
            // doesn't push the icon out of the cell.
            const int x = rect.left() + nameMetrics.horizontalAdvance(name) + kRoleIconGap;
            const int y = top + (nameMetrics.height() - kRoleIconSize) / 2;
            const qreal dpr = widget ? widget->devicePixelRatioF() : 1.0;
            painter->drawPixmap(QPoint(x, y), glyphPixmap(icon, kRoleIconSize, colour, dpr));
        }
        painter->setFont(cuitFont);
        painter->setPen(theme.tokens().textMuted);
        painter->drawText(QRect(rect.left(), top + nameMetrics.height() + 2, rect.width(), cuitMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, index.data(ClientsListModel::cuitTextRole).toString());
    } else {
        const auto status = static_cast<ClientStatus>(index.data(ClientsListModel::statusRole).toInt());
        const PillColors colors = pillColors(statusPillVariant(status), theme);
        QFont font = theme.font(TextRole::labelMedium);
        const QFontMetrics metrics(font);
        const QString label = index.data(Qt::DisplayRole).toString();
        // The label plus 20 px of padding, but no wider than the cell: a 50 px label gives a 70 px
        // pill, or 60 px where only 60 are available.
        const int width = std::min(rect.width(), metrics.horizontalAdvance(label) + 20);
        const int height = metrics.height() + 6;
        const QRect pill(rect.center().x() - width / 2, rect.center().y() - height / 2, width, height);
        paintPillShape(*painter, pill, label, colors, font);
    }
    painter->restore();
}

// Repeats the geometry of the name cell in paint: the same inset, fonts, line gap and cutting. A
// change to one has to be made in the other, or the tooltip would answer beside the icon. The room
// always leaves out the icon here, as a cell without a role has returned by then.
QRect ClientsListDelegate::roleIconRect(const QStyleOptionViewItem& option, const QModelIndex& index)
{
    const auto role = static_cast<ClientsListModel::GroupRole>(index.data(ClientsListModel::groupRoleRole).toInt());
    if (index.column() != ClientsListModel::nameColumn || role == ClientsListModel::GroupRole::none)
        return {};
    const Theme& theme = Theme::current();
    const QRect rect = option.rect.adjusted(8, 0, -8, 0);
    const QFontMetrics nameMetrics(theme.font(TextRole::bodyMedium));
    const QFontMetrics cuitMetrics(theme.font(TextRole::bodySmall));
    const int top = rect.top() + (rect.height() - (nameMetrics.height() + 2 + cuitMetrics.height())) / 2;
    const int nameRoom = std::max(0, rect.width() - kRoleIconSize - kRoleIconGap);
    const QString name = nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, nameRoom);
    return QRect(rect.left() + nameMetrics.horizontalAdvance(name) + kRoleIconGap,
                 top + (nameMetrics.height() - kRoleIconSize) / 2, kRoleIconSize, kRoleIconSize);
}

bool ClientsListDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                    const QModelIndex& index)
{
    // The icon's tooltip takes precedence inside its square; elsewhere in the cell the base class
    // shows the model's own tooltip, the full name. A null event falls through to the base class
    // too.
    if (event && event->type() == QEvent::ToolTip && roleIconRect(option, index).contains(event->pos())) {
        const auto role = static_cast<ClientsListModel::GroupRole>(index.data(ClientsListModel::groupRoleRole).toInt());
        QToolTip::showText(event->globalPos(), groupRoleTooltip(role), view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

QSize ClientsListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const Theme& theme = Theme::current();
    // Room for both lines of the name cell: heights of 20 and 16 give 54, which leaves 8 px above
    // and below the 38 px block that paint centres. The base height wins when it is larger.
    const int twoLines = QFontMetrics(theme.font(TextRole::bodyMedium)).height()
                         + QFontMetrics(theme.font(TextRole::bodySmall)).height() + 18;
    size.setHeight(std::max(size.height(), twoLines));
    return size;
}

} // namespace tallyra
