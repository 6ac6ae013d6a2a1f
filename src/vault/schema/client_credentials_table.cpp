/*
 * Defines the credentials table object and the helper that starts a new row's values, both over
 * the column list in the header.
 */
#include "vault/schema/client_credentials_table.h"

namespace tallyra {

namespace {
using Row = ClientCredentialRow;
using Values = ClientCredentialsCompanion;
} // namespace

// Takes four neighbouring QStrings, so the compiler cannot notice swapped arguments. The label,
// the secrets and the owner are left for the caller to fill in.
ClientCredentialsCompanion ClientCredentialsCompanion::insert(QString clientId, QString system, QString createdAt,
                                                              QString updatedAt)
{
    ClientCredentialsCompanion values;
    values.clientId = std::move(clientId);
    values.system = std::move(system);
    values.createdAt = std::move(createdAt);
    values.updatedAt = std::move(updatedAt);
    return values;
}

ClientCredentialsTable::ClientCredentialsTable()
    : Table(QStringLiteral("client_credentials"), QStringLiteral("ClientCredentialRow"),
            QStringLiteral("ClientCredentialsCompanion"), {TALLYRA_CLIENT_CREDENTIAL_COLUMNS(TALLYRA_TABLE_COLUMN)})
{
}

const ClientCredentialsTable& clientCredentialsTable()
{
    // Built at the first call and kept until the program ends, so references and pointers to it
    // stay valid.
    static const ClientCredentialsTable table;
    return table;
}

} // namespace tallyra
