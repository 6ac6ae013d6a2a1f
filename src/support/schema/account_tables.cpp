#include "support/schema/account_tables.h"

namespace tallyra {

namespace {
std::optional<db::SqlValue> ticketRowid(const SupportTicketsCacheCompanion& values)
{
    if (!values.rowid.present())
        return std::nullopt;
    return db::SqlValue(values.rowid.value());
}
} // namespace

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
            QStringLiteral("SupportTicketsCacheCompanion"), {
          column<&SupportTicketCacheRow::id, &SupportTicketsCacheCompanion::id>(QStringLiteral("id")),
          column<&SupportTicketCacheRow::subject, &SupportTicketsCacheCompanion::subject>(QStringLiteral("subject"))
              .maxLength(kSubjectMaxLength),
          column<&SupportTicketCacheRow::category, &SupportTicketsCacheCompanion::category>(
              QStringLiteral("category")),
          column<&SupportTicketCacheRow::status, &SupportTicketsCacheCompanion::status>(QStringLiteral("status")),
          column<&SupportTicketCacheRow::sizeBytes, &SupportTicketsCacheCompanion::sizeBytes>(
              QStringLiteral("size_bytes")),
          column<&SupportTicketCacheRow::createdAt, &SupportTicketsCacheCompanion::createdAt>(
              QStringLiteral("created_at")),
          column<&SupportTicketCacheRow::lastSyncedAt, &SupportTicketsCacheCompanion::lastSyncedAt>(
              QStringLiteral("last_synced_at")),
          column<&SupportTicketCacheRow::ownerUserId, &SupportTicketsCacheCompanion::ownerUserId>(
              QStringLiteral("owner_user_id")),
          column<&SupportTicketCacheRow::locallyDeleted, &SupportTicketsCacheCompanion::locallyDeleted>(
              QStringLiteral("locally_deleted"))
              .defaultsTo(QStringLiteral("0")),
      })
{
    primaryKey = {QStringLiteral("id")};
    setRowidSlot(&ticketRowid);
    wording = db::Wording::english;
}

const SupportTicketsCacheTable& supportTicketsCacheTable()
{
    static const SupportTicketsCacheTable table;
    return table;
}

TermsAcceptanceTableCompanion TermsAcceptanceTableCompanion::insert(QString acceptedVersion, qint64 acceptedAt)
{
    TermsAcceptanceTableCompanion values;
    values.acceptedVersion = std::move(acceptedVersion);
    values.acceptedAt = acceptedAt;
    return values;
}

TermsAcceptanceTableTable::TermsAcceptanceTableTable()
    : Table(QStringLiteral("terms_acceptance"), QStringLiteral("TermsAcceptanceRow"),
            QStringLiteral("TermsAcceptanceTableCompanion"), {
          column<&TermsAcceptanceRow::id, &TermsAcceptanceTableCompanion::id>(QStringLiteral("id")).singleRowId(),
          column<&TermsAcceptanceRow::acceptedVersion, &TermsAcceptanceTableCompanion::acceptedVersion>(
              QStringLiteral("accepted_version")),
          column<&TermsAcceptanceRow::acceptedAt, &TermsAcceptanceTableCompanion::acceptedAt>(
              QStringLiteral("accepted_at")),
          column<&TermsAcceptanceRow::createdAt, &TermsAcceptanceTableCompanion::createdAt>(
              QStringLiteral("created_at"))
              .defaultsToNow(),
          column<&TermsAcceptanceRow::updatedAt, &TermsAcceptanceTableCompanion::updatedAt>(
              QStringLiteral("updated_at"))
              .defaultsToNow(),
      })
{
    primaryKey = {QStringLiteral("id")};
    wording = db::Wording::english;
}

const TermsAcceptanceTableTable& termsAcceptanceTable()
{
    static const TermsAcceptanceTableTable table;
    return table;
}

PendingEmailChangeTableCompanion PendingEmailChangeTableCompanion::insert(QString newEmail, qint64 tokenExpiresAt)
{
    PendingEmailChangeTableCompanion values;
    values.newEmail = std::move(newEmail);
    values.tokenExpiresAt = tokenExpiresAt;
    return values;
}

PendingEmailChangeTableTable::PendingEmailChangeTableTable()
    : Table(QStringLiteral("pending_email_change"), QStringLiteral("PendingEmailChangeRow"),
            QStringLiteral("PendingEmailChangeTableCompanion"), {
          column<&PendingEmailChangeRow::id, &PendingEmailChangeTableCompanion::id>(QStringLiteral("id"))
              .singleRowId(),
          column<&PendingEmailChangeRow::newEmail, &PendingEmailChangeTableCompanion::newEmail>(
              QStringLiteral("new_email")),
          column<&PendingEmailChangeRow::tokenExpiresAt, &PendingEmailChangeTableCompanion::tokenExpiresAt>(
              QStringLiteral("token_expires_at")),
          column<&PendingEmailChangeRow::createdAt, &PendingEmailChangeTableCompanion::createdAt>(
              QStringLiteral("created_at"))
              .defaultsToNow(),
      })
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
    static const db::TableList tables = {&termsAcceptanceTable(), &pendingEmailChangeTable(), &supportTicketsCacheTable()};
    return tables;
}

} // namespace tallyra
