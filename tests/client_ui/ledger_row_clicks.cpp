/*
 * Lets tests act on ledger rows as a user would, by turning an entry id into a row, the row into
 * the rectangle of its button, and that into a click on the viewport. The menu opened by
 * openRowMenu is then handed to menuItems or triggerMenuItem. An entry that is not listed or has
 * no button gives null or false instead of a failed assertion, so the calling test decides what
 * that means.
 */
#include "client_ui/ledger_row_clicks.h"

#include "client/presentation/current_account_tab.h"
#include "client/presentation/entry_row.h"
#include "client/presentation/statement_view.h"

#include <QTest>

namespace tallyra::test {

EntryListView* feesList(CurrentAccountTab& tab)
{
    return tab.findChild<EntryListView*>(QStringLiteral("feesList"));
}

EntryListView* paymentsList(CurrentAccountTab& tab)
{
    return tab.findChild<EntryListView*>(QStringLiteral("paymentsList"));
}

namespace {

// The menu that a click opened: the visible one of that name under `parent`.
QMenu* shownMenu(QWidget* parent, const QString& name)
{
    // Menus of the same name from earlier clicks may still exist as children, so visibility picks
    // out the open one.
    for (QMenu* menu : parent->findChildren<QMenu*>(name))
        if (menu->isVisible())
            return menu;
    return nullptr;
}

} // namespace

QMenu* openRowMenu(StatementView& statement, qint64 entryId)
{
    const int row = statement.model()->rowOf(entryId);
    const QRect rect = statement.menuRect(row);
    if (row < 0 || rect.isEmpty())
        return nullptr;
    // The rectangle is in viewport coordinates, so the viewport gets the click. The menu has to be
    // open without blocking when the click returns, or it could not be looked up here.
    QTest::mouseClick(statement.table()->viewport(), Qt::LeftButton, {}, rect.center());
    return shownMenu(statement.table(), QStringLiteral("statementRowMenu"));
}

QMenu* openRowMenu(EntryListView& list, qint64 entryId)
{
    const int row = list.entries()->rowOf(entryId);
    const QRect rect = list.rowGeometry(row).menu;
    if (row < 0 || rect.isEmpty())
        return nullptr;
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, rect.center());
    return shownMenu(&list, QStringLiteral("entryRowMenu"));
}

QMenu* openRowMenu(CurrentAccountTab& tab, qint64 entryId)
{
    // The first view that lists the entry decides. If its row has no button the result is null,
    // and the remaining lists are not tried.
    if (auto* statement = tab.findChild<StatementView*>(); statement && statement->model()->rowOf(entryId) >= 0)
        return openRowMenu(*statement, entryId);
    for (EntryListView* list : {feesList(tab), paymentsList(tab)})
        if (list && list->entries()->rowOf(entryId) >= 0)
            return openRowMenu(*list, entryId);
    return nullptr;
}

bool clickImputar(CurrentAccountTab& tab, qint64 entryId)
{
    EntryListView* list = paymentsList(tab);
    // A missing list, an unlisted entry and a row without the button all end up as an empty
    // rectangle, so one check covers them and nothing is clicked.
    const int row = list ? list->entries()->rowOf(entryId) : -1;
    const QRect rect = row >= 0 ? list->rowGeometry(row).imputar : QRect();
    if (rect.isEmpty())
        return false;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    return true;
}

bool triggerMenuItem(QMenu* menu, const QString& label)
{
    if (!menu)
        return false;
    for (QAction* action : menu->actions()) {
        // Compares the whole text as set on the action, including a mnemonic "&" if it has one.
        if (action->text() == label) {
            action->trigger();
            return true;
        }
    }
    return false;
}

QStringList menuItems(QMenu* menu)
{
    // Keeps the menu's order. A null menu gives an empty list, so the result of openRowMenu can be
    // passed straight in.
    QStringList items;
    if (menu)
        for (QAction* action : menu->actions())
            items << action->text();
    return items;
}

} // namespace tallyra::test
