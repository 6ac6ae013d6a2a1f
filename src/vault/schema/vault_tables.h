/*
 * Declares the master key record's table and the list of the vault's tables. One column list
 * produces the row struct, the companion's slots and the table's columns, so the three cannot
 * drift apart. The derivation costs and the encoding version state their default twice, as a C++
 * initializer and as SQL text, and the two have to be changed together.
 */
#pragma once

#include "db/table/table.h"
#include "db/table/table_columns.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace tallyra {

// The one row that describes the vault: key-derivation parameters and the verifier.
#define TALLYRA_MASTER_KEY_META_COLUMNS(X) \
    X(qint64, id, "id", = 0, .singleRowId() .custom(QStringLiteral("NOT NULL CHECK (id = 1)"))) \
    X(QByteArray, kdfSalt, "kdf_salt", , .custom(QStringLiteral("NOT NULL"))) \
    X(qint64, kdfMemory, "kdf_memory", = 65536, .defaultsTo(QStringLiteral("65536"))) \
    X(qint64, kdfIterations, "kdf_iterations", = 3, .defaultsTo(QStringLiteral("3"))) \
    X(qint64, kdfParallelism, "kdf_parallelism", = 4, .defaultsTo(QStringLiteral("4"))) \
    X(QByteArray, verifierNonce, "verifier_nonce", , .custom(QStringLiteral("NOT NULL"))) \
    X(QByteArray, verifierCiphertext, "verifier_ciphertext", , .custom(QStringLiteral("NOT NULL"))) \
    /* ISO-8601 UTC text */ \
    X(QString, createdAt, "created_at", , ) \
    /* ISO-8601 UTC text */ \
    X(QString, lastChangedAt, "last_changed_at", , ) \
    X(std::optional<QString>, ownerUserId, "owner_user_id", , ) \
    X(qint64, encodingVersion, "encoding_version", = 1, .defaultsTo(QStringLiteral("1")))

// A default-built row has id 0, which the table's CHECK (id = 1) does not accept, so it does not
// stand for a stored record.
struct MasterKeyMetaRow {
    TALLYRA_MASTER_KEY_META_COLUMNS(TALLYRA_ROW_FIELD)
    bool operator==(const MasterKeyMetaRow&) const = default;
};

// The values for a write; insert() asks for the salt, the verifier pair and the two times.
struct MasterKeyMetaTableCompanion {
    TALLYRA_MASTER_KEY_META_COLUMNS(TALLYRA_VALUE_SLOT)
    static MasterKeyMetaTableCompanion insert(QByteArray kdfSalt, QByteArray verifierNonce,
                                              QByteArray verifierCiphertext, QString createdAt,
                                              QString lastChangedAt);
};

class MasterKeyMetaTableTable final : public db::Table<MasterKeyMetaRow, MasterKeyMetaTableCompanion> {
public:
    MasterKeyMetaTableTable();
};

// The same object at every call, also referenced by vaultTables().
const MasterKeyMetaTableTable& masterKeyMetaTable();

// Every table of the credential vault.
const db::TableList& vaultTables();

} // namespace tallyra
