#pragma once

#include "db/database.h"
#include "db/disk_open.h"
#include "db/sqlite/sqlite_connection.h"
#include "db/table/typed_ops.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

namespace tallyra::test::table_file {

// One line of PRAGMA table_info as a declaration should produce it.
struct ExpectedColumn {
    const char* name;
    const char* type;
    bool notNull;
    std::optional<QString> defaultValue;
    bool pk;
};

// A fresh file holding one table, marked as fully upgraded so that the database object runs
// no creation or upgrade step on it. `sql()` is a direct connection for PRAGMAs and plain
// statements; `db()` the database object over the same file, for typed writes and reads.
class TableFile {
public:
    explicit TableFile(const db::TableInfo& table)
    {
        m_path = m_dir.filePath(QStringLiteral("tables.db"));
        m_sql.open(m_path);
        m_sql.executeScript(table.createSql());
        m_sql.setUserVersion(TallyraDatabase::kSchemaVersion);
    }
    ~TableFile()
    {
        m_db.reset();
        m_sql.close();
    }

    db::SqliteConnection& sql() { return m_sql; }
    TallyraDatabase& db()
    {
        if (!m_db)
            m_db = std::make_unique<TallyraDatabase>(openDatabaseFile(m_path));
        return *m_db;
    }

    void expectColumns(const QString& table, const std::vector<ExpectedColumn>& expected)
    {
        const db::QueryResult info = m_sql.query(QStringLiteral("PRAGMA table_info(%1)").arg(table));
        ASSERT_EQ(info.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const auto& row = info.rows[i];
            const auto cell = [&](const char* label) { return row[std::size_t(info.indexOf(QLatin1String(label)))]; };
            SCOPED_TRACE(expected[i].name);
            EXPECT_EQ(std::get<QString>(cell("name")), QLatin1String(expected[i].name));
            EXPECT_EQ(std::get<QString>(cell("type")), QLatin1String(expected[i].type));
            EXPECT_EQ(std::get<qint64>(cell("notnull")), expected[i].notNull ? 1 : 0);
            const db::SqlValue dflt = cell("dflt_value");
            EXPECT_EQ(db::isNull(dflt) ? std::nullopt : std::optional<QString>(std::get<QString>(dflt)),
                      expected[i].defaultValue);
            EXPECT_EQ(std::get<qint64>(cell("pk")), expected[i].pk ? 1 : 0);
        }
    }

    qint64 count(const QString& table)
    {
        return std::get<qint64>(m_sql.query(QStringLiteral("SELECT COUNT(*) FROM ") + table).scalar());
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
    db::SqliteConnection m_sql;
    std::unique_ptr<TallyraDatabase> m_db;
};

// The field names an insert of `values` is refused for.
inline QStringList refusedFields(const db::TableInfo& table, const db::Slots& values)
{
    QStringList names;
    for (const QString& fault : table.faults(values, true))
        names << fault.section(QStringLiteral(": "), 0, 0);
    return names;
}

inline const QString kNow = QStringLiteral("CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)");

} // namespace tallyra::test::table_file
