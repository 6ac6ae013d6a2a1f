/*
 * Declares the client credentials table from a single column list, which is expanded once each for
 * the row struct, the companion's slots and the table's columns. Each X entry gives the C++ type,
 * the field name, the SQL name, an optional initializer and the column's constraints. A column
 * added to the list therefore reaches all three expansions together.
 */
#pragma once

#include "db/table/table.h"
#include "db/table/table_columns.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace tallyra {

// An encrypted secret: each secret is a nonce column and a ciphertext column (tag appended).
#define TALLYRA_CLIENT_CREDENTIAL_COLUMNS(X) \
    X(qint64, id, "id", = 0, .primaryKeyAutoIncrement()) \
    /* decimal client id, "0" for the studio's own rows */ \
    X(QString, clientId, "client_id", , .custom(QStringLiteral("NOT NULL"))) \
    X(QString, system, "system", , .custom(QStringLiteral("NOT NULL"))) \
    X(std::optional<QString>, label, "label", , ) \
    X(std::optional<QByteArray>, usernameNonce, "username_nonce", , ) \
    X(std::optional<QByteArray>, usernameCt, "username_ct", , ) \
    X(std::optional<QByteArray>, passwordNonce, "password_nonce", , ) \
    X(std::optional<QByteArray>, passwordCt, "password_ct", , ) \
    X(std::optional<QByteArray>, notesNonce, "notes_nonce", , ) \
    X(std::optional<QByteArray>, notesCt, "notes_ct", , ) \
    /* ISO-8601 UTC text */ \
    X(QString, createdAt, "created_at", , ) \
    /* ISO-8601 UTC text */ \
    X(QString, updatedAt, "updated_at", , ) \
    X(std::optional<QString>, ownerUserId, "owner_user_id", , )

// A row as read. The secrets stay encrypted here, and equality compares the stored bytes.
struct ClientCredentialRow {
    TALLYRA_CLIENT_CREDENTIAL_COLUMNS(TALLYRA_ROW_FIELD)
    bool operator==(const ClientCredentialRow&) const = default;
};

// The values for a write, one slot per column; insert() fills the ones a new row requires.
struct ClientCredentialsCompanion {
    TALLYRA_CLIENT_CREDENTIAL_COLUMNS(TALLYRA_VALUE_SLOT)
    static ClientCredentialsCompanion insert(QString clientId, QString system, QString createdAt, QString updatedAt);
};

class ClientCredentialsTable final : public db::Table<ClientCredentialRow, ClientCredentialsCompanion> {
public:
    ClientCredentialsTable();
};

const ClientCredentialsTable& clientCredentialsTable();

} // namespace tallyra
