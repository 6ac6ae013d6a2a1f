#pragma once

#include "db/table/table.h"

#include <QString>

#include <optional>

namespace tallyra {

// The reconciliation tables exist in every file and stay empty; nothing writes them through
// the typed layer, so they have no value set. Amounts are signed cents; instants are texts.

struct BankStatementRow {
    qint64 id = 0;
    QString source;
    std::optional<QString> bankProfile;
    std::optional<QString> bankAccountId;
    qint64 clientId = 0;
    std::optional<QString> originalFilename;
    QString contentHash;
    QString importedAt;
    std::optional<QString> importedByUserId;
    QString periodFrom;
    QString periodTo;
    qint64 totalLines = 0;
    qint64 totalAmountCents = 0;
    QString currencyCode = QStringLiteral("ARS");
    std::optional<QString> ownerUserId;
    bool operator==(const BankStatementRow&) const = default;
};

class BankStatementsTable final : public db::Table<BankStatementRow, db::NoCompanion> {
public:
    BankStatementsTable();
};
const BankStatementsTable& bankStatementsTable();

struct BankStatementLineRow {
    qint64 id = 0;
    qint64 statementId = 0;
    QString occurredAt;
    qint64 amountCents = 0;
    QString description;
    std::optional<QString> reference;
    std::optional<QString> counterparty;
    std::optional<QString> externalId;
    QString matchStatus = QStringLiteral("unmatched");
    std::optional<QString> nonOperationalCategory;
    std::optional<QString> resolutionNotes;
    std::optional<QString> ownerUserId;
    bool operator==(const BankStatementLineRow&) const = default;
};

class BankStatementLinesTable final : public db::Table<BankStatementLineRow, db::NoCompanion> {
public:
    BankStatementLinesTable();
};
const BankStatementLinesTable& bankStatementLinesTable();

struct ReconciliationMatchRow {
    qint64 id = 0;
    qint64 bankStatementLineId = 0;
    qint64 ledgerEntryId = 0; // a ledger_entry id, without a declared reference
    qint64 matchedAmountCents = 0;
    QString matchConfidence = QStringLiteral("exact");
    QString matchedBy = QStringLiteral("auto");
    QString matchedAt;
    std::optional<QString> matchedByUserId;
    std::optional<QString> notes;
    bool operator==(const ReconciliationMatchRow&) const = default;
};

class ReconciliationMatchesTable final : public db::Table<ReconciliationMatchRow, db::NoCompanion> {
public:
    ReconciliationMatchesTable();
};
const ReconciliationMatchesTable& reconciliationMatchesTable();

// Every table of the bank reconciliation.
const db::TableList& bankReconciliationTables();

} // namespace tallyra
