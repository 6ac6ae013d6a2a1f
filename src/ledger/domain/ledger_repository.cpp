#include "ledger/domain/ledger_repository.h"

#include <limits>

namespace tallyra {

std::optional<AccountFacts> accountFactsOf(const QList<LedgerEntry>& entries, const QDate& today)
{
    // A reversed payment was never received: it is no last payment.
    QSet<qint64> reversed;
    for (const LedgerEntry& entry : entries) {
        if (entry.isLive() && entry.revertsEntryId)
            reversed.insert(*entry.revertsEntryId);
    }
    __int128 balance = 0;
    std::optional<QDateTime> lastPayment;
    std::optional<QDateTime> nextDue;
    for (const LedgerEntry& entry : entries) {
        if (!entry.isLive())
            continue;
        balance += entry.amount.cents();
        if (entry.type == EntryType::payment && !reversed.contains(entry.id)
            && (!lastPayment || entry.occurredAt > *lastPayment))
            lastPayment = entry.occurredAt;
        // A ledger date is a day (00:00 UTC of it): it is compared with the studio's day, never
        // with the instant, which is already tomorrow in UTC late in the evening in Argentina.
        if (entry.amount.cents() >= 1 && entry.occurredAt.toUTC().date() > today
            && (!nextDue || entry.occurredAt < *nextDue))
            nextDue = entry.occurredAt;
    }
    if (balance < std::numeric_limits<qint64>::min() || balance > std::numeric_limits<qint64>::max())
        return std::nullopt;
    AccountFacts facts;
    facts.balance = Money(qint64(balance));
    if (lastPayment)
        facts.lastPayment = lastPayment->toUTC().date();
    if (nextDue)
        facts.nextDue = nextDue->toUTC().date();
    return facts;
}

} // namespace tallyra
