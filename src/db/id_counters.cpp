/*
 * Checks the id numbering of a SQLite file's AUTOINCREMENT tables, either listing what is wrong
 * with it or finding a table that has run out of ids. Both entry points start from the same map,
 * each such table with its largest id, and weigh the rows of sqlite_sequence against it, since
 * SQLite numbers from the higher of the two. Statements run through a small RAII wrapper that
 * keeps the last result code, so a loop cut short by an error can be told from one that reached
 * the end.
 */
#include "db/id_counters.h"

#include <QMap>
#include <QSet>

#include <limits>

#include <sqlite3.h>

namespace tallyra::db {

namespace {

// One prepared statement. m_rc carries the outcome from call to call: a failed prepare or bind
// makes next() return false at once, and ok() is true only after the rows ran out, not while one
// is still current.
class Query {
public:
    Query(sqlite3* db, const QString& sql, const QString& argument = {})
    {
        const QByteArray text = sql.toUtf8();
        m_rc = sqlite3_prepare_v2(db, text.constData(), int(text.size()), &m_statement, nullptr);
        // Only a null argument means there is nothing to bind; an empty but non-null one is bound
        // as empty text. SQLITE_TRANSIENT makes SQLite copy the bytes, which die at the end of
        // this block.
        if (m_rc == SQLITE_OK && !argument.isNull()) {
            const QByteArray bytes = argument.toUtf8();
            m_rc = sqlite3_bind_text(m_statement, 1, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        }
    }
    ~Query() { sqlite3_finalize(m_statement); }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    bool next()
    {
        // After SQLITE_DONE or an error the loop stays ended; another sqlite3_step could start the
        // statement over.
        if (m_rc != SQLITE_OK && m_rc != SQLITE_ROW)
            return false;
        m_rc = sqlite3_step(m_statement);
        return m_rc == SQLITE_ROW;
    }
    bool ok() const { return m_rc == SQLITE_DONE; }
    QString text(int column) const
    {
        const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
        return value ? QString::fromUtf8(value) : QString();
    }
    int type(int column) const { return sqlite3_column_type(m_statement, column); }
    qint64 integer(int column) const { return sqlite3_column_int64(m_statement, column); }

private:
    sqlite3_stmt* m_statement = nullptr;
    int m_rc = SQLITE_OK;
};

QString quotedIdentifier(const QString& name)
{
    QString quoted = name;
    // Doubling the inner quotes keeps the name a single identifier: a"b comes out as "a""b".
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The tables of the file declared AUTOINCREMENT, by their exact name, with their largest id.
std::optional<QMap<QString, qint64>> numberedTables(sqlite3* db, QString* problem)
{
    QStringList tables;
    {
        Query listed(db, QStringLiteral("SELECT name FROM sqlite_master WHERE lower(type) = 'table' AND name NOT "
                                        "LIKE 'sqlite\\_%' ESCAPE '\\'"));
        while (listed.next())
            tables << listed.text(0);
        if (!listed.ok()) {
            if (problem)
                *problem = QString::fromUtf8(sqlite3_errmsg(db));
            return std::nullopt;
        }
    }
    QMap<QString, qint64> numbered;
    for (const QString& table : tables) {
        QStringList keys;
        {
            // A table SQLite cannot describe (a virtual one without its module) numbers nothing.
            Query key(db, QStringLiteral("SELECT name FROM pragma_table_xinfo(?) WHERE pk > 0"), table);
            while (key.next())
                keys << key.text(0);
        }
        // SQLite accepts AUTOINCREMENT only on a single-column INTEGER PRIMARY KEY, so a table
        // with no key or a composite one cannot be numbered.
        if (keys.size() != 1)
            continue;
        const QByteArray tableName = table.toUtf8();
        const QByteArray keyName = keys.first().toUtf8();
        int autoincrement = 0;
        if (sqlite3_table_column_metadata(db, "main", tableName.constData(), keyName.constData(), nullptr, nullptr,
                                          nullptr, nullptr, &autoincrement)
                != SQLITE_OK
            || !autoincrement)
            continue;
        // Names cannot be bound: the table's own name, quoted as an identifier.
        Query largest(db, QStringLiteral("SELECT max(%1) FROM main.%2")
                              .arg(quotedIdentifier(keys.first()), quotedIdentifier(table)));
        if (!largest.next()) {
            if (problem)
                *problem = QString::fromUtf8(sqlite3_errmsg(db));
            return std::nullopt;
        }
        // max() over an empty table gives one row holding NULL, not zero rows; such a table enters
        // the map with 0.
        numbered.insert(table, largest.type(0) == SQLITE_INTEGER ? largest.integer(0) : 0);
    }
    return numbered;
}

// SQLite creates sqlite_sequence along with the first AUTOINCREMENT table; before that, a query on
// it would fail to prepare and pass for an unreadable file.
bool hasSequenceTable(sqlite3* db)
{
    Query found(db, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'sqlite_sequence'"));
    return found.next();
}

QString shownName(const QString& name)
{
    return QStringLiteral("«%1»").arg(name.size() > 60 ? name.left(60) + QStringLiteral("…") : name);
}

} // namespace

std::optional<QStringList> unsoundIdCounters(sqlite3* db, QString* problem)
{
    std::optional<QMap<QString, qint64>> numbered = numberedTables(db, problem);
    if (!numbered)
        return std::nullopt;
    QStringList unsound;
    if (hasSequenceTable(db)) {
        Query counters(db, QStringLiteral("SELECT name, seq FROM sqlite_sequence"));
        QSet<QString> seen;
        QSet<QString> twice;
        while (counters.next()) {
            const QString table = counters.text(0);
            if (seen.contains(table)) {
                // The second row of a name adds the phrase; a third or later one adds nothing
                // more.
                if (!twice.contains(table))
                    unsound << QStringLiteral("más de una numeración de ") + shownName(table);
                twice.insert(table);
                continue;
            }
            seen.insert(table);
            const auto found = numbered->find(table);
            if (counters.type(0) != SQLITE_TEXT || found == numbered->end()) {
                unsound << QStringLiteral("una numeración para ") + shownName(table)
                        + QStringLiteral(", que no es una tabla numerada de Tallyra");
                continue;
            }
            if (counters.type(1) != SQLITE_INTEGER) {
                unsound << QStringLiteral("una numeración de %1 que no es un número entero").arg(shownName(table));
                continue;
            }
            const qint64 counter = counters.integer(1);
            // A negative counter is reported and kept out of the map, so the largest id alone goes
            // to the ceiling test. Otherwise the higher one stays: ids up to 5 with a counter of 9
            // give 9.
            if (counter < 0)
                unsound << QStringLiteral("la numeración de %1 en %2").arg(shownName(table)).arg(counter);
            else
                found.value() = std::max(found.value(), counter);
        }
        if (!counters.ok()) {
            if (problem)
                *problem = QString::fromUtf8(sqlite3_errmsg(db));
            return std::nullopt;
        }
    }
    for (auto table = numbered->cbegin(); table != numbered->cend(); ++table) {
        if (table.value() >= kIdCounterCeiling)
            unsound << QStringLiteral("la numeración de %1 en %2").arg(shownName(table.key())).arg(table.value());
    }
    return unsound;
}

QString exhaustedIdCounter(sqlite3* db)
{
    std::optional<QMap<QString, qint64>> numbered = numberedTables(db, nullptr);
    if (!numbered)
        return {};
    // The test here is equality with 9223372036854775807, not kIdCounterCeiling: a table past the
    // ceiling still gets ids until this value.
    constexpr qint64 end = std::numeric_limits<qint64>::max();
    if (hasSequenceTable(db)) {
        // SQLite reads a counter as a whole number whatever it holds, as CAST does.
        Query counters(db, QStringLiteral("SELECT name, CAST(seq AS INTEGER) FROM sqlite_sequence"));
        while (counters.next()) {
            if (counters.integer(1) == end && numbered->contains(counters.text(0)))
                return counters.text(0);
        }
    }
    for (auto table = numbered->cbegin(); table != numbered->cend(); ++table) {
        if (table.value() == end)
            return table.key();
    }
    return {};
}

} // namespace tallyra::db
