#pragma once

#include "db/sqlite/executor.h"
#include "db/sqlite/sqlite_connection.h"
#include "support/run_task.h"

#include <QString>
#include <QStringList>

#include <sqlite3.h>

#include <cstring>
#include <mutex>

namespace tallyra::test {

// Every statement the connection runs while this lives, as its text with the parameters' places,
// in order; the programs of triggers are left out. Read on the test's thread, written on the
// database worker's.
class StatementTrace {
public:
    explicit StatementTrace(db::Executor& database) : m_database(database) { set(this); }
    ~StatementTrace() { set(nullptr); }
    StatementTrace(const StatementTrace&) = delete;
    StatementTrace& operator=(const StatementTrace&) = delete;

    QStringList statements() const
    {
        std::lock_guard lock(m_mutex);
        return m_statements;
    }

    // The statements of every outermost transaction that ran one containing `marker`, from its
    // BEGIN to its COMMIT or ROLLBACK, both included.
    QList<QStringList> transactionsWith(const QString& marker) const
    {
        QList<QStringList> found;
        QStringList open;
        bool inside = false;
        for (const QString& statement : statements()) {
            if (statement.startsWith(QLatin1String("BEGIN"))) {
                open = {statement};
                inside = true;
                continue;
            }
            if (!inside)
                continue;
            open << statement;
            if (statement == QLatin1String("COMMIT") || statement == QLatin1String("ROLLBACK")) {
                inside = false;
                if (open.filter(marker).size() > 0)
                    found << open;
            }
        }
        return found;
    }

private:
    static int note(unsigned, void* self, void*, void* text)
    {
        const char* sql = static_cast<const char*>(text);
        if (std::strncmp(sql, "--", 2) == 0)
            return 0; // a trigger's program
        auto* trace = static_cast<StatementTrace*>(self);
        std::lock_guard lock(trace->m_mutex);
        trace->m_statements << QString::fromUtf8(sql);
        return 0;
    }

    static QCoro::Task<void> install(db::Executor& database, StatementTrace* trace)
    {
        auto call = database.run([trace](db::SqliteConnection& c) {
            if (trace)
                sqlite3_trace_v2(c.handle(), SQLITE_TRACE_STMT, &StatementTrace::note, trace);
            else
                sqlite3_trace_v2(c.handle(), 0, nullptr, nullptr);
        });
        co_await std::move(call);
    }

    void set(StatementTrace* trace) { runTask(install(m_database, trace)); }

    db::Executor& m_database;
    mutable std::mutex m_mutex;
    QStringList m_statements;
};

} // namespace tallyra::test
