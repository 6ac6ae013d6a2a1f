/*
 * Builds the popup of actions for one current-account row and shows it without blocking.
 * buildEntryMenu() decides which items apply and ties each to a callback from EntryActions;
 * popUpEntryMenu() shows the menu and arranges its deletion. The items hold copies of the entry
 * and the callback, so they still work if the rows are replaced while the menu is open.
 */
#include "client/presentation/entry_menu.h"

#include <QMenu>

namespace tallyra {

QMenu* buildEntryMenu(QWidget* parent, const QString& name, const LedgerEntryView& view,
                      std::optional<qint64> undoId, bool offerImputar, const EntryActions& actions)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(name);
    if (undoId) {
        QObject::connect(menu->addAction(QStringLiteral("Revertir anulación")), &QAction::triggered, menu,
                         [id = *undoId, act = actions.unrevert] {
                             if (act)
                                 act(id);
                         });
        return menu;
    }
    const LedgerEntry& entry = view.entry;
    // A missing unapplied amount counts as zero; a single cent left is enough to offer the item.
    const bool canImpute = offerImputar && entry.type == EntryType::payment && !view.isReverted &&
                           view.unapplied.value_or(Money(0)).cents() >= 1;
    const bool canRevert = !view.isReverted && entry.type != EntryType::reversal && entry.isLive();
    if (canImpute)
        QObject::connect(menu->addAction(QStringLiteral("Imputar")), &QAction::triggered, menu,
                         [view, act = actions.imputar] {
                             if (act)
                                 act(view);
                         });
    QObject::connect(menu->addAction(QStringLiteral("Editar")), &QAction::triggered, menu,
                     [view, act = actions.edit] {
                         if (act)
                             act(view);
                     });
    if (canRevert)
        QObject::connect(menu->addAction(QStringLiteral("Anular")), &QAction::triggered, menu,
                         [view, act = actions.revert] {
                             if (act)
                                 act(view);
                         });
    return menu;
}

void popUpEntryMenu(QMenu* menu, const QPoint& globalPos)
{
    // An item may start a dialog that reloads the tab: the menu goes only after the item ran.
    QObject::connect(menu, &QMenu::triggered, menu, &QMenu::hide);
    // Deletion waits for the event loop, because the menu is still running its own code when it
    // announces that it hides.
    QObject::connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    menu->popup(globalPos);
}

} // namespace tallyra
