#include "arca/schema/arca_tables.h"

namespace tallyra {

namespace {
QString notNull()
{
    return QStringLiteral("NOT NULL");
}
} // namespace

ArcaCredentialsTableCompanion ArcaCredentialsTableCompanion::insert(QString certFingerprint, QString cuit,
                                                                    QString validUntil, QString certFilePath)
{
    ArcaCredentialsTableCompanion values;
    values.certFingerprint = std::move(certFingerprint);
    values.cuit = std::move(cuit);
    values.validUntil = std::move(validUntil);
    values.certFilePath = std::move(certFilePath);
    return values;
}

ArcaCredentialsTableTable::ArcaCredentialsTableTable()
    : Table(QStringLiteral("arca_credentials"), QStringLiteral("ArcaCredentialsRow"),
            QStringLiteral("ArcaCredentialsTableCompanion"), {
          column<&ArcaCredentialsRow::id, &ArcaCredentialsTableCompanion::id>(QStringLiteral("id"))
              .primaryKeyAutoIncrement(),
          column<&ArcaCredentialsRow::certFingerprint, &ArcaCredentialsTableCompanion::certFingerprint>(
              QStringLiteral("cert_fingerprint"))
              .custom(QStringLiteral("NOT NULL UNIQUE")),
          column<&ArcaCredentialsRow::cuit, &ArcaCredentialsTableCompanion::cuit>(QStringLiteral("cuit"))
              .custom(notNull()),
          column<&ArcaCredentialsRow::validUntil, &ArcaCredentialsTableCompanion::validUntil>(
              QStringLiteral("valid_until"))
              .custom(notNull()),
          column<&ArcaCredentialsRow::certFilePath, &ArcaCredentialsTableCompanion::certFilePath>(
              QStringLiteral("cert_file_path"))
              .custom(notNull()),
          column<&ArcaCredentialsRow::keyPassphraseVaultId, &ArcaCredentialsTableCompanion::keyPassphraseVaultId>(
              QStringLiteral("key_passphrase_vault_id")),
          column<&ArcaCredentialsRow::keyVaultId, &ArcaCredentialsTableCompanion::keyVaultId>(
              QStringLiteral("key_vault_id")),
          column<&ArcaCredentialsRow::lastWsaaLoginAt, &ArcaCredentialsTableCompanion::lastWsaaLoginAt>(
              QStringLiteral("last_wsaa_login_at")),
          column<&ArcaCredentialsRow::status, &ArcaCredentialsTableCompanion::status>(QStringLiteral("status"))
              .custom(QStringLiteral("NOT NULL DEFAULT 'active' CHECK (status IN ('active','expired','revoked'))")),
          column<&ArcaCredentialsRow::ownerUserId, &ArcaCredentialsTableCompanion::ownerUserId>(
              QStringLiteral("owner_user_id")),
      })
{
    wording = db::Wording::english;
}

const ArcaCredentialsTableTable& arcaCredentialsTable()
{
    static const ArcaCredentialsTableTable table;
    return table;
}

WsaaTokensTableTable::WsaaTokensTableTable()
    : Table(QStringLiteral("wsaa_tokens"), QStringLiteral("WsaaTokenRow"), QString(), {
          column<&WsaaTokenRow::id>(QStringLiteral("id")).primaryKeyAutoIncrement(),
          column<&WsaaTokenRow::serviceId>(QStringLiteral("service_id")).custom(notNull()),
          column<&WsaaTokenRow::cuitRepresentada>(QStringLiteral("cuit_representada")).custom(notNull()),
          column<&WsaaTokenRow::tokenNonce>(QStringLiteral("token_nonce")).custom(notNull()),
          column<&WsaaTokenRow::tokenCt>(QStringLiteral("token_ct")).custom(notNull()),
          column<&WsaaTokenRow::signNonce>(QStringLiteral("sign_nonce")).custom(notNull()),
          column<&WsaaTokenRow::signCt>(QStringLiteral("sign_ct")).custom(notNull()),
          column<&WsaaTokenRow::expiresAt>(QStringLiteral("expires_at")).custom(notNull()),
          column<&WsaaTokenRow::environment>(QStringLiteral("environment"))
              .custom(QStringLiteral("NOT NULL CHECK (environment IN ('homo','prod'))")),
          column<&WsaaTokenRow::ownerUserId>(QStringLiteral("owner_user_id")),
      })
{
    wording = db::Wording::english;
}

const WsaaTokensTableTable& wsaaTokensTable()
{
    static const WsaaTokensTableTable table;
    return table;
}

ClientArcaDelegationTableTable::ClientArcaDelegationTableTable()
    : Table(QStringLiteral("client_arca_delegation"), QStringLiteral("ClientArcaDelegationRow"), QString(), {
          column<&ClientArcaDelegationRow::id>(QStringLiteral("id")).primaryKeyAutoIncrement(),
          column<&ClientArcaDelegationRow::clientId>(QStringLiteral("client_id")).custom(notNull()),
          column<&ClientArcaDelegationRow::service>(QStringLiteral("service")).custom(notNull()),
          column<&ClientArcaDelegationRow::detectedAt>(QStringLiteral("detected_at")),
          column<&ClientArcaDelegationRow::lastVerifiedAt>(QStringLiteral("last_verified_at")),
          column<&ClientArcaDelegationRow::status>(QStringLiteral("status"))
              .custom(QStringLiteral(
                  "NOT NULL DEFAULT 'unknown' CHECK (status IN ('delegated','not_delegated','unknown'))")),
          column<&ClientArcaDelegationRow::ownerUserId>(QStringLiteral("owner_user_id")),
      })
{
    wording = db::Wording::english;
}

const ClientArcaDelegationTableTable& clientArcaDelegationTable()
{
    static const ClientArcaDelegationTableTable table;
    return table;
}

ClientFiscalStatusTableTable::ClientFiscalStatusTableTable()
    : Table(QStringLiteral("client_fiscal_status"), QStringLiteral("ClientFiscalStatusRow"), QString(), {
          column<&ClientFiscalStatusRow::id>(QStringLiteral("id")).primaryKeyAutoIncrement(),
          column<&ClientFiscalStatusRow::clientId>(QStringLiteral("client_id"))
              .custom(QStringLiteral("NOT NULL REFERENCES clients(id) ON DELETE CASCADE")),
          column<&ClientFiscalStatusRow::ccmaDebtCents>(QStringLiteral("ccma_debt_cents")),
          column<&ClientFiscalStatusRow::tributosDebtCents>(QStringLiteral("tributos_debt_cents")),
          column<&ClientFiscalStatusRow::fetchedAt>(QStringLiteral("fetched_at")).custom(notNull()),
          column<&ClientFiscalStatusRow::scrapeOk>(QStringLiteral("scrape_ok"))
              .custom(QStringLiteral("NOT NULL CHECK (scrape_ok IN (0,1))")),
          column<&ClientFiscalStatusRow::environment>(QStringLiteral("environment")).custom(notNull()),
          column<&ClientFiscalStatusRow::ownerUserId>(QStringLiteral("owner_user_id")),
      })
{
    wording = db::Wording::english;
}

const ClientFiscalStatusTableTable& clientFiscalStatusTable()
{
    static const ClientFiscalStatusTableTable table;
    return table;
}

ArcaCsrRequestTableCompanion ArcaCsrRequestTableCompanion::insert(QString cuit, QString organizationName,
                                                                  QString commonName, QString environment,
                                                                  qint64 pendingKeyVaultId, QString createdAt)
{
    ArcaCsrRequestTableCompanion values;
    values.cuit = std::move(cuit);
    values.organizationName = std::move(organizationName);
    values.commonName = std::move(commonName);
    values.environment = std::move(environment);
    values.pendingKeyVaultId = pendingKeyVaultId;
    values.createdAt = std::move(createdAt);
    return values;
}

ArcaCsrRequestTableTable::ArcaCsrRequestTableTable()
    : Table(QStringLiteral("arca_csr_request"), QStringLiteral("ArcaCsrRequestRow"),
            QStringLiteral("ArcaCsrRequestTableCompanion"), {
          column<&ArcaCsrRequestRow::id, &ArcaCsrRequestTableCompanion::id>(QStringLiteral("id"))
              .primaryKeyAutoIncrement(),
          column<&ArcaCsrRequestRow::cuit, &ArcaCsrRequestTableCompanion::cuit>(QStringLiteral("cuit"))
              .custom(notNull()),
          column<&ArcaCsrRequestRow::organizationName, &ArcaCsrRequestTableCompanion::organizationName>(
              QStringLiteral("organization_name"))
              .custom(notNull()),
          column<&ArcaCsrRequestRow::commonName, &ArcaCsrRequestTableCompanion::commonName>(
              QStringLiteral("common_name"))
              .custom(notNull()),
          column<&ArcaCsrRequestRow::environment, &ArcaCsrRequestTableCompanion::environment>(
              QStringLiteral("environment"))
              .custom(QStringLiteral("NOT NULL CHECK (environment IN ('homo','prod'))")),
          column<&ArcaCsrRequestRow::pendingKeyVaultId, &ArcaCsrRequestTableCompanion::pendingKeyVaultId>(
              QStringLiteral("pending_key_vault_id"))
              .custom(notNull()),
          column<&ArcaCsrRequestRow::createdAt, &ArcaCsrRequestTableCompanion::createdAt>(
              QStringLiteral("created_at"))
              .custom(notNull()),
          column<&ArcaCsrRequestRow::ownerUserId, &ArcaCsrRequestTableCompanion::ownerUserId>(
              QStringLiteral("owner_user_id")),
      })
{
    wording = db::Wording::english;
}

const ArcaCsrRequestTableTable& arcaCsrRequestTable()
{
    static const ArcaCsrRequestTableTable table;
    return table;
}

const db::TableList& arcaTables()
{
    static const db::TableList tables = {&arcaCredentialsTable(), &wsaaTokensTable(), &clientArcaDelegationTable(), &clientFiscalStatusTable(), &arcaCsrRequestTable()};
    return tables;
}

} // namespace tallyra
