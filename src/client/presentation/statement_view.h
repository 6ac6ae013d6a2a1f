#pragma once

#include "client/presentation/entry_actions.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QWidget>

#include <optional>

class QFrame;
class QMenu;
class QLabel;

namespace tallyra {

class LedgerLookup;

// Running balance of one entry list: entries by instant then id; only live, unreverted,
// non-reversal entries add to the sum and get a balance.
QHash<qint64, Money> runningBalances(const QList<LedgerEntryView>& entries);

// The visible rows of the "Cta Cte" statement, by instant then id, with their running balance
// and the reversal their menu undoes.
class StatementModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { dateColumn, typeColumn, descriptionColumn, debitColumn, creditColumn, balanceColumn, actionsColumn,
                  columnCount_ };
    enum Role {
        entryIdRole = Qt::UserRole + 1,
        mutedRole,   // reversal, reverted or deleted: drawn in the muted colour
        deletedRole, // drawn dimmed, no menu
        hasMenuRole,
    };

    struct Row {
        int entry = 0; // index in entries()
        std::optional<Money> balance;
        std::optional<qint64> undoId;
    };

    explicit StatementModel(QObject* parent = nullptr);

    void setLedger(const LedgerView& ledger, const QHash<qint64, QString>& serviceNames, bool showHistory,
                   const LedgerLookup& lookup);
    const QList<Row>& rows() const { return m_rows; }
    const QList<LedgerEntryView>& entries() const { return m_entries; }
    const LedgerEntryView& viewAt(int row) const { return m_entries.at(m_rows.at(row).entry); }
    int rowOf(qint64 entryId) const;
    // The widest amount shown in the three amount columns.
    Money widestAmount() const { return m_widest; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QString description(const LedgerEntryView& view) const;

    // Shared with the tab's ledger, never copied entry by entry.
    QList<LedgerEntryView> m_entries;
    QList<Row> m_rows;
    QHash<qint64, QString> m_serviceNames;
    Money m_widest{0};
};

// Draws a statement cell on one line (elided, the full text in its tooltip), the thin line
// under each row, the 55 % opacity of deleted entries and the actions glyph.
class StatementDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static int rowHeight();
};

// The "Cta Cte" statement: balance card, then a table ("statementTable") with one row per
// visible entry: debit, credit, running balance and an actions menu ("statementRowMenu").
// The table is as tall as its rows: the tab's page scrolls, not the table.
class StatementView final : public QWidget {
    Q_OBJECT
public:
    StatementView(const LedgerView& ledger, const QHash<qint64, QString>& serviceNames, bool showHistory,
                  const EntryActions& actions, QWidget* parent = nullptr);
    StatementView(const EntryActions& actions, QWidget* parent = nullptr);

    void setLedger(const LedgerView& ledger, const QHash<qint64, QString>& serviceNames, bool showHistory,
                   const LedgerLookup& lookup);

    StatementModel* model() const { return m_model; }
    QTableView* table() const { return m_table; }
    // Where a row's actions button is drawn, in the table's viewport; empty for a row without one.
    QRect menuRect(int row) const;
    // Opens the actions menu of a row as a click on its button does; the menu, or null.
    QMenu* openMenu(int row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void fitColumns();

    EntryActions m_actions;
    StatementModel* m_model = nullptr;
    QLabel* m_empty = nullptr;
    QFrame* m_card = nullptr;
    QLabel* m_cardLabel = nullptr;
    QLabel* m_cardAmount = nullptr;
    QTableView* m_table = nullptr;
};

} // namespace tallyra
