#include "categories/infrastructure/sqlite_subcategoria_repository.h"

#include "categories/infrastructure/sqlite_categoria_repository.h"
#include "categories/schema/category_tables.h"
#include "db/table/typed_ops.h"
#include "platform/clock.h"

namespace tallyra {

namespace {

Subcategoria toDomain(const SubcategoriaRow& row)
{
    return Subcategoria({.id = row.id,
                         .categoriaId = row.categoriaId,
                         .nombre = row.nombre,
                         .codigoAfip = row.codigoAfip,
                         .alicuotaIva = row.alicuotaIva,
                         .topeFacturacion = row.topeFacturacion,
                         .descripcion = row.descripcion,
                         .activa = row.activa,
                         .orden = row.orden,
                         .createdAt = row.createdAt,
                         .updatedAt = row.updatedAt});
}

SubcategoriasCompanion valuesOf(const Subcategoria& subcategoria)
{
    SubcategoriasCompanion values = SubcategoriasCompanion::insert(subcategoria.categoriaId(), subcategoria.nombre());
    values.codigoAfip = SqliteCategoriaRepository::nullable(subcategoria.codigoAfip());
    values.alicuotaIva = subcategoria.alicuotaIva();
    values.topeFacturacion = subcategoria.topeFacturacion();
    values.descripcion = SqliteCategoriaRepository::nullable(subcategoria.descripcion());
    values.activa = subcategoria.activa();
    values.orden = subcategoria.orden();
    return values;
}

QList<Subcategoria> toDomainList(const std::vector<SubcategoriaRow>& rows)
{
    QList<Subcategoria> list;
    list.reserve(qsizetype(rows.size()));
    for (const SubcategoriaRow& row : rows)
        list.append(toDomain(row));
    return list;
}

QCoro::Task<CategoriaUsage> subcategoriaUsage(db::Executor& executor, qint64 id)
{
    db::SqlParams params{id, id, id};
    auto select = executor.select(
        QStringLiteral("SELECT (SELECT COUNT(*) FROM clients WHERE subcategoria_id = ?), "
                       "(SELECT COUNT(*) FROM master_fee WHERE subcategoria_id = ?), "
                       "(SELECT COUNT(*) FROM ledger_entry WHERE subcategoria_id_at_time = ?)"),
        std::move(params));
    const db::QueryResult result = co_await std::move(select);
    const auto& row = result.rows.at(0);
    CategoriaUsage usage;
    usage.clients = std::get<qint64>(row.at(0));
    usage.priceRows = std::get<qint64>(row.at(1));
    usage.ledgerEntries = std::get<qint64>(row.at(2));
    co_return usage;
}

QCoro::Task<void> removeUnused(db::Executor& tx, qint64 id)
{
    db::SqlParams params{id};
    auto exists = tx.select(QStringLiteral("SELECT 1 FROM subcategorias WHERE id = ?"), std::move(params));
    const db::QueryResult found = co_await std::move(exists);
    if (found.isEmpty())
        throw SubcategoriaNotFoundException(id);
    // Clients would silently lose their subcategoría (and prices or history would point at nothing).
    auto count = subcategoriaUsage(tx, id);
    const CategoriaUsage usage = co_await std::move(count);
    if (!usage.isEmpty())
        throw SubcategoriaInUseException(id, usage);
    db::SqlParams deleteParams{id};
    auto remove = tx.execute(QStringLiteral("DELETE FROM subcategorias WHERE id = ?"), std::move(deleteParams));
    const db::ExecResult result = co_await std::move(remove);
    if (result.changes == 0)
        throw SubcategoriaNotFoundException(id);
}

} // namespace

SqliteSubcategoriaRepository::SqliteSubcategoriaRepository(std::shared_ptr<const Clock> clock)
    : m_clock(clock ? std::move(clock) : std::make_shared<SystemClock>())
{
}

QCoro::Task<QList<Subcategoria>> SqliteSubcategoriaRepository::listAll(db::Executor& executor)
{
    auto select = db::selectAll(executor, subcategoriasTable(),
                                QStringLiteral("WHERE activa = 1 ORDER BY categoria_id ASC, orden ASC"));
    const std::vector<SubcategoriaRow> rows = co_await std::move(select);
    co_return toDomainList(rows);
}

QCoro::Task<QList<Subcategoria>> SqliteSubcategoriaRepository::listByCategoria(db::Executor& executor,
                                                                              qint64 categoriaId, bool includeInactive)
{
    QString tail = QStringLiteral("WHERE categoria_id = ? ");
    if (!includeInactive)
        tail += QStringLiteral("AND activa = 1 ");
    tail += QStringLiteral("ORDER BY orden ASC, nombre COLLATE ES ASC");
    db::SqlParams params{categoriaId};
    auto select = db::selectAll(executor, subcategoriasTable(), std::move(tail), std::move(params));
    const std::vector<SubcategoriaRow> rows = co_await std::move(select);
    co_return toDomainList(rows);
}

QCoro::Task<Subcategoria> SqliteSubcategoriaRepository::get(db::Executor& executor, qint64 id)
{
    db::SqlParams params{id};
    auto select = db::selectAll(executor, subcategoriasTable(), QStringLiteral("WHERE id = ?"), std::move(params));
    const std::vector<SubcategoriaRow> rows = co_await std::move(select);
    if (rows.empty())
        throw SubcategoriaNotFoundException(id);
    co_return toDomain(rows.front());
}

QCoro::Task<qint64> SqliteSubcategoriaRepository::create(db::Executor& executor, Subcategoria subcategoria)
{
    // A nombre already used in the categoría fails on the table's unique key, unchanged.
    auto insert = db::insertRow(executor, subcategoriasTable(), valuesOf(subcategoria));
    const qint64 id = co_await std::move(insert);
    co_return id;
}

QCoro::Task<void> SqliteSubcategoriaRepository::update(db::Executor& executor, Subcategoria subcategoria)
{
    SubcategoriasCompanion values = valuesOf(subcategoria);
    values.updatedAt = m_clock->nowUtc();
    db::SqlParams where{subcategoria.id()};
    auto update = db::updateRows(executor, subcategoriasTable(), values, QStringLiteral("id = ?"), std::move(where));
    const qint64 changed = co_await std::move(update);
    if (changed == 0)
        throw SubcategoriaNotFoundException(subcategoria.id());
}

QCoro::Task<void> SqliteSubcategoriaRepository::remove(db::Executor& executor, qint64 id)
{
    auto task = db::inTransaction(executor, [id](db::Executor& tx) { return removeUnused(tx, id); });
    co_await std::move(task);
}

} // namespace tallyra
