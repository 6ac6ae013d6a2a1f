#pragma once

#include "db/table/table.h"
#include "db/table/table_columns.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace tallyra {

// support_tickets_cache: the local copy of the user's support tickets (TEXT key, so a rowid slot).
#define TALLYRA_SUPPORT_TICKET_CACHE_COLUMNS(X) \
    X(QString, id, "id", , ) \
    X(QString, subject, "subject", , .maxLength(kSubjectMaxLength)) \
    X(QString, category, "category", , ) \
    X(QString, status, "status", , ) \
    X(std::optional<qint64>, sizeBytes, "size_bytes", , ) \
    /* Unix milliseconds */ \
    X(qint64, createdAt, "created_at", = 0, ) \
    /* Unix milliseconds */ \
    X(qint64, lastSyncedAt, "last_synced_at", = 0, ) \
    X(std::optional<QString>, ownerUserId, "owner_user_id", , ) \
    X(bool, locallyDeleted, "locally_deleted", = false, .defaultsTo(QStringLiteral("0")))

struct SupportTicketCacheRow {
    TALLYRA_SUPPORT_TICKET_CACHE_COLUMNS(TALLYRA_ROW_FIELD)
    bool operator==(const SupportTicketCacheRow&) const = default;
};

struct SupportTicketsCacheCompanion {
    TALLYRA_SUPPORT_TICKET_CACHE_COLUMNS(TALLYRA_VALUE_SLOT)
    db::Value<qint64> rowid;
    static SupportTicketsCacheCompanion insert(QString id, QString subject, QString category, QString status,
                                               qint64 createdAt, qint64 lastSyncedAt);
};

class SupportTicketsCacheTable final : public db::Table<SupportTicketCacheRow, SupportTicketsCacheCompanion> {
public:
    // The subject bound, checked before every typed write (the SQL column is unbounded).
    static constexpr int kSubjectMaxLength = 200;
    SupportTicketsCacheTable();
};
const SupportTicketsCacheTable& supportTicketsCacheTable();

// terms_acceptance: the single row (id 1) of the accepted terms version.
#define TALLYRA_TERMS_ACCEPTANCE_COLUMNS(X) \
    X(qint64, id, "id", = 1, .singleRowId()) \
    X(QString, acceptedVersion, "accepted_version", , ) \
    /* Unix milliseconds */ \
    X(qint64, acceptedAt, "accepted_at", = 0, ) \
    X(QDateTime, createdAt, "created_at", , .defaultsToNow()) \
    X(QDateTime, updatedAt, "updated_at", , .defaultsToNow())

struct TermsAcceptanceRow {
    TALLYRA_TERMS_ACCEPTANCE_COLUMNS(TALLYRA_ROW_FIELD)
    bool operator==(const TermsAcceptanceRow&) const = default;
};

struct TermsAcceptanceTableCompanion {
    TALLYRA_TERMS_ACCEPTANCE_COLUMNS(TALLYRA_VALUE_SLOT)
    static TermsAcceptanceTableCompanion insert(QString acceptedVersion, qint64 acceptedAt);
};

class TermsAcceptanceTableTable final : public db::Table<TermsAcceptanceRow, TermsAcceptanceTableCompanion> {
public:
    TermsAcceptanceTableTable();
};
const TermsAcceptanceTableTable& termsAcceptanceTable();

// pending_email_change: the single row (id 1) of an e-mail change waiting for its code.
#define TALLYRA_PENDING_EMAIL_CHANGE_COLUMNS(X) \
    X(qint64, id, "id", = 1, .singleRowId()) \
    X(QString, newEmail, "new_email", , ) \
    /* Unix milliseconds */ \
    X(qint64, tokenExpiresAt, "token_expires_at", = 0, ) \
    X(QDateTime, createdAt, "created_at", , .defaultsToNow())

struct PendingEmailChangeRow {
    TALLYRA_PENDING_EMAIL_CHANGE_COLUMNS(TALLYRA_ROW_FIELD)
    bool operator==(const PendingEmailChangeRow&) const = default;
};

struct PendingEmailChangeTableCompanion {
    TALLYRA_PENDING_EMAIL_CHANGE_COLUMNS(TALLYRA_VALUE_SLOT)
    static PendingEmailChangeTableCompanion insert(QString newEmail, qint64 tokenExpiresAt);
};

class PendingEmailChangeTableTable final
    : public db::Table<PendingEmailChangeRow, PendingEmailChangeTableCompanion> {
public:
    PendingEmailChangeTableTable();
};
const PendingEmailChangeTableTable& pendingEmailChangeTable();

// Every table of the account, terms and support.
const db::TableList& supportTables();

} // namespace tallyra
