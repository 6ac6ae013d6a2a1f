#pragma once

#include "client/presentation/entry_actions.h"

#include <QPoint>
#include <QString>

#include <optional>

class QMenu;
class QWidget;

namespace tallyra {

// The actions popup of one current-account row (object name `name`). With `undoId` it holds
// only "Revertir anulación"; otherwise "Imputar" (when `offerImputar`), "Editar" and, for an
// entry that can still be reverted, "Anular".
QMenu* buildEntryMenu(QWidget* parent, const QString& name, const LedgerEntryView& view,
                      std::optional<qint64> undoId, bool offerImputar, const EntryActions& actions);

// Shows the menu at `globalPos` without blocking; it deletes itself once hidden, and hides
// once an item ran however the item was triggered.
void popUpEntryMenu(QMenu* menu, const QPoint& globalPos);

// The glyph drawn for a row's actions button, and its tooltip.
inline QString entryMenuGlyph() { return QStringLiteral("⋮"); }
inline QString entryMenuToolTip() { return QStringLiteral("Acciones"); }

} // namespace tallyra
