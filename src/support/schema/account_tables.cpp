/*
 * Describes three tables for account, terms and support data, and builds the companions used to
 * write to them. Row, companion and table take their columns from the same macro in the header, so
 * a column is added there once; the constructors here add the key and the wording. Each table is a
 * single static object, and supportTables gathers their addresses.
 */
#include "support/schema/account_tables.h"

namespace tallyra {

namespace {
// An unset rowid gives nullopt, which keeps it distinct from a rowid set to 0.
std::optional<db::SqlValue> ticketRowid(const SupportTicketsCacheCompanion& values)
{
    if (!values.rowid.present())
        return std::nullopt;
    return db::SqlValue(values.rowid.value());
}
} // namespace

// Both times are Unix milliseconds. sizeBytes, ownerUserId, locallyDeleted and rowid are not
// assigned here; a caller that needs them sets them on the result.
SupportTicketsCacheCompanion SupportTicketsCacheCompanion::insert(QString id, QString subject, QString category,
                                                                  QString status, qint64 createdAt,
                                                                  qint64 lastSyncedAt)
{
    SupportTicketsCacheCompanion values;
    values.id = std::move(id);
    values.subject = std::move(subject);
    values.category = std::move(category);
    values.status = std::move(status);
    values.createdAt = createdAt;
    values.lastSyncedAt = lastSyncedAt;
    return values;
}

SupportTicketsCacheTable::SupportTicketsCacheTable()
    : Table(QStringLiteral("support_tickets_cache"), QStringLiteral("SupportTicketCacheRow"),
            QStringLiteral("SupportTicketsCacheCompanion"),
            {TALLYRA_SUPPORT_TICKET_CACHE_COLUMNS(TALLYRA_TABLE_COLUMN)})
{
    primaryKey = {QStringLiteral("id")};
    // The other two tables have an integer id as their key and set no such slot.
    setRowidSlot(&ticketRowid);
    wording = db::Wording::english;
}

const SupportTicketsCacheTable& supportTicketsCacheTable()
{
    // Built on the first call, and only once even if several threads make it; the reference stays
    // valid until the program's statics are destroyed.
    static const SupportTicketsCacheTable table;
    return table;
}

// The id is not a parameter because the table is declared for a single row, nor are createdAt and
// updatedAt, whose columns default to now.
TermsAcceptanceTableCompanion TermsAcceptanceTableCompanion::insert(QString acceptedVersion, qint64 acceptedAt)
{
    TermsAcceptanceTableCompanion values;
    values.acceptedVersion = std::move(acceptedVersion);
    values.acceptedAt = acceptedAt;
    return values;
}

TermsAcceptanceTableTable::TermsAcceptanceTableTable()
    : Table(QStringLiteral("terms_acceptance"), QStringLiteral("TermsAcceptanceRow"),
            QStringLiteral("TermsAcceptanceTableCompanion"), {TALLYRA_TERMS_ACCEPTANCE_COLUMNS(TALLYRA_TABLE_COLUMN)})
{
    primaryKey = {QStringLiteral("id")};
    wording = db::Wording::english;
}

const TermsAcceptanceTableTable& termsAcceptanceTable()
{
    static const TermsAcceptanceTableTable table;
    return table;
}

// tokenExpiresAt is in Unix milliseconds, unlike createdAt, which is a QDateTime and is left to
// its column default.
PendingEmailChangeTableCompanion PendingEmailChangeTableCompanion::insert(QString newEmail, qint64 tokenExpiresAt)
{
    PendingEmailChangeTableCompanion values;
    values.newEmail = std::move(newEmail);
    values.tokenExpiresAt = tokenExpiresAt;
    return values;
}

PendingEmailChangeTableTable::PendingEmailChangeTableTable()
    : Table(QStringLiteral("pending_email_change"), QStringLiteral("PendingEmailChangeRow"),
            QStringLiteral("PendingEmailChangeTableCompanion"),
            {TALLYRA_PENDING_EMAIL_CHANGE_COLUMNS(TALLYRA_TABLE_COLUMN)})
{
    primaryKey = {QStringLiteral("id")};
    wording = db::Wording::english;
}

const PendingEmailChangeTableTable& pendingEmailChangeTable()
{
    static const PendingEmailChangeTableTable table;
    return table;
}

const db::TableList& supportTables()
{
    // Calling the accessors builds the tables before the list is complete, so the list never
    // depends on the order in which statics of different files are initialised.
    static const db::TableList tables = {&termsAcceptanceTable(), &pendingEmailChangeTable(), &supportTicketsCacheTable()};
    return tables;
}

} // namespace tallyra
