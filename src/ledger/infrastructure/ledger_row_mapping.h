#pragma once

#include "db/sqlite/sqlite_connection.h"
#include "ledger/domain/ledger_entry.h"

#include <QList>

namespace tallyra {

// Reads the instant texts the ledger stores ("2024-03-01T00:00:00.000Z", optionally with three
// microsecond digits); other ISO-8601 forms are accepted too. Throws FormatException.
QDateTime parseLedgerInstant(const QString& text);

// Maps ledger_entry rows as they are stepped, columns looked up by name. An unknown entry_type
// fails with the argument error of EntryType; a malformed instant with a format error.
QList<LedgerEntry> ledgerEntriesFrom(db::SqliteRows rows);

// An SQL expression over a ledger_entry row in scope, 1 when ledgerEntriesFrom takes that row and
// 0 when it refuses it: the same reading judges it. Only on a connection defineLedgerRowReadable
// was called on.
extern const QString kLedgerRowReadable;
void defineLedgerRowReadable(db::SqliteConnection& connection);

// Maps payment_application rows (payment_entry_id, fee_entry_id, amount_cents).
QList<PaymentApplication> paymentApplicationsFrom(db::SqliteRows rows);

// The parameters of an insert, in the order of kLedgerInsertColumns.
db::SqlParams ledgerInsertParams(const LedgerEntry& entry);

} // namespace tallyra
