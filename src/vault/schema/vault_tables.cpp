#include "vault/schema/vault_tables.h"

#include "vault/schema/client_credentials_table.h"

namespace tallyra {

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
            QStringLiteral("MasterKeyMetaTableCompanion"),
            {
                column<&MasterKeyMetaRow::id, &MasterKeyMetaTableCompanion::id>(QStringLiteral("id"))
                    .singleRowId()
                    .custom(QStringLiteral("NOT NULL CHECK (id = 1)")),
                column<&MasterKeyMetaRow::kdfSalt, &MasterKeyMetaTableCompanion::kdfSalt>(QStringLiteral("kdf_salt"))
                    .custom(QStringLiteral("NOT NULL")),
                column<&MasterKeyMetaRow::kdfMemory, &MasterKeyMetaTableCompanion::kdfMemory>(
                    QStringLiteral("kdf_memory"))
                    .defaultsTo(QStringLiteral("65536")),
                column<&MasterKeyMetaRow::kdfIterations, &MasterKeyMetaTableCompanion::kdfIterations>(
                    QStringLiteral("kdf_iterations"))
                    .defaultsTo(QStringLiteral("3")),
                column<&MasterKeyMetaRow::kdfParallelism, &MasterKeyMetaTableCompanion::kdfParallelism>(
                    QStringLiteral("kdf_parallelism"))
                    .defaultsTo(QStringLiteral("4")),
                column<&MasterKeyMetaRow::verifierNonce, &MasterKeyMetaTableCompanion::verifierNonce>(
                    QStringLiteral("verifier_nonce"))
                    .custom(QStringLiteral("NOT NULL")),
                column<&MasterKeyMetaRow::verifierCiphertext, &MasterKeyMetaTableCompanion::verifierCiphertext>(
                    QStringLiteral("verifier_ciphertext"))
                    .custom(QStringLiteral("NOT NULL")),
                column<&MasterKeyMetaRow::createdAt, &MasterKeyMetaTableCompanion::createdAt>(
                    QStringLiteral("created_at")),
                column<&MasterKeyMetaRow::lastChangedAt, &MasterKeyMetaTableCompanion::lastChangedAt>(
                    QStringLiteral("last_changed_at")),
                column<&MasterKeyMetaRow::ownerUserId, &MasterKeyMetaTableCompanion::ownerUserId>(
                    QStringLiteral("owner_user_id")),
                column<&MasterKeyMetaRow::encodingVersion, &MasterKeyMetaTableCompanion::encodingVersion>(
                    QStringLiteral("encoding_version"))
                    .defaultsTo(QStringLiteral("1")),
            })
{
    primaryKey = {QStringLiteral("id")};
}

const MasterKeyMetaTableTable& masterKeyMetaTable()
{
    static const MasterKeyMetaTableTable table;
    return table;
}

const db::TableList& vaultTables()
{
    static const db::TableList tables = {&masterKeyMetaTable(), &clientCredentialsTable()};
    return tables;
}

} // namespace tallyra
