#pragma once

#include "db/table/table.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace tallyra {

// Instants here are ISO-8601 UTC texts, CUITs their 11 digits, environments "homo" or "prod".

// arca_credentials: one row per stored agency certificate; the newest row without owner is current.
struct ArcaCredentialsRow {
    qint64 id = 0;
    QString certFingerprint;
    QString cuit;
    QString validUntil;
    QString certFilePath;
    std::optional<qint64> keyPassphraseVaultId; // client_credentials id
    std::optional<qint64> keyVaultId;           // client_credentials id
    std::optional<QString> lastWsaaLoginAt;
    QString status = QStringLiteral("active");
    std::optional<QString> ownerUserId;
    bool operator==(const ArcaCredentialsRow&) const = default;
};

struct ArcaCredentialsTableCompanion {
    db::Value<qint64> id;
    db::Value<QString> certFingerprint;
    db::Value<QString> cuit;
    db::Value<QString> validUntil;
    db::Value<QString> certFilePath;
    db::Value<std::optional<qint64>> keyPassphraseVaultId;
    db::Value<std::optional<qint64>> keyVaultId;
    db::Value<std::optional<QString>> lastWsaaLoginAt;
    db::Value<QString> status;
    db::Value<std::optional<QString>> ownerUserId;
    static ArcaCredentialsTableCompanion insert(QString certFingerprint, QString cuit, QString validUntil,
                                                QString certFilePath);
};

class ArcaCredentialsTableTable final : public db::Table<ArcaCredentialsRow, ArcaCredentialsTableCompanion> {
public:
    ArcaCredentialsTableTable();
};
const ArcaCredentialsTableTable& arcaCredentialsTable();

// wsaa_tokens: cached authentication tickets, token and sign encrypted (nonce + ciphertext with tag).
struct WsaaTokenRow {
    qint64 id = 0;
    QString serviceId;
    QString cuitRepresentada;
    QByteArray tokenNonce;
    QByteArray tokenCt;
    QByteArray signNonce;
    QByteArray signCt;
    QString expiresAt;
    QString environment;
    std::optional<QString> ownerUserId;
    bool operator==(const WsaaTokenRow&) const = default;
};

class WsaaTokensTableTable final : public db::Table<WsaaTokenRow, db::NoCompanion> {
public:
    WsaaTokensTableTable();
};
const WsaaTokensTableTable& wsaaTokensTable();

// client_arca_delegation: per client and agency web service, whether it was delegated to the studio.
struct ClientArcaDelegationRow {
    qint64 id = 0;
    qint64 clientId = 0;
    QString service;
    std::optional<QString> detectedAt;
    std::optional<QString> lastVerifiedAt;
    QString status = QStringLiteral("unknown");
    std::optional<QString> ownerUserId;
    bool operator==(const ClientArcaDelegationRow&) const = default;
};

class ClientArcaDelegationTableTable final : public db::Table<ClientArcaDelegationRow, db::NoCompanion> {
public:
    ClientArcaDelegationTableTable();
};
const ClientArcaDelegationTableTable& clientArcaDelegationTable();

// client_fiscal_status: each client's last debt snapshot from the agency portal.
struct ClientFiscalStatusRow {
    qint64 id = 0;
    qint64 clientId = 0;
    std::optional<qint64> ccmaDebtCents;
    std::optional<qint64> tributosDebtCents;
    QString fetchedAt;
    qint64 scrapeOk = 0; // 0 or 1, an integer column rather than a boolean one
    QString environment;
    std::optional<QString> ownerUserId;
    bool operator==(const ClientFiscalStatusRow&) const = default;
};

class ClientFiscalStatusTableTable final : public db::Table<ClientFiscalStatusRow, db::NoCompanion> {
public:
    ClientFiscalStatusTableTable();
};
const ClientFiscalStatusTableTable& clientFiscalStatusTable();

// arca_csr_request: the certificate signing request in progress.
struct ArcaCsrRequestRow {
    qint64 id = 0;
    QString cuit;
    QString organizationName;
    QString commonName;
    QString environment;
    qint64 pendingKeyVaultId = 0; // client_credentials id
    QString createdAt;
    std::optional<QString> ownerUserId;
    bool operator==(const ArcaCsrRequestRow&) const = default;
};

struct ArcaCsrRequestTableCompanion {
    db::Value<qint64> id;
    db::Value<QString> cuit;
    db::Value<QString> organizationName;
    db::Value<QString> commonName;
    db::Value<QString> environment;
    db::Value<qint64> pendingKeyVaultId;
    db::Value<QString> createdAt;
    db::Value<std::optional<QString>> ownerUserId;
    static ArcaCsrRequestTableCompanion insert(QString cuit, QString organizationName, QString commonName,
                                               QString environment, qint64 pendingKeyVaultId, QString createdAt);
};

class ArcaCsrRequestTableTable final : public db::Table<ArcaCsrRequestRow, ArcaCsrRequestTableCompanion> {
public:
    ArcaCsrRequestTableTable();
};
const ArcaCsrRequestTableTable& arcaCsrRequestTable();

// Every table of the tax agency.
const db::TableList& arcaTables();

} // namespace tallyra
