#pragma once

#include "client/presentation/entry_actions.h"

#include <QAbstractListModel>
#include <QHash>
#include <QListView>
#include <QStyledItemDelegate>

#include <optional>

class QMenu;

namespace tallyra {

class LedgerLookup;

// The fee accruals or the payments of the Devengamientos and Pagos lists, one row per entry,
// with the reversal that each row's "Revertir anulación" undoes.
class EntryListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        entryIdRole = Qt::UserRole + 1,
        dateTextRole, // the date as the row shows it
        deletedRole,  // dimmed, labelled "Eliminado", no actions
    };

    struct Row {
        int entry = 0; // index in the ledger's entries
        std::optional<qint64> unrevertId;
    };

    explicit EntryListModel(QObject* parent = nullptr);

    // The rows are the entries of `all` at `indices`, in that order.
    void setRows(const QList<LedgerEntryView>& all, const QList<int>& indices,
                 const QHash<qint64, QString>& serviceNames, const LedgerLookup& lookup);
    const QList<Row>& rows() const { return m_rows; }
    const Row& row(int index) const { return m_rows.at(index); }
    const LedgerEntryView& viewAt(int index) const { return m_entries.at(m_rows.at(index).entry); }
    int rowOf(qint64 entryId) const;
    QString description(int index) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    // Shared with the tab's ledger, never copied entry by entry.
    QList<LedgerEntryView> m_entries;
    QList<Row> m_rows;
    QHash<qint64, QString> m_serviceNames;
};

// Where the parts of one row are drawn: date, fee status, description, amount, "Imputar" and
// the actions button, left to right.
struct EntryRowGeometry {
    QRect date;
    QRect status;
    QRect description;
    QRect amount;
    QRect imputar; // empty when the row offers no "Imputar"
    QRect menu;    // empty for a deleted entry
};

// Paints one fee accrual or payment: date, optional fee status pill, description (struck through
// when reverted, "• sin imputar" under it), the amount cell, "Imputar" and the actions glyph. A
// soft-deleted entry is dimmed and labelled "Eliminado".
class EntryRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    EntryRowDelegate(bool withFeeStatus, bool withImputar, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Reads the fonts of the current theme again; row heights come from these.
    void refreshMetrics();
    int rowHeight(const LedgerEntryView& view) const;
    EntryRowGeometry geometry(const QRect& rect, const LedgerEntryView& view) const;
    bool offersImputar(const LedgerEntryView& view) const;

private:
    bool m_withFeeStatus;
    bool m_withImputar;
    QFont m_body;
    QFont m_small;
    QFont m_label;
    int m_bodyHeight = 0;
    int m_smallHeight = 0;
    int m_labelHeight = 0;
    int m_imputarWidth = 0;
};

// A Devengamientos or Pagos list ("entryList"): as tall as its rows (the tab's page scrolls);
// a click on a row's "Imputar" or actions button ("entryRowMenu") runs the tab's action.
class EntryListView final : public QListView {
    Q_OBJECT
public:
    EntryListView(bool withFeeStatus, bool withImputar, const EntryActions& actions, QWidget* parent = nullptr);

    void setRows(const QList<LedgerEntryView>& all, const QList<int>& indices,
                 const QHash<qint64, QString>& serviceNames, const LedgerLookup& lookup);
    EntryListModel* entries() const { return m_model; }
    EntryRowDelegate* rowDelegate() const { return m_delegate; }

    // The parts of a row as drawn in the viewport.
    EntryRowGeometry rowGeometry(int row) const;
    // What a click on the row's button does: opens its menu (returned) or runs "Imputar".
    QMenu* openMenu(int row);
    bool imputar(int row);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void measure();

    EntryActions m_actions;
    EntryListModel* m_model = nullptr;
    EntryRowDelegate* m_delegate = nullptr;
    int m_contentHeight = 0;
};

} // namespace tallyra
