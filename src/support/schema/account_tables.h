#pragma once

#include "db/table/table.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace tallyra {

// support_tickets_cache: the local copy of the user's support tickets (TEXT key, so a rowid slot).
struct SupportTicketCacheRow {
    QString id;
    QString subject;
    QString category;
    QString status;
    std::optional<qint64> sizeBytes;
    qint64 createdAt = 0;    // Unix milliseconds
    qint64 lastSyncedAt = 0; // Unix milliseconds
    std::optional<QString> ownerUserId;
    bool locallyDeleted = false;
    bool operator==(const SupportTicketCacheRow&) const = default;
};

struct SupportTicketsCacheCompanion {
    db::Value<QString> id;
    db::Value<QString> subject;
    db::Value<QString> category;
    db::Value<QString> status;
    db::Value<std::optional<qint64>> sizeBytes;
    db::Value<qint64> createdAt;
    db::Value<qint64> lastSyncedAt;
    db::Value<std::optional<QString>> ownerUserId;
    db::Value<bool> locallyDeleted;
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
struct TermsAcceptanceRow {
    qint64 id = 1;
    QString acceptedVersion;
    qint64 acceptedAt = 0; // Unix milliseconds
    QDateTime createdAt;
    QDateTime updatedAt;
    bool operator==(const TermsAcceptanceRow&) const = default;
};

struct TermsAcceptanceTableCompanion {
    db::Value<qint64> id;
    db::Value<QString> acceptedVersion;
    db::Value<qint64> acceptedAt;
    db::Value<QDateTime> createdAt;
    db::Value<QDateTime> updatedAt;
    static TermsAcceptanceTableCompanion insert(QString acceptedVersion, qint64 acceptedAt);
};

class TermsAcceptanceTableTable final : public db::Table<TermsAcceptanceRow, TermsAcceptanceTableCompanion> {
public:
    TermsAcceptanceTableTable();
};
const TermsAcceptanceTableTable& termsAcceptanceTable();

// pending_email_change: the single row (id 1) of an e-mail change waiting for its code.
struct PendingEmailChangeRow {
    qint64 id = 1;
    QString newEmail;
    qint64 tokenExpiresAt = 0; // Unix milliseconds
    QDateTime createdAt;
    bool operator==(const PendingEmailChangeRow&) const = default;
};

struct PendingEmailChangeTableCompanion {
    db::Value<qint64> id;
    db::Value<QString> newEmail;
    db::Value<qint64> tokenExpiresAt;
    db::Value<QDateTime> createdAt;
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
