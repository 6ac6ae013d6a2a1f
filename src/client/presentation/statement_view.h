#pragma once

#include "client/presentation/entry_actions.h"

#include <QHash>
#include <QWidget>

namespace tallyra {

// Running balance of one entry list: entries by instant then id; only live, unreverted,
// non-reversal entries add to the sum and get a balance.
QHash<qint64, Money> runningBalances(const QList<LedgerEntryView>& entries);

// The "Cta Cte" statement: balance card, column headers and one row ("statementRow") per
// visible entry with debit, credit and running balance, and an actions menu.
class StatementView final : public QWidget {
    Q_OBJECT
public:
    StatementView(const LedgerView& ledger, const QHash<qint64, QString>& serviceNames, bool showHistory,
                  const EntryActions& actions, QWidget* parent = nullptr);
};

} // namespace tallyra
