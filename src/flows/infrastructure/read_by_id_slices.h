#pragma once

#include "db/sqlite/executor.h"
#include "db/sqlite/sqlite_connection.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <memory>

namespace tallyra {

// The rows whose ids `idsSql` lists, in id order: the ids first (from an index alone), then the
// rows 2,000 at a time through `selectHead` ("SELECT … FROM t WHERE id IN ("). A write queued
// meanwhile (a payment) waits for one slice of a 10,000-member run, never for all of it, and the
// rows gather on the worker: thousands of them moved on the caller's thread stall a window.
template <typename Row>
QCoro::Task<QList<Row>> readByIdSlices(db::Executor& executor, QString idsSql, db::SqlParams idsParams,
                                       QString selectHead,
                                       std::function<void(const db::QueryResult&, QList<Row>&)> appendRows)
{
    constexpr std::size_t kRowsPerRead = 2000;
    auto listIds = executor.select(std::move(idsSql), std::move(idsParams));
    const db::QueryResult ids = co_await std::move(listIds);
    auto rows = std::make_shared<QList<Row>>();
    const qsizetype total = qsizetype(ids.size());
    for (std::size_t from = 0; from < ids.size(); from += kRowsPerRead) {
        const std::size_t to = std::min(ids.size(), from + kRowsPerRead);
        db::SqlParams slice;
        slice.reserve(to - from);
        for (std::size_t i = from; i < to; ++i)
            slice.push_back(ids.rows[i].front());
        const QString sql = selectHead + QStringList(qsizetype(to - from), QStringLiteral("?")).join(QLatin1Char(','))
            + QStringLiteral(") ORDER BY id ASC");
        auto read = executor.run(
            [sql, slice = std::move(slice), rows, total, appendRows](db::SqliteConnection& c) {
                rows->reserve(total);
                appendRows(c.query(sql, slice), *rows);
            },
            sql);
        co_await std::move(read);
    }
    co_return std::move(*rows);
}

} // namespace tallyra
