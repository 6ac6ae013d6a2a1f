/*
 * Builds the runtime descriptions of the five agency tables from the column lists in the header,
 * and fills the insert values for the two tables that have a companion. A table constructor
 * expands its column list into the base Table along with the SQL and type names, then selects
 * English wording. Callers reach the tables through accessor functions, and arcaTables() collects
 * the addresses those accessors give.
 */
#include "arca/schema/arca_tables.h"

namespace tallyra {

namespace {
// The column lists name this function inside their constraint argument, so it must be declared
// before the constructors below expand them.
QString notNull()
{
    return QStringLiteral("NOT NULL");
}
} // namespace

// Takes the four NOT NULL columns that have no SQL default. The id, status and nullable columns
// stay as the companion's construction leaves them, so a caller sets them on the result if needed.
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

// A table with a companion expands its list with TALLYRA_TABLE_COLUMN and passes the companion's
// type name; the tables without one use TALLYRA_ROW_COLUMN.
ArcaCredentialsTableTable::ArcaCredentialsTableTable()
    : Table(QStringLiteral("arca_credentials"), QStringLiteral("ArcaCredentialsRow"),
            QStringLiteral("ArcaCredentialsTableCompanion"), {TALLYRA_ARCA_CREDENTIALS_COLUMNS(TALLYRA_TABLE_COLUMN)})
{
    wording = db::Wording::english;
}

const ArcaCredentialsTableTable& arcaCredentialsTable()
{
    // Constructed at the first call, so the reference stays valid until static destruction at
    // program exit.
    static const ArcaCredentialsTableTable table;
    return table;
}

WsaaTokensTableTable::WsaaTokensTableTable()
    : Table(QStringLiteral("wsaa_tokens"), QStringLiteral("WsaaTokenRow"), QString(),
            {TALLYRA_WSAA_TOKEN_COLUMNS(TALLYRA_ROW_COLUMN)})
{
    wording = db::Wording::english;
}

const WsaaTokensTableTable& wsaaTokensTable()
{
    static const WsaaTokensTableTable table;
    return table;
}

ClientArcaDelegationTableTable::ClientArcaDelegationTableTable()
    : Table(QStringLiteral("client_arca_delegation"), QStringLiteral("ClientArcaDelegationRow"), QString(),
            {TALLYRA_CLIENT_ARCA_DELEGATION_COLUMNS(TALLYRA_ROW_COLUMN)})
{
    wording = db::Wording::english;
}

const ClientArcaDelegationTableTable& clientArcaDelegationTable()
{
    static const ClientArcaDelegationTableTable table;
    return table;
}

ClientFiscalStatusTableTable::ClientFiscalStatusTableTable()
    : Table(QStringLiteral("client_fiscal_status"), QStringLiteral("ClientFiscalStatusRow"), QString(),
            {TALLYRA_CLIENT_FISCAL_STATUS_COLUMNS(TALLYRA_ROW_COLUMN)})
{
    wording = db::Wording::english;
}

const ClientFiscalStatusTableTable& clientFiscalStatusTable()
{
    static const ClientFiscalStatusTableTable table;
    return table;
}

// All six arguments are NOT NULL columns without an SQL default; only id and ownerUserId are left
// for the caller or the database.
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
            QStringLiteral("ArcaCsrRequestTableCompanion"), {TALLYRA_ARCA_CSR_REQUEST_COLUMNS(TALLYRA_TABLE_COLUMN)})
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
    // Building the list calls the accessors, so the first use constructs whichever tables do not
    // exist yet. The clients table that client_fiscal_status refers to is not in this list.
    static const db::TableList tables = {&arcaCredentialsTable(), &wsaaTokensTable(), &clientArcaDelegationTable(), &clientFiscalStatusTable(), &arcaCsrRequestTable()};
    return tables;
}

} // namespace tallyra
