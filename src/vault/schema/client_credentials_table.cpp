#include "vault/schema/client_credentials_table.h"

namespace tallyra {

namespace {
using Row = ClientCredentialRow;
using Values = ClientCredentialsCompanion;
} // namespace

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
            QStringLiteral("ClientCredentialsCompanion"),
            {
                column<&Row::id, &Values::id>(QStringLiteral("id")).primaryKeyAutoIncrement(),
                column<&Row::clientId, &Values::clientId>(QStringLiteral("client_id")).custom(QStringLiteral("NOT NULL")),
                column<&Row::system, &Values::system>(QStringLiteral("system")).custom(QStringLiteral("NOT NULL")),
                column<&Row::label, &Values::label>(QStringLiteral("label")),
                column<&Row::usernameNonce, &Values::usernameNonce>(QStringLiteral("username_nonce")),
                column<&Row::usernameCt, &Values::usernameCt>(QStringLiteral("username_ct")),
                column<&Row::passwordNonce, &Values::passwordNonce>(QStringLiteral("password_nonce")),
                column<&Row::passwordCt, &Values::passwordCt>(QStringLiteral("password_ct")),
                column<&Row::notesNonce, &Values::notesNonce>(QStringLiteral("notes_nonce")),
                column<&Row::notesCt, &Values::notesCt>(QStringLiteral("notes_ct")),
                column<&Row::createdAt, &Values::createdAt>(QStringLiteral("created_at")),
                column<&Row::updatedAt, &Values::updatedAt>(QStringLiteral("updated_at")),
                column<&Row::ownerUserId, &Values::ownerUserId>(QStringLiteral("owner_user_id")),
            })
{
}

const ClientCredentialsTable& clientCredentialsTable()
{
    static const ClientCredentialsTable table;
    return table;
}

} // namespace tallyra
