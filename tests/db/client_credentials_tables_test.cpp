/*
 * Checks the client credentials table, whose user name, password and notes are each stored as a
 * pair of byte columns. The tests compare the declared columns, show which missing fields the
 * typed layer refuses before any SQL, and follow NULL, empty and binary bytes from a companion
 * through SQLite and back into a row. Each test opens a table file of its own, so ids and counts
 * start afresh. The bytes used are fixed patterns; nothing is encrypted or decrypted here.
 */
#include "single_table_file.h"
#include "vault/schema/client_credentials_table.h"

using namespace tallyra;
using namespace tallyra::test::table_file;
using tallyra::test::runTask;

namespace {

// Shared by the companions and the expected rows, so both sides compare the same text.
const QString kCreated = QStringLiteral("2026-03-01T10:00:00.000Z");

} // namespace

// client_id is TEXT in this table, so client numbers are passed as strings such as '7'. The byte
// columns are nullable, while the client, the system and both times are not.
TEST(ClientCredentialsTables, DeclaresItsThirteenColumnsWithAnAutoincrementId)
{
    TableFile file(clientCredentialsTable());
    file.expectColumns(QStringLiteral("client_credentials"),
                       {
                           {"id", "INTEGER", true, std::nullopt, true},
                           {"client_id", "TEXT", true, std::nullopt, false},
                           {"system", "TEXT", true, std::nullopt, false},
                           {"label", "TEXT", false, std::nullopt, false},
                           {"username_nonce", "BLOB", false, std::nullopt, false},
                           {"username_ct", "BLOB", false, std::nullopt, false},
                           {"password_nonce", "BLOB", false, std::nullopt, false},
                           {"password_ct", "BLOB", false, std::nullopt, false},
                           {"notes_nonce", "BLOB", false, std::nullopt, false},
                           {"notes_ct", "BLOB", false, std::nullopt, false},
                           {"created_at", "TEXT", true, std::nullopt, false},
                           {"updated_at", "TEXT", true, std::nullopt, false},
                           {"owner_user_id", "TEXT", false, std::nullopt, false},
                       });
    EXPECT_TRUE(clientCredentialsTable().createSql().contains(
        QStringLiteral("\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT")));
    // Plain statements without the owner or the system are refused by NOT NULL.
    EXPECT_THROW(file.sql().execute(QStringLiteral("INSERT INTO client_credentials (system, created_at, updated_at) "
                                                   "VALUES ('AFIP', 'a', 'b')")),
                 db::SqliteException);
    // Same check with the client present and the system left out; the times are dummies, since the
    // column takes free text.
    EXPECT_THROW(file.sql().execute(QStringLiteral("INSERT INTO client_credentials (client_id, created_at, "
                                                   "updated_at) VALUES ('7', 'a', 'b')")),
                 db::SqliteException);
}

TEST(ClientCredentialsTables, AnInsertNeedsTheOwnerSystemAndBothTimesBeforeAnySql)
{
    const auto& table = clientCredentialsTable();
    // The list follows column order and uses the field names of the companion, not the SQL names.
    // The label, the byte columns and owner_user_id are nullable, so leaving them out is not a
    // fault.
    EXPECT_EQ(refusedFields(table, table.slotsOf({})),
              QStringList({QStringLiteral("clientId"), QStringLiteral("system"), QStringLiteral("createdAt"),
                           QStringLiteral("updatedAt")}));

    TableFile file(table);
    ClientCredentialsCompanion missing =
        ClientCredentialsCompanion::insert(QStringLiteral("7"), QStringLiteral("AFIP"), kCreated, kCreated);
    // insert() fills all four required fields, so one is withdrawn afterwards to get a companion
    // with a single fault.
    missing.updatedAt = db::Value<QString>::absent();
    try {
        runTask(db::insertRow(file.db(), table, missing));
        ADD_FAILURE() << "insert without updatedAt was accepted";
    } catch (const db::InvalidDataException& error) {
        // The exception type and the field name together show that the layer's own check refused
        // the row; a constraint failure would have come from SQLite as another exception.
        EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QStringLiteral("updatedAt")));
    }
    EXPECT_EQ(file.count(QStringLiteral("client_credentials")), 0);
}

// Byte columns keep NULL, empty and binary contents apart: the tax-agency rows store empty
// user-name pairs, a vault credential without notes stores NULL in both notes columns.
TEST(ClientCredentialsTables, ByteColumnsRoundTripNullEmptyAndBinaryContents)
{
    const auto& table = clientCredentialsTable();
    TableFile file(table);

    // The notes pair is left absent on purpose, so that both columns end up NULL.
    ClientCredentialsCompanion vault =
        ClientCredentialsCompanion::insert(QStringLiteral("7"), QStringLiteral("AFIP"), kCreated, kCreated);
    vault.label = std::optional<QString>(QStringLiteral("Clave fiscal"));
    // The bytes include zeros at the start, in the middle and throughout a whole value. Handling
    // them as a C string would cut them at the first zero, so a round trip proves that the length
    // is carried along.
    vault.usernameNonce = std::optional<QByteArray>(QByteArray(12, '\0'));
    vault.usernameCt = std::optional<QByteArray>(QByteArray::fromHex("00ff10203040"));
    vault.passwordNonce = std::optional<QByteArray>(QByteArray(12, '\x01'));
    vault.passwordCt = std::optional<QByteArray>(QByteArray::fromHex("ffee0000dd"));
    const qint64 vaultId = runTask(db::insertRow(file.db(), table, vault));

    ClientCredentialsCompanion key = ClientCredentialsCompanion::insert(
        QStringLiteral("0"), QStringLiteral("arca_contador_key"), kCreated, QStringLiteral("2026-03-02T00:00:00.000Z"));
    // A default QByteArray is null in Qt terms, while one built from "" is empty but not null.
    // Both are wrapped in a present optional and must be stored as empty blobs, not as SQL NULL.
    key.usernameNonce = std::optional<QByteArray>(QByteArray());
    key.usernameCt = std::optional<QByteArray>(QByteArray(""));
    key.passwordNonce = std::optional<QByteArray>(QByteArray(12, '\x02'));
    // 300 equal bytes exercise a longer value than the few bytes used elsewhere.
    key.passwordCt = std::optional<QByteArray>(QByteArray(300, '\x03'));
    const qint64 keyId = runTask(db::insertRow(file.db(), table, key));

    // No unique key: a second credential for the same client and system is a row of its own.
    const qint64 againId = runTask(db::insertRow(file.db(), table, vault));

    // Ordering by id gives insertion order, so the rows are vault, key and the repeated vault.
    const std::vector<ClientCredentialRow> rows = runTask(db::selectAll(file.db(), table, QStringLiteral("ORDER BY id")));
    ASSERT_EQ(rows.size(), 3u);
    const ClientCredentialRow expectedVault{vaultId,
                                            QStringLiteral("7"),
                                            QStringLiteral("AFIP"),
                                            QStringLiteral("Clave fiscal"),
                                            QByteArray(12, '\0'),
                                            QByteArray::fromHex("00ff10203040"),
                                            QByteArray(12, '\x01'),
                                            QByteArray::fromHex("ffee0000dd"),
                                            std::nullopt,
                                            std::nullopt,
                                            kCreated,
                                            kCreated,
                                            std::nullopt};
    EXPECT_EQ(rows[0], expectedVault);
    // Qt treats null and empty byte arrays as equal, so QByteArray() matches either form. The
    // optional around it still separates an empty value from nullopt, as the notes columns show.
    const ClientCredentialRow expectedKey{keyId,
                                          QStringLiteral("0"),
                                          QStringLiteral("arca_contador_key"),
                                          std::nullopt,
                                          QByteArray(),
                                          QByteArray(),
                                          QByteArray(12, '\x02'),
                                          QByteArray(300, '\x03'),
                                          std::nullopt,
                                          std::nullopt,
                                          kCreated,
                                          QStringLiteral("2026-03-02T00:00:00.000Z"),
                                          std::nullopt};
    EXPECT_EQ(rows[1], expectedKey);
    EXPECT_EQ(rows[2].id, againId);
    // The repeated insert got a higher id of its own, so it neither replaced nor reused the first
    // row.
    EXPECT_GT(againId, vaultId);

    // Asks SQLite for the storage class, which the typed read cannot show: an empty value must be
    // a blob rather than empty text, and the absent notes must be a real NULL.
    const db::QueryResult stored = file.sql().query(QStringLiteral(
        "SELECT typeof(username_nonce), typeof(username_ct), typeof(notes_nonce) FROM client_credentials WHERE id = ?"),
        {keyId});
    const std::vector<db::SqlValue> types = {QStringLiteral("blob"), QStringLiteral("blob"), QStringLiteral("null")};
    EXPECT_EQ(stored.rows.at(0), types);
}
