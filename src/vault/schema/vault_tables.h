#pragma once

#include "db/table/table.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace tallyra {

// The one row that describes the vault: key-derivation parameters and the verifier.
struct MasterKeyMetaRow {
    qint64 id = 0;
    QByteArray kdfSalt;
    qint64 kdfMemory = 65536;
    qint64 kdfIterations = 3;
    qint64 kdfParallelism = 4;
    QByteArray verifierNonce;
    QByteArray verifierCiphertext;
    QString createdAt;     // ISO-8601 UTC text
    QString lastChangedAt; // ISO-8601 UTC text
    std::optional<QString> ownerUserId;
    qint64 encodingVersion = 1;
    bool operator==(const MasterKeyMetaRow&) const = default;
};

struct MasterKeyMetaTableCompanion {
    db::Value<qint64> id;
    db::Value<QByteArray> kdfSalt;
    db::Value<qint64> kdfMemory;
    db::Value<qint64> kdfIterations;
    db::Value<qint64> kdfParallelism;
    db::Value<QByteArray> verifierNonce;
    db::Value<QByteArray> verifierCiphertext;
    db::Value<QString> createdAt;
    db::Value<QString> lastChangedAt;
    db::Value<std::optional<QString>> ownerUserId;
    db::Value<qint64> encodingVersion;

    static MasterKeyMetaTableCompanion insert(QByteArray kdfSalt, QByteArray verifierNonce,
                                              QByteArray verifierCiphertext, QString createdAt,
                                              QString lastChangedAt);
};

class MasterKeyMetaTableTable final : public db::Table<MasterKeyMetaRow, MasterKeyMetaTableCompanion> {
public:
    MasterKeyMetaTableTable();
};

const MasterKeyMetaTableTable& masterKeyMetaTable();

// Every table of the credential vault.
const db::TableList& vaultTables();

} // namespace tallyra
