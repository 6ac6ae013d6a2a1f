/*
 * Renders an entry as one line of text, with its amount in signed cents.
 */
#include "ledger/domain/ledger_entry.h"

namespace tallyra {

QString LedgerEntry::toString() const
{
    return QStringLiteral("LedgerEntry(id=%1, client=%2, type=%3, amount=%4c)")
        .arg(id)
        .arg(clientId)
        .arg(codeOf(type))
        .arg(amount.cents());
}

} // namespace tallyra
