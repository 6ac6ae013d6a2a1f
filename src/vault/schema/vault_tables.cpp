/*
 * Defines the table of the vault's master key record and gathers the vault's tables into one list.
 */
#include "vault/schema/vault_tables.h"

#include "vault/schema/client_credentials_table.h"

namespace tallyra {

// The derivation costs and the encoding version are not asked for; the column list declares 65536,
// 3, 4 and 1 for them.
MasterKeyMetaTableCompanion MasterKeyMetaTableCompanion::insert(QByteArray kdfSalt, QByteArray verifierNonce,
                                                                QByteArray verifierCiphertext, QString createdAt,
                                                                QString lastChangedAt)
{
    MasterKeyMetaTableCompanion values;
    values.kdfSalt = std::move(kdfSalt);
    values.verifierNonce = std::move(verifierNonce);
    values.verifierCiphertext = std::move(verifierCiphertext);
    values.createdAt = std::move(createdAt);
    values.lastChangedAt = std::move(lastChangedAt);
    return values;
}

MasterKeyMetaTableTable::MasterKeyMetaTableTable()
    : Table(QStringLiteral("master_key_meta"), QStringLiteral("MasterKeyMetaRow"),
            QStringLiteral("MasterKeyMetaTableCompanion"), {TALLYRA_MASTER_KEY_META_COLUMNS(TALLYRA_TABLE_COLUMN)})
{
    // Together with the column's CHECK (id = 1), this key limits the table to one row.
    primaryKey = {QStringLiteral("id")};
}

const MasterKeyMetaTableTable& masterKeyMetaTable()
{
    static const MasterKeyMetaTableTable table;
    return table;
}

const db::TableList& vaultTables()
{
    // Calling the accessors builds each table before its address is taken. A new vault table has
    // to be added here to be part of the list.
    static const db::TableList tables = {&masterKeyMetaTable(), &clientCredentialsTable()};
    return tables;
}

} // namespace tallyra
