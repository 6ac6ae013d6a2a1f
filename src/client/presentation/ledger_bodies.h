#pragma once

#include "client/presentation/entry_actions.h"
#include "ledger/domain/ledger_view.h"

#include <QHash>
#include <QStackedWidget>
#include <QWidget>

class QButtonGroup;
class QLabel;
class QPushButton;

namespace tallyra {

class EntryListView;
class LedgerLookup;

// "Devengamientos": the fee accruals, with a filter by status ("Todos", "Pagado", "Parcial",
// "Pendiente") that holds until the user changes it.
class FeesBody final : public QWidget {
    Q_OBJECT
public:
    FeesBody(const EntryActions& actions, QWidget* parent = nullptr);

    // Lists the fee accruals of `ledger` the sub-tab shows (with their history or not); gives
    // how many there are whatever the filter.
    int setLedger(const LedgerView& ledger, const QHash<qint64, QString>& serviceNames, const LedgerLookup& lookup,
             bool history);
    // Back to "Todos".
    void resetFilter();

Q_SIGNALS:
    // The filter changed what is listed.
    void relisted();

private:
    void setFilter(int filter);

    LedgerView m_ledger;
    QHash<qint64, QString> m_serviceNames;
    bool m_history = false;
    int m_filter = 0;
    QLabel* m_empty = nullptr;
    QWidget* m_segments = nullptr;
    QButtonGroup* m_buttons = nullptr;
    QLabel* m_filteredEmpty = nullptr;
    QPushButton* m_showAll = nullptr;
    EntryListView* m_list = nullptr;
};

// "Pagos": the payments with their "Imputar" buttons.
class PaymentsBody final : public QWidget {
    Q_OBJECT
public:
    PaymentsBody(const EntryActions& actions, QWidget* parent = nullptr);

    // Lists the payments of `ledger` the sub-tab shows; gives how many.
    int setLedger(const LedgerView& ledger, const QHash<qint64, QString>& serviceNames, const LedgerLookup& lookup,
             bool history);

private:
    QLabel* m_empty = nullptr;
    EntryListView* m_list = nullptr;
};

// A stacked widget sized by the page shown, not by the tallest one: a short "Pagos" list is not
// stretched to the height of a long statement.
class CurrentPageStack final : public QStackedWidget {
    Q_OBJECT
public:
    explicit CurrentPageStack(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The layout asks the pages for their height at a width and takes the largest; capping the
    // height at what the page shown needs keeps the others out of it.
    void fitCurrentPage();

protected:
    void resizeEvent(QResizeEvent* event) override;
};

} // namespace tallyra
