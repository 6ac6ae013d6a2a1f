#pragma once

#include <QMenu>
#include <QStringList>

namespace tallyra {
class CurrentAccountTab;
class EntryListView;
class StatementView;
} // namespace tallyra

namespace tallyra::test {

// The list of the Devengamientos or Pagos sub-tab.
EntryListView* feesList(CurrentAccountTab& tab);
EntryListView* paymentsList(CurrentAccountTab& tab);
// Clicks the actions button of the entry's row (the statement first, then the two lists) and
// returns the menu it opened; null when the row is not listed or has no button.
QMenu* openRowMenu(CurrentAccountTab& tab, qint64 entryId);
QMenu* openRowMenu(StatementView& statement, qint64 entryId);
QMenu* openRowMenu(EntryListView& list, qint64 entryId);
// Clicks the "Imputar" button of the payment's row in the Pagos list; false when it has none.
bool clickImputar(CurrentAccountTab& tab, qint64 entryId);
// Triggers the item labelled `label` of the menu; false when it has none.
bool triggerMenuItem(QMenu* menu, const QString& label);
QStringList menuItems(QMenu* menu);

} // namespace tallyra::test
