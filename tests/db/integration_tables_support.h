#pragma once

#include "schema/tallyra_database.h"
#include "db/disk_open.h"
#include "db/sqlite/sqlite_connection.h"
#include "db/table/typed_ops.h"
#include "support/qt_printers.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTemporaryDir>

#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

namespace tallyra::test::integration_tables {

inline const QString kRequired = QStringLiteral("This value was required, but isn't present");
inline const QString kNotNullable =
    QStringLiteral("This column is not nullable and doesn't have a default value. Null fields thus can't be inserted.");
inline const QString kNow = QStringLiteral("CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)");

// One line of PRAGMA table_info as the declaration should produce it.
struct ExpectedColumn {
    const char* name;
    const char* type;
    bool notNull;
    std::optional<QString> defaultValue;
    bool pk;
};

// A fresh file holding the given tables, marked fully upgraded so that the database object runs
// no creation or upgrade step on it. `sql()` is a direct connection (PRAGMAs, raw writes),
// `db()` the database object over the same file (typed writes and reads).
class TablesFile {
public:
    explicit TablesFile(std::initializer_list<const db::TableInfo*> tables)
    {
        m_path = m_dir.filePath(QStringLiteral("tables.db"));
        m_sql.open(m_path);
        for (const db::TableInfo* table : tables)
            m_sql.executeScript(table->createSql());
        m_sql.setUserVersion(TallyraDatabase::kSchemaVersion);
    }
    ~TablesFile()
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
        SCOPED_TRACE(table.toStdString());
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

    // Each declared reference as "from -> table(to) ON DELETE action", in column order.
    QStringList foreignKeys(const QString& table)
    {
        const db::QueryResult keys = m_sql.query(QStringLiteral("PRAGMA foreign_key_list(%1)").arg(table));
        QStringList result;
        for (const auto& row : keys.rows) {
            const auto cell = [&](const char* label) {
                return std::get<QString>(row[std::size_t(keys.indexOf(QLatin1String(label)))]);
            };
            result << QStringLiteral("%1 -> %2(%3) ON DELETE %4")
                          .arg(cell("from"), cell("table"), cell("to"), cell("on_delete"));
        }
        result.sort();
        return result;
    }

    // Whether a raw statement is accepted by SQLite.
    bool accepts(const QString& sql, const db::SqlParams& params = {})
    {
        try {
            m_sql.execute(sql, params);
            return true;
        } catch (const db::SqliteException&) {
            return false;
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

// The insert form carries exactly the required columns: it passes the check as it is, and
// dropping any one of its present slots is refused under that field with the missing-value text.
// `expectedRequired` lists the field names the insert form must carry, in column order.
inline void expectInsertFormCarriesExactly(const db::TableInfo& table, const db::Slots& insertForm,
                                           const QStringList& expectedRequired)
{
    SCOPED_TRACE(table.sqlName.toStdString());
    EXPECT_EQ(table.faults(insertForm, true), QStringList());
    QStringList carried;
    for (std::size_t i = 0; i < insertForm.size(); ++i) {
        if (!insertForm[i])
            continue;
        const QString field = table.columns.at(i).fieldName;
        carried << field;
        db::Slots without = insertForm;
        without[i].reset();
        EXPECT_EQ(table.faults(without, true), QStringList{field + QStringLiteral(": ") + kRequired});
        EXPECT_EQ(table.faults(without, false), QStringList()) << "an update may leave it out";
    }
    EXPECT_EQ(carried, expectedRequired);
}

// The message of the failure a typed write raised, or an empty text when it succeeded.
template <typename T>
QString refusalOf(QCoro::Task<T> task)
{
    try {
        runTask(std::move(task));
    } catch (const db::InvalidDataException& error) {
        return error.message();
    }
    return {};
}

inline qint64 nowSecs()
{
    return QDateTime::currentSecsSinceEpoch();
}

} // namespace tallyra::test::integration_tables
