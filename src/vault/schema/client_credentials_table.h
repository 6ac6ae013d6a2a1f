#pragma once

#include "db/table/table.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace tallyra {

// An encrypted secret: each secret is a nonce column and a ciphertext column (tag appended).
struct ClientCredentialRow {
    qint64 id = 0;
    QString clientId; // decimal client id, "0" for the studio's own rows
    QString system;
    std::optional<QString> label;
    std::optional<QByteArray> usernameNonce;
    std::optional<QByteArray> usernameCt;
    std::optional<QByteArray> passwordNonce;
    std::optional<QByteArray> passwordCt;
    std::optional<QByteArray> notesNonce;
    std::optional<QByteArray> notesCt;
    QString createdAt; // ISO-8601 UTC text
    QString updatedAt; // ISO-8601 UTC text
    std::optional<QString> ownerUserId;
    bool operator==(const ClientCredentialRow&) const = default;
};

struct ClientCredentialsCompanion {
    db::Value<qint64> id;
    db::Value<QString> clientId;
    db::Value<QString> system;
    db::Value<std::optional<QString>> label;
    db::Value<std::optional<QByteArray>> usernameNonce;
    db::Value<std::optional<QByteArray>> usernameCt;
    db::Value<std::optional<QByteArray>> passwordNonce;
    db::Value<std::optional<QByteArray>> passwordCt;
    db::Value<std::optional<QByteArray>> notesNonce;
    db::Value<std::optional<QByteArray>> notesCt;
    db::Value<QString> createdAt;
    db::Value<QString> updatedAt;
    db::Value<std::optional<QString>> ownerUserId;

    static ClientCredentialsCompanion insert(QString clientId, QString system, QString createdAt, QString updatedAt);
};

class ClientCredentialsTable final : public db::Table<ClientCredentialRow, ClientCredentialsCompanion> {
public:
    ClientCredentialsTable();
};

const ClientCredentialsTable& clientCredentialsTable();

} // namespace tallyra
