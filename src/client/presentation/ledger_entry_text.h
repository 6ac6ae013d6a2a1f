#pragma once

#include "ledger/domain/ledger_view.h"

#include <QHash>
#include <QString>

#include <optional>

namespace tallyra {

// The three lists of the current account, in sub-tab order.
enum class LedgerSubTab { ctaCte = 0, devengamientos = 1, pagos = 2 };

// Whether the entry is listed in the sub-tab; `showHistory` is that sub-tab's switch for
// reverted and deleted entries. `all` is the whole ledger, used to find what a reversal reverts.
bool isVisibleInView(const QList<LedgerEntryView>& all, bool showHistory, LedgerSubTab subTab,
                     const LedgerEntryView& view);

// The text shown for an entry; `serviceNames` maps service ids to their names.
QString resolveEntryDescription(const LedgerEntry& entry, const QHash<qint64, QString>& serviceNames);

// Status of a fee accrual's figures, for its chip and the Devengamientos filter.
enum class FeeStatus { pagado, parcial, pendiente };
std::optional<FeeStatus> feeStatusOf(const LedgerEntryView& view);
QString feeStatusLabel(FeeStatus status);

// Pesos typed with "." as separator, to cents (halves away from zero). Unreadable or blank text
// gives 0; a number that is not finite gives nothing.
std::optional<qint64> pesosTextToCents(const QString& text);

// The live reversal that reverts `entryId`, first in ledger order.
std::optional<qint64> liveReversalOf(const QList<LedgerEntryView>& all, qint64 entryId);

QString entryTypeLabel(EntryType type);

} // namespace tallyra
