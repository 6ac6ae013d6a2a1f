#pragma once

#include "categories/domain/categoria_exceptions.h"
#include "db/table/typed_ops.h"
#include "platform/clock.h"

#include <QList>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace tallyra {

// A table that refers to a categoría or a subcategoría, and the count of its rows that goes in
// the usage a refused delete reports.
struct CategoryReference {
    const char* table;
    const char* column;
    qint64 CategoriaUsage::*count;
};

// The one store of both category tables; `Kind` says which (its row, value set, entity, the
// references that keep a row from being deleted, and its refusals). Included by the two stores'
// sources only.
template <typename Kind>
class SqliteCategoryStore {
public:
    using Entity = typename Kind::Entity;
    using Row = typename Kind::Row;

    explicit SqliteCategoryStore(std::shared_ptr<const Clock> clock)
        : m_clock(clock ? std::move(clock) : std::make_shared<SystemClock>())
    {
    }

    QCoro::Task<QList<Entity>> select(db::Executor& executor, QString tail, db::SqlParams params = {}) const
    {
        auto read = db::selectAll(executor, Kind::table(), std::move(tail), std::move(params));
        const std::vector<Row> rows = co_await std::move(read);
        QList<Entity> entities;
        entities.reserve(qsizetype(rows.size()));
        for (const Row& row : rows)
            entities.append(Kind::toDomain(row));
        co_return entities;
    }

    QCoro::Task<Entity> get(db::Executor& executor, qint64 id) const
    {
        db::SqlParams params{id};
        auto read = select(executor, QStringLiteral("WHERE id = ?"), std::move(params));
        const QList<Entity> found = co_await std::move(read);
        if (found.isEmpty())
            Kind::notFound(id);
        co_return found.front();
    }

    QCoro::Task<qint64> create(db::Executor& executor, Entity entity) const
    {
        try {
            auto insert = db::insertRow(executor, Kind::table(), Kind::valuesOf(entity));
            const qint64 id = co_await std::move(insert);
            co_return id;
        } catch (const db::SqliteException& error) {
            Kind::refuseWrite(error, entity);
            throw;
        }
    }

    // Overwrites every field and stamps updated_at with the store's clock.
    QCoro::Task<void> update(db::Executor& executor, Entity entity) const
    {
        auto values = Kind::valuesOf(entity);
        values.updatedAt = m_clock->nowUtc();
        db::SqlParams where{entity.id()};
        qint64 changed = 0;
        try {
            auto write = db::updateRows(executor, Kind::table(), values, QStringLiteral("id = ?"), std::move(where));
            changed = co_await std::move(write);
        } catch (const db::SqliteException& error) {
            Kind::refuseWrite(error, entity);
            throw;
        }
        if (changed == 0)
            Kind::notFound(entity.id());
    }

    // In a savepoint: the row must exist and nothing may refer to it.
    QCoro::Task<void> remove(db::Executor& executor, qint64 id) const
    {
        auto task = db::inTransaction(executor, [id](db::Executor& tx) { return removeUnused(tx, id); });
        co_await std::move(task);
    }

private:
    static QCoro::Task<CategoriaUsage> usageOf(db::Executor& executor, qint64 id)
    {
        QStringList counts;
        db::SqlParams params;
        for (const CategoryReference& reference : Kind::references()) {
            counts << QStringLiteral("(SELECT COUNT(*) FROM %1 WHERE %2 = ?)")
                          .arg(QLatin1String(reference.table), QLatin1String(reference.column));
            params.push_back(id);
        }
        auto read = executor.select(QStringLiteral("SELECT ") + counts.join(QStringLiteral(", ")), std::move(params));
        const db::QueryResult result = co_await std::move(read);
        const auto& row = result.rows.at(0);
        CategoriaUsage usage;
        std::size_t column = 0;
        for (const CategoryReference& reference : Kind::references())
            usage.*reference.count = std::get<qint64>(row.at(column++));
        co_return usage;
    }

    static QCoro::Task<void> removeUnused(db::Executor& tx, qint64 id)
    {
        const QString table = Kind::table().sqlName;
        db::SqlParams params{id};
        auto exists = tx.select(QStringLiteral("SELECT 1 FROM %1 WHERE id = ?").arg(table), std::move(params));
        const db::QueryResult found = co_await std::move(exists);
        if (found.isEmpty())
            Kind::notFound(id);
        // The connection does not enforce the declared references: deleting a row in use would
        // leave clients, prices and history pointing at nothing.
        auto count = usageOf(tx, id);
        const CategoriaUsage usage = co_await std::move(count);
        if (!usage.isEmpty())
            Kind::inUse(id, usage);
        db::SqlParams deleteParams{id};
        auto remove = tx.execute(QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(table), std::move(deleteParams));
        const db::ExecResult result = co_await std::move(remove);
        if (result.changes == 0)
            Kind::notFound(id);
    }

    std::shared_ptr<const Clock> m_clock;
};

} // namespace tallyra
