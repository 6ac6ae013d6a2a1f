#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

struct sqlite3;

namespace tallyra::db {

// The schema objects of a database file as SQLite will treat them, however their statements were
// spelled: quotes, blanks, letter case and the order in which columns were added do not count.
// Every row of the schema counts, by its type as SQLite reads it (in any letter case), SQLite's
// own objects too: sqlite_sequence is a table like the others, and the index of a UNIQUE or
// PRIMARY KEY constraint is listed with the table its row names.
struct SchemaShape {
    // Each table by name, described as sorted lines: its columns (declared type, NOT NULL,
    // default, key, collation, generated), foreign keys with their actions, indexes, CHECK and
    // ON CONFLICT clauses, AUTOINCREMENT, WITHOUT ROWID and STRICT.
    QMap<QString, QStringList> tables;
    // Each index by name: its statement, normalised, or for the index of a constraint the table
    // its row names (and whether that table has it).
    QMap<QString, QString> indexes;
    QStringList triggers;
    QStringList views;
    // Names that more than one row of the schema holds, in lower case.
    QStringList duplicated;
};

// Reads the shape of the main schema of an open connection; empty with the cause in `problem`
// when the schema cannot be read. Reads only: nothing of the schema is run.
std::optional<SchemaShape> readSchemaShape(sqlite3* db, QString* problem = nullptr);

// The same for a file, through a read-only connection of its own. Safe on any thread.
std::optional<SchemaShape> readSchemaShape(const QString& path, QString* problem = nullptr);

class SqliteConnection;

// What this program's files may hold, as one version of it makes them.
struct KnownSchema {
    int version = 0;
    // A new file of this version.
    SchemaShape shape;
    // What a file that reached this version through the upgrades may have instead: lines of a
    // table's description that it may lack or hold besides, and indexes only upgrades made.
    QMap<QString, QStringList> upgradedMayLack;
    QMap<QString, QStringList> upgradedMayHave;
    QMap<QString, QString> upgradedIndexes;
    // Brings the file of a connection, which declares an earlier version, to this one through
    // the program's own upgrade steps; throws what a failed step throws.
    void (*upgrade)(SqliteConnection& connection) = nullptr;
};

// What a file holds that the program does not make, and what of the program's it lacks, each as
// a Spanish phrase ("la vista «x»", "otra definición de la tabla «clients»").
struct ForeignSchema {
    QStringList extra;
    QStringList missing;
    // Values no version writes: SQLite's counters of ids that name no table of the file or stand
    // where no new row could be numbered.
    QStringList unsound;
    // Why the upgrade of a file of an earlier version failed, for the log.
    QString upgradeFailure;
    bool isEmpty() const { return extra.isEmpty() && missing.isEmpty() && unsound.isEmpty(); }
};

// A file of the known version must hold the known objects, each as the program declares it (or as
// its upgrades leave it), neither triggers nor views, which no version makes, and no name twice.
// Without `known` only the triggers, views and names given twice are refused.
ForeignSchema foreignSchemaObjects(const SchemaShape& file, const KnownSchema* known);

// The same for a file, whatever version it declares. A file of an earlier version is held against
// what the program makes as the program's upgrades would leave it: its tables and indexes are made
// in an empty database in memory, the upgrade steps run over them there and the result is compared
// as a file of the known version. One whose schema the steps cannot upgrade is refused. Its
// counters of ids are held to what SQLite leaves in a file the program wrote. Empty, with
// the cause in `problem`, when the file's schema cannot be read. Reads the file only; safe on any
// thread.
std::optional<ForeignSchema> foreignSchemaOfFile(const QString& path, int fileVersion, const KnownSchema* known,
                                                 QString* problem = nullptr);

// What was found, in one line for the log.
QString foreignSchemaSummary(const ForeignSchema& foreign);

// One sentence for the user: what was found and that nothing was restored.
QString foreignSchemaText(const ForeignSchema& foreign);

// The schema this program makes. The database object, which knows every area's tables, supplies
// it when it is built (setProgramSchema); null before that.
void setProgramSchema(const KnownSchema& (*source)());
const KnownSchema* programSchema();

// A statement in normalised form: its tokens apart by single blanks, words and quoted names in
// lower case without quotes, text literals as written, comments gone.
QString normalisedSql(const QString& sql);

} // namespace tallyra::db
