#pragma once

#include "ledger/domain/ledger_entry.h"
#include "reports/domain/report_period.h"

#include <QHash>
#include <QList>

#include <optional>

namespace tallyra {

// What a statement covers. `asOf` is the date shown and where the statement ends: nothing dated
// after it is read. `from` folds what comes before it into the opening balance; `lastDay` ends the
// listing earlier still ("Hasta"), never later than `asOf`.
struct StatementRequest {
    AsOfDate asOf{QDateTime()};
    qint64 clientId = 0;
    QString clientName{};
    bool consolidated = false;
    QList<qint64> childrenIds{};
    QHash<qint64, QString> childrenNames{}; // "Cuenta <id>" for a child without a name
    std::optional<QDateTime> from{};
    std::optional<QDate> lastDay{};
};

// The request of a client's statement "al <day>" (a calendar day of the studio): it takes in the
// entries dated that day or earlier and stops there, so its closing balance is that day's balance.
StatementRequest statementOfDay(const QDate& day, qint64 clientId, QString clientName);

// The last instant a statement reads, in the stored form of ledger dates: the cut-off of `asOf`,
// or the end of `lastDay` when that comes first; none for a request without a date.
std::optional<QDateTime> statementCutOff(const StatementRequest& request);

// One line of a statement with the balance after it.
struct ClientStatementEntry {
    LedgerEntry entry; // a secondary account's line carries its account's name before the description
    bool isReverted = false;
    Money runningBalance{0};
    // Copied from the ledger view (single statements only).
    std::optional<Money> appliedToFee{};
    std::optional<Money> outstanding{};
    std::optional<Money> appliedFromPayment{};
    std::optional<Money> unapplied{};

    bool operator==(const ClientStatementEntry&) const = default;
};

// A client's statement of account ("cuenta corriente"), single or consolidated over its
// secondary accounts. The closing balance is the running balance after the last line, so a
// statement that ends in the past never includes later movements.
struct ClientStatement {
    qint64 clientId = 0;
    QString clientName{};
    QList<ClientStatementEntry> entries{}; // oldest first
    Money closingBalance{0};
    AsOfDate asOf{QDateTime()}; // the date shown; it limits nothing
    Money openingBalance{0};    // the live entries before `from`; 0 without it
    std::optional<QDateTime> from{};

    bool operator==(const ClientStatement&) const = default;
};

// The lines a file lists and the balance after each. Soft-deleted lines are left out; so is a
// reverted entry together with its reversal, but only when both are among the lines, so the
// last balance always equals the statement's closing balance.
struct StatementFileLine {
    const ClientStatementEntry* line;
    Money balance;
};
QList<StatementFileLine> statementFileLines(const ClientStatement& statement);

} // namespace tallyra
