#pragma once

#include "client/presentation/entry_actions.h"

#include <QFrame>
#include <QHash>

namespace tallyra {

// One fee accrual or payment of the Devengamientos and Pagos lists: date, optional fee status,
// description, amount, "Imputar" and the actions menu ("entryRowMenu"). A soft-deleted entry is
// dimmed, labelled "Eliminado" and offers nothing.
class EntryRow final : public QFrame {
    Q_OBJECT
public:
    // `unrevertId`: the reversal that the menu's "Revertir anulación" undoes, if any.
    // `withImputar`: the row may offer "Imputar" (Pagos list).
    EntryRow(const LedgerEntryView& view, const QHash<qint64, QString>& serviceNames, const EntryActions& actions,
             std::optional<qint64> unrevertId, bool withFeeStatus, bool withImputar, QWidget* parent = nullptr);

    const LedgerEntryView& view() const { return m_view; }

private:
    LedgerEntryView m_view;
};

} // namespace tallyra
