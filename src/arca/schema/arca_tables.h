/*
 * Defines the columns of five agency tables once, as macro lists, and derives the C++ types and
 * the SQL description from them. A list entry gives the C++ type, the member name, the SQL column
 * name, an optional initialiser and the constraint call. The row struct, the companion where there
 * is one, and the table constructor expand the same list, so a column added there reaches them
 * together. The insert functions are written by hand: a new NOT NULL column without an SQL default
 * needs a parameter there too.
 */
#pragma once

#include "db/table/table.h"
#include "db/table/table_columns.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace tallyra {

// Instants here are ISO-8601 UTC texts, CUITs their 11 digits, environments "homo" or "prod".

// arca_credentials: one row per stored agency certificate; the newest row without owner is current.
#define TALLYRA_ARCA_CREDENTIALS_COLUMNS(X) \
    X(qint64, id, "id", = 0, .primaryKeyAutoIncrement()) \
    X(QString, certFingerprint, "cert_fingerprint", , .custom(QStringLiteral("NOT NULL UNIQUE"))) \
    X(QString, cuit, "cuit", , .custom(notNull())) \
    X(QString, validUntil, "valid_until", , .custom(notNull())) \
    X(QString, certFilePath, "cert_file_path", , .custom(notNull())) \
    /* client_credentials id */ \
    X(std::optional<qint64>, keyPassphraseVaultId, "key_passphrase_vault_id", , ) \
    /* client_credentials id */ \
    X(std::optional<qint64>, keyVaultId, "key_vault_id", , ) \
    X(std::optional<QString>, lastWsaaLoginAt, "last_wsaa_login_at", , ) \
    X(QString, status, "status", = QStringLiteral("active"), \
      .custom(QStringLiteral("NOT NULL DEFAULT 'active' CHECK (status IN ('active','expired','revoked'))"))) \
    X(std::optional<QString>, ownerUserId, "owner_user_id", , )

// One stored certificate as read back. The defaulted comparison covers the whole column list, id
// included, so two rows with equal contents but different ids are unequal.
struct ArcaCredentialsRow {
    // The initialiser for status repeats the SQL default 'active'; change both together, along
    // with the CHECK list, or new rows will differ by the way they were made.
    TALLYRA_ARCA_CREDENTIALS_COLUMNS(TALLYRA_ROW_FIELD)
    bool operator==(const ArcaCredentialsRow&) const = default;
};

// Values for writing a certificate, with a slot per column. The fingerprint is UNIQUE, so
// inserting the same certificate twice fails in the database. insert() does not take an owner;
// ownerUserId has to be set on the result.
struct ArcaCredentialsTableCompanion {
    TALLYRA_ARCA_CREDENTIALS_COLUMNS(TALLYRA_VALUE_SLOT)
    static ArcaCredentialsTableCompanion insert(QString certFingerprint, QString cuit, QString validUntil,
                                                QString certFilePath);
};

// Ties the row type used for reading to the companion used for writing; the constructor supplies
// the names and columns.
class ArcaCredentialsTableTable final : public db::Table<ArcaCredentialsRow, ArcaCredentialsTableCompanion> {
public:
    ArcaCredentialsTableTable();
};
const ArcaCredentialsTableTable& arcaCredentialsTable();

// wsaa_tokens: cached authentication tickets, token and sign encrypted (nonce + ciphertext with tag).
#define TALLYRA_WSAA_TOKEN_COLUMNS(X) \
    X(qint64, id, "id", = 0, .primaryKeyAutoIncrement()) \
    X(QString, serviceId, "service_id", , .custom(notNull())) \
    X(QString, cuitRepresentada, "cuit_representada", , .custom(notNull())) \
    X(QByteArray, tokenNonce, "token_nonce", , .custom(notNull())) \
    X(QByteArray, tokenCt, "token_ct", , .custom(notNull())) \
    X(QByteArray, signNonce, "sign_nonce", , .custom(notNull())) \
    X(QByteArray, signCt, "sign_ct", , .custom(notNull())) \
    X(QString, expiresAt, "expires_at", , .custom(notNull())) \
    X(QString, environment, "environment", , \
      .custom(QStringLiteral("NOT NULL CHECK (environment IN ('homo','prod'))"))) \
    X(std::optional<QString>, ownerUserId, "owner_user_id", , )

// Token and sign are encrypted separately, so each ciphertext has its own nonce and must be kept
// with it. All four byte columns are NOT NULL, so a ticket cannot be stored in part. A
// default-built row is not storable either, as its environment is neither 'homo' nor 'prod'.
struct WsaaTokenRow {
    TALLYRA_WSAA_TOKEN_COLUMNS(TALLYRA_ROW_FIELD)
    bool operator==(const WsaaTokenRow&) const = default;
};

// NoCompanion means there is no type for partial values and no insert() helper for this table.
class WsaaTokensTableTable final : public db::Table<WsaaTokenRow, db::NoCompanion> {
public:
    WsaaTokensTableTable();
};
const WsaaTokensTableTable& wsaaTokensTable();

// client_arca_delegation: per client and agency web service, whether it was delegated to the studio.
#define TALLYRA_CLIENT_ARCA_DELEGATION_COLUMNS(X) \
    X(qint64, id, "id", = 0, .primaryKeyAutoIncrement()) \
    X(qint64, clientId, "client_id", = 0, .custom(notNull())) \
    X(QString, service, "service", , .custom(notNull())) \
    X(std::optional<QString>, detectedAt, "detected_at", , ) \
    X(std::optional<QString>, lastVerifiedAt, "last_verified_at", , ) \
    X(QString, status, "status", = QStringLiteral("unknown"), \
      .custom(QStringLiteral("NOT NULL DEFAULT 'unknown' CHECK (status IN ('delegated','not_delegated','unknown'))"))) \
    X(std::optional<QString>, ownerUserId, "owner_user_id", , )

// A new row starts as 'unknown' in C++ and in SQL alike, with both times empty until something
// sets them. client_id carries no foreign key here, unlike in client_fiscal_status, so this
// constraint removes no rows when a client is deleted.
struct ClientArcaDelegationRow {
    TALLYRA_CLIENT_ARCA_DELEGATION_COLUMNS(TALLYRA_ROW_FIELD)
    bool operator==(const ClientArcaDelegationRow&) const = default;
};

class ClientArcaDelegationTableTable final : public db::Table<ClientArcaDelegationRow, db::NoCompanion> {
public:
    ClientArcaDelegationTableTable();
};
const ClientArcaDelegationTableTable& clientArcaDelegationTable();

// client_fiscal_status: each client's last debt snapshot from the agency portal.
#define TALLYRA_CLIENT_FISCAL_STATUS_COLUMNS(X) \
    X(qint64, id, "id", = 0, .primaryKeyAutoIncrement()) \
    X(qint64, clientId, "client_id", = 0, \
      .custom(QStringLiteral("NOT NULL REFERENCES clients(id) ON DELETE CASCADE"))) \
    X(std::optional<qint64>, ccmaDebtCents, "ccma_debt_cents", , ) \
    X(std::optional<qint64>, tributosDebtCents, "tributos_debt_cents", , ) \
    X(QString, fetchedAt, "fetched_at", , .custom(notNull())) \
    /* 0 or 1, an integer column rather than a boolean one */ \
    X(qint64, scrapeOk, "scrape_ok", = 0, .custom(QStringLiteral("NOT NULL CHECK (scrape_ok IN (0,1))"))) \
    X(QString, environment, "environment", , .custom(notNull())) \
    X(std::optional<QString>, ownerUserId, "owner_user_id", , )

// Debts are whole cents, so 1234.56 is held as 123456. An empty debt means no amount is recorded
// and must not be read as 0, which is a recorded debt of nothing. Rows go with their client
// through ON DELETE CASCADE, which SQLite applies only while foreign keys are enabled. The
// environment column is only NOT NULL here, without the CHECK that the token and request tables
// have.
struct ClientFiscalStatusRow {
    TALLYRA_CLIENT_FISCAL_STATUS_COLUMNS(TALLYRA_ROW_FIELD)
    bool operator==(const ClientFiscalStatusRow&) const = default;
};

class ClientFiscalStatusTableTable final : public db::Table<ClientFiscalStatusRow, db::NoCompanion> {
public:
    ClientFiscalStatusTableTable();
};
const ClientFiscalStatusTableTable& clientFiscalStatusTable();

// arca_csr_request: the certificate signing request in progress.
#define TALLYRA_ARCA_CSR_REQUEST_COLUMNS(X) \
    X(qint64, id, "id", = 0, .primaryKeyAutoIncrement()) \
    X(QString, cuit, "cuit", , .custom(notNull())) \
    X(QString, organizationName, "organization_name", , .custom(notNull())) \
    X(QString, commonName, "common_name", , .custom(notNull())) \
    X(QString, environment, "environment", , \
      .custom(QStringLiteral("NOT NULL CHECK (environment IN ('homo','prod'))"))) \
    /* client_credentials id */ \
    X(qint64, pendingKeyVaultId, "pending_key_vault_id", = 0, .custom(notNull())) \
    X(QString, createdAt, "created_at", , .custom(notNull())) \
    X(std::optional<QString>, ownerUserId, "owner_user_id", , )

// pendingKeyVaultId is a plain integer that starts at 0, and 0 satisfies NOT NULL, so the database
// will not notice when it was never filled in.
struct ArcaCsrRequestRow {
    TALLYRA_ARCA_CSR_REQUEST_COLUMNS(TALLYRA_ROW_FIELD)
    bool operator==(const ArcaCsrRequestRow&) const = default;
};

// insert() asks for every NOT NULL column but id, so leaving one out does not compile. Its first
// four parameters are all QString, so swapped arguments do compile: keep to the order cuit,
// organization name, common name, environment.
struct ArcaCsrRequestTableCompanion {
    TALLYRA_ARCA_CSR_REQUEST_COLUMNS(TALLYRA_VALUE_SLOT)
    static ArcaCsrRequestTableCompanion insert(QString cuit, QString organizationName, QString commonName,
                                               QString environment, qint64 pendingKeyVaultId, QString createdAt);
};

class ArcaCsrRequestTableTable final : public db::Table<ArcaCsrRequestRow, ArcaCsrRequestTableCompanion> {
public:
    ArcaCsrRequestTableTable();
};
// Returns the same instance on every call, so its address can serve as the table's identity in a
// table list.
const ArcaCsrRequestTableTable& arcaCsrRequestTable();

// Every table of the tax agency.
const db::TableList& arcaTables();

} // namespace tallyra
