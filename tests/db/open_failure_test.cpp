/*
 * Checks how a caught exception and a stack trace text become a DatabaseOpenFailure, and which
 * statement, table and column it finds in the exception's message. One test feeds it made-up
 * messages; the other two provoke real errors, one from the file system and one from SQLite, and
 * also parse the JSON form. A part that is not found is std::nullopt in the object and null in the
 * JSON, where its key still appears.
 */
#include "schema/tallyra_database.h"
#include "db/database_open_failure.h"
#include "db/disk_open.h"
#include "db/pending_restore.h"
#include "support/qt_printers.h"
#include "support/run_task.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>

#include <stdexcept>

using namespace tallyra;
using tallyra::test::runTask;

namespace {

// One message and the parts expected from it. An expectation given as {} is std::nullopt, so the
// comparison fails if an empty string is returned for a part that was not found.
struct Case {
    const char* name;
    QString message;
    std::optional<QString> failingSql;
    std::optional<QString> failingTable;
    std::optional<QString> failingColumn;
};

// Wraps the text in a std::runtime_error without throwing it. A prefix such as
// "SqliteException(1):" in a message is therefore plain text here, not the type of the exception.
DatabaseOpenFailure fromMessage(const QString& message)
{
    return DatabaseOpenFailure::from(std::make_exception_ptr(std::runtime_error(message.toStdString())),
                                     QStringLiteral("#0 main"));
}

// ordered_json keeps the keys in the order of the parsed text, so the result shows the order in
// which toJson() wrote them; plain nlohmann::json would sort them.
std::vector<std::string> keysOf(const nlohmann::ordered_json& json)
{
    std::vector<std::string> keys;
    for (const auto& item : json.items())
        keys.push_back(item.key());
    return keys;
}

// Compared as a whole vector: a key that is added, left out or moved fails both tests that use it.
const std::vector<std::string> kJsonKeys = {"exceptionType", "exceptionMessage", "failingTable",
                                            "failingColumn", "failingSql",       "stackTrace"};

} // namespace

TEST(DatabaseOpenFailureTest, PicksStatementTableAndColumnOutOfTheMessage)
{
    const QString dup = QStringLiteral("SqliteException(1): duplicate column name: parent_id, SQL logic error (code 1)\n");
    // The column comes from "duplicate column name: " and not from the statement: "parent_id, SQL
    // logic error" gives parent_id, while ADD COLUMN period alone gives none. The statement runs
    // from its label to a semicolon or the end of the line, so "VALUES (?);, parameters: Ana"
    // loses its parameters and "id = ?, parameters: Ana, 3" keeps them. The table needs an
    // upper-case ALTER TABLE in that statement, with any white space between the words, and loses
    // its quotes.
    const std::vector<Case> cases = {
        {"names nothing", QStringLiteral("FileSystemException: No se pudo copiar \"a\"."), {}, {}, {}},
        {"duplicate column with quoted ALTER TABLE and semicolon",
         dup + QStringLiteral("  Causing statement: ALTER TABLE \"clients\" ADD COLUMN parent_id INTEGER;"),
         QStringLiteral("ALTER TABLE \"clients\" ADD COLUMN parent_id INTEGER"), QStringLiteral("clients"),
         QStringLiteral("parent_id")},
        {"lower-case statement gives no table",
         QStringLiteral("Causing statement: alter table clients add column x INTEGER"),
         QStringLiteral("alter table clients add column x INTEGER"), {}, {}},
        {"only white space after the label", QStringLiteral("boom\nCausing statement:   \t "), {}, {}, {}},
        {"parameters without semicolon stay",
         QStringLiteral("Causing statement: UPDATE clients SET name = ? WHERE id = ?, parameters: Ana, 3"),
         QStringLiteral("UPDATE clients SET name = ? WHERE id = ?, parameters: Ana, 3"), {}, {}},
        {"parameters after a semicolon go",
         QStringLiteral("Causing statement: INSERT INTO clients (name) VALUES (?);, parameters: Ana"),
         QStringLiteral("INSERT INTO clients (name) VALUES (?)"), {}, {}},
        {"the statement ends with its line",
         QStringLiteral("Causing statement: ALTER  TABLE\tledger_entry2 ADD COLUMN period TEXT\n  at step 12"),
         QStringLiteral("ALTER  TABLE\tledger_entry2 ADD COLUMN period TEXT"), QStringLiteral("ledger_entry2"), {}},
        {"quoted name with a blank",
         QStringLiteral("Causing statement: ALTER TABLE \"old clients\" RENAME TO clients;"),
         QStringLiteral("ALTER TABLE \"old clients\" RENAME TO clients"), QStringLiteral("old clients"), {}},
        {"a table is only looked for in the statement",
         QStringLiteral("ALTER TABLE \"clients\" failed: duplicate column name: cuit"), {}, {},
         QStringLiteral("cuit")},
        {"the label is case-sensitive", QStringLiteral("causing statement: ALTER TABLE clients ADD x"), {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DatabaseOpenFailure failure = fromMessage(c.message);
        EXPECT_EQ(failure.exceptionMessage(), c.message);
        EXPECT_EQ(failure.failingSql(), c.failingSql);
        EXPECT_EQ(failure.failingTable(), c.failingTable);
        EXPECT_EQ(failure.failingColumn(), c.failingColumn);
        EXPECT_EQ(failure.stackTrace(), QStringLiteral("#0 main"));
    }
}

TEST(DatabaseOpenFailureTest, AFileSystemErrorGivesOnlyTypeMessageAndStackTrace)
{
    // A sidecar that cannot be copied (here a folder) fails the open with a non-SQLite error.
    test::TempHome home;
    QDir().mkpath(home.productDir());
    const QString file = home.productDir() + QStringLiteral("/tallyra.db");
    // A folder at the sidecar's path makes the restore find something to apply and then fail on
    // reading it as a file.
    QDir().mkpath(pendingRestorePath(file));
    std::exception_ptr error;
    try {
        applyPendingRestoreIfNeeded(file);
    } catch (...) {
        // The exception_ptr keeps the exception alive after the handler ends, with its own type,
        // which exceptionType() is checked against below.
        error = std::current_exception();
    }
    ASSERT_TRUE(error);

    const DatabaseOpenFailure failure = DatabaseOpenFailure::from(error, QStringLiteral("#0 openFile\n#1 loop"));
    EXPECT_EQ(failure.exceptionType(), QStringLiteral("FileSystemException"));
    EXPECT_TRUE(failure.exceptionMessage().startsWith(QStringLiteral("FileSystemException: ")))
        << failure.exceptionMessage().toStdString();
    // The message already starts with the type name, so the full text carries two prefixes:
    // "DatabaseOpenFailure: FileSystemException: " and then the reason.
    EXPECT_EQ(failure.toString(), QStringLiteral("DatabaseOpenFailure: ") + failure.exceptionMessage());
    EXPECT_EQ(QString::fromUtf8(failure.what()), failure.toString());

    const auto json = nlohmann::ordered_json::parse(failure.toJson());
    EXPECT_EQ(keysOf(json), kJsonKeys);
    EXPECT_EQ(json["exceptionType"], "FileSystemException");
    EXPECT_EQ(json["exceptionMessage"], failure.exceptionMessage().toStdString());
    // Null here means a key with no value; the key list compared above is what shows that the key
    // is present.
    EXPECT_TRUE(json["failingTable"].is_null());
    EXPECT_TRUE(json["failingColumn"].is_null());
    EXPECT_TRUE(json["failingSql"].is_null());
    EXPECT_EQ(json["stackTrace"], "#0 openFile\n#1 loop");
}

TEST(DatabaseOpenFailureTest, AFailedAddColumnOnARealFileNamesTableAndColumn)
{
    test::TempHome home;
    db::DatabaseConnection database(openDatabaseFile(home.root() + QStringLiteral("/upgrade.db")));
    runTask(database.execute(QStringLiteral("CREATE TABLE clients (id INTEGER PRIMARY KEY, name TEXT)")));
    // The same string is run twice and then expected back as failingSql, so the statement must
    // survive character for character, quotes included, while the table name is expected without
    // them.
    const QString alter = QStringLiteral("ALTER TABLE \"clients\" ADD COLUMN parent_id INTEGER");
    // This first run succeeds and adds the column; only the second, inside the try, meets the
    // duplicate.
    runTask(database.execute(alter));
    std::exception_ptr error;
    try {
        runTask(database.execute(alter));
    } catch (...) {
        error = std::current_exception();
    }
    ASSERT_TRUE(error);

    const DatabaseOpenFailure failure = DatabaseOpenFailure::from(error, QStringLiteral("trace"));
    EXPECT_EQ(failure.exceptionType(), QStringLiteral("SqliteException"));
    // Only this fragment is compared, so the rest of SQLite's wording may differ without failing
    // the test.
    EXPECT_TRUE(failure.exceptionMessage().contains(QStringLiteral("duplicate column name: parent_id")))
        << failure.exceptionMessage().toStdString();
    EXPECT_EQ(failure.failingSql(), alter);
    EXPECT_EQ(failure.failingTable(), QStringLiteral("clients"));
    EXPECT_EQ(failure.failingColumn(), QStringLiteral("parent_id"));

    const auto json = nlohmann::ordered_json::parse(failure.toJson());
    EXPECT_EQ(keysOf(json), kJsonKeys);
    EXPECT_EQ(json["failingTable"], "clients");
    EXPECT_EQ(json["failingColumn"], "parent_id");
    EXPECT_EQ(json["failingSql"], alter.toStdString());
}
