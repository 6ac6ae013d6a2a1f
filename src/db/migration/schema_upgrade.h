#pragma once

#include "db/sqlite/sqlite_connection.h"

#include <QString>

namespace tallyra {

class Clock;

namespace db {

class TableInfo;

// What an upgrade step works with: the connection (inside the step's transaction), the clock
// that stamps what a step writes, and the checks that let a step run over a file that already
// has part of what it adds (the later steps also run over a new file).
class SchemaUpgrade {
public:
    SchemaUpgrade(SqliteConnection& connection, const Clock& clock);

    SqliteConnection& connection() { return m_connection; }
    const Clock& clock() const { return m_clock; }

    void exec(const QString& sql);
    bool hasColumn(const QString& table, const QString& column);
    bool hasTable(const QString& table);
    void createTable(const TableInfo& table);
    // Adds a column unless the table already has one of that name.
    void safeAddColumnRaw(const QString& table, const QString& column, const QString& declaration);
    void safeAddColumnTyped(const TableInfo& table, const QString& column);
    // Adds a declared column with its current declaration, without probing first.
    void addColumnTyped(const TableInfo& table, const QString& column);

private:
    SqliteConnection& m_connection;
    const Clock& m_clock;
};

// One step of the upgrade sequence: the version it leads to and what it does. The steps that
// rebuild tables run without foreign-key enforcement.
struct UpgradeStep {
    int version;
    void (*run)(SchemaUpgrade& upgrade);
    bool withoutForeignKeys = false;
};

// Whether the steps lead from version 2 up to `last`, one version each.
template <std::size_t N>
constexpr bool isUpgradeSequence(const UpgradeStep (&steps)[N], int last)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (steps[i].version != int(i) + 2 || steps[i].run == nullptr)
            return false;
    }
    return N > 0 && steps[N - 1].version == last;
}

} // namespace db
} // namespace tallyra
