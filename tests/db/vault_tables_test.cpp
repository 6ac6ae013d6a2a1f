/*
 * Checks the one-row master key table at three levels: the SQL definition, the companion's check
 * for missing fields, and the rows that come back after a save. A companion is turned into slots,
 * the table object judges those slots, and a write that passes reaches a database held by
 * TableFile, from which selectAll builds typed rows. The rules meet at the id: row 1 is the sole
 * row the schema admits, so saving again has to replace it through an upsert on that column.
 */
#include "single_table_file.h"
#include "vault/schema/vault_tables.h"

using namespace tallyra;
using namespace tallyra::test::table_file;
using tallyra::test::runTask;

namespace {

// The bytes include 00 and ff on purpose of comparison: a blob handled as zero-terminated or as
// text would not come back equal.
const QByteArray kSalt = QByteArray::fromHex("00ff0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e");
const QByteArray kNonce = QByteArray::fromHex("000102030405060708090a0b");
const QByteArray kCiphertext = QByteArray::fromHex("deadbeef00000000cafebabe0102030405060708090a0b0c0d0e0f");

// Builds the smallest companion that the save tests use. insert() takes the five values without a
// default, and the id is set afterwards. With row 1 stored, a write lacking the id would get 2
// from SQLite and fail the CHECK instead of meeting the conflict.
MasterKeyMetaTableCompanion requiredRow1()
{
    MasterKeyMetaTableCompanion values = MasterKeyMetaTableCompanion::insert(
        kSalt, kNonce, kCiphertext, QStringLiteral("2026-03-01T10:00:00.000Z"), QStringLiteral("2026-03-01T10:00:00.000Z"));
    values.id = qint64(1);
    return values;
}

} // namespace

TEST(VaultTables, MasterKeyMetaDeclaresItsElevenColumnsWithTheIdAsTableKey)
{
    TableFile file(masterKeyMetaTable());
    // Each entry gives name, type, NOT NULL, default as SQL text, and key membership. The owner is
    // the one column that admits null.
    file.expectColumns(QStringLiteral("master_key_meta"),
                       {
                           {"id", "INTEGER", true, std::nullopt, true},
                           {"kdf_salt", "BLOB", true, std::nullopt, false},
                           {"kdf_memory", "INTEGER", true, QStringLiteral("65536"), false},
                           {"kdf_iterations", "INTEGER", true, QStringLiteral("3"), false},
                           {"kdf_parallelism", "INTEGER", true, QStringLiteral("4"), false},
                           {"verifier_nonce", "BLOB", true, std::nullopt, false},
                           {"verifier_ciphertext", "BLOB", true, std::nullopt, false},
                           {"created_at", "TEXT", true, std::nullopt, false},
                           {"last_changed_at", "TEXT", true, std::nullopt, false},
                           {"owner_user_id", "TEXT", false, std::nullopt, false},
                           {"encoding_version", "INTEGER", true, QStringLiteral("1"), false},
                       });
    // Matching the end of the statement also rules out a trailing clause such as WITHOUT ROWID.
    EXPECT_TRUE(masterKeyMetaTable().createSql().endsWith(QStringLiteral(", PRIMARY KEY (\"id\"))")));

    // Only row 1 may exist.
    const QString insert = QStringLiteral("INSERT INTO master_key_meta (id, kdf_salt, verifier_nonce, "
                                          "verifier_ciphertext, created_at, last_changed_at) VALUES (?, x'00', "
                                          "x'00', x'00', 'a', 'b')");
    // Id 2 is tried while the table is still empty, so a duplicate key cannot explain the refusal.
    // The same statement then succeeds with 1, which shows its other values are acceptable, and
    // the repeat of 1 fails on the key.
    EXPECT_THROW(file.sql().execute(insert, {qint64(2)}), db::SqliteException);
    file.sql().execute(insert, {qint64(1)});
    EXPECT_THROW(file.sql().execute(insert, {qint64(1)}), db::SqliteException);
}

TEST(VaultTables, MasterKeyMetaRequiresTheSaltVerifierAndBothTimesOnInsert)
{
    const auto& table = masterKeyMetaTable();
    // An empty companion leaves all fields absent, yet the id, the columns with defaults and the
    // nullable owner are not reported. Names come back in column order and in field spelling, not
    // SQL spelling.
    EXPECT_EQ(refusedFields(table, table.slotsOf({})),
              QStringList({QStringLiteral("kdfSalt"), QStringLiteral("verifierNonce"),
                           QStringLiteral("verifierCiphertext"), QStringLiteral("createdAt"),
                           QStringLiteral("lastChangedAt")}));
    EXPECT_TRUE(table.faults(table.slotsOf(requiredRow1()), true).isEmpty());

    // A present null salt is refused as well, before anything reaches SQLite.
    db::Slots slots = table.slotsOf(requiredRow1());
    // Slots are indexed by column position, looked up here by the SQL name, while the refusal
    // below reports kdfSalt.
    slots[std::size_t(table.columnIndex(QStringLiteral("kdf_salt")))] = db::SqlValue{};
    EXPECT_EQ(refusedFields(table, slots), QStringList{QStringLiteral("kdfSalt")});

    TableFile file(table);
    MasterKeyMetaTableCompanion missing = requiredRow1();
    // Absent differs from null: it means the write does not mention the column at all.
    missing.verifierNonce = db::Value<QByteArray>::absent();
    try {
        // Creating and running the task both sit inside the try, so a refusal raised at either
        // point is caught. Another exception type would escape and fail the test.
        runTask(db::insertRow(file.db(), table, missing));
        ADD_FAILURE() << "insert without verifierNonce was accepted";
    } catch (const db::InvalidDataException& error) {
        EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QStringLiteral("verifierNonce")));
    }
    EXPECT_EQ(file.count(QStringLiteral("master_key_meta")), 0);
}

TEST(VaultTables, MasterKeyMetaSavedTwiceHoldsOneRowWithDefaultsAndTheSecondValues)
{
    const auto& table = masterKeyMetaTable();
    TableFile file(table);
    // With no row stored yet, the upsert acts as a plain insert. The list names the conflict
    // column that the second save relies on.
    runTask(db::upsertRow(file.db(), table, requiredRow1(), {QStringLiteral("id")}));

    std::vector<MasterKeyMetaRow> rows = runTask(db::selectAll(file.db(), table));
    ASSERT_EQ(rows.size(), 1u);
    // Members follow column order. The values 65536, 3, 4 and the final 1 were never set in the
    // companion, so they come from the column defaults.
    MasterKeyMetaRow expected{1,
                              kSalt,
                              65536,
                              3,
                              4,
                              kNonce,
                              kCiphertext,
                              QStringLiteral("2026-03-01T10:00:00.000Z"),
                              QStringLiteral("2026-03-01T10:00:00.000Z"),
                              std::nullopt,
                              1};
    EXPECT_EQ(rows[0], expected);

    // A second save (as the vault writes it: id and the three parameters explicit).
    MasterKeyMetaTableCompanion second = MasterKeyMetaTableCompanion::insert(
        QByteArray(32, '\x07'), QByteArray(12, '\0'), QByteArray(48, '\x01'),
        QStringLiteral("2026-04-01T08:30:00.123456Z"), QStringLiteral("2026-04-01T08:30:00.123456Z"));
    second.id = qint64(1);
    // These differ from the defaults (131072 against 65536, 4 against 3, 2 against 4), so an
    // update that skipped them or restored the defaults would show.
    second.kdfMemory = qint64(131072);
    second.kdfIterations = qint64(4);
    second.kdfParallelism = qint64(2);
    runTask(db::upsertRow(file.db(), table, second, {QStringLiteral("id")}));

    rows = runTask(db::selectAll(file.db(), table));
    ASSERT_EQ(rows.size(), 1u);
    expected = {1,
                QByteArray(32, '\x07'),
                131072,
                4,
                2,
                QByteArray(12, '\0'),
                QByteArray(48, '\x01'),
                QStringLiteral("2026-04-01T08:30:00.123456Z"),
                QStringLiteral("2026-04-01T08:30:00.123456Z"),
                std::nullopt,
                1};
    EXPECT_EQ(rows[0], expected);

    // Separate reads give equal rows although their byte arrays are different objects.
    EXPECT_EQ(runTask(db::selectAll(file.db(), table)).at(0), rows[0]);
}
