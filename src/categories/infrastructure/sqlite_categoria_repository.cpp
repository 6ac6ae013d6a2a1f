#include "categories/infrastructure/sqlite_categoria_repository.h"

#include "categories/schema/category_tables.h"
#include "db/table/typed_ops.h"
#include "platform/clock.h"

namespace tallyra {

namespace {

Categoria toDomain(const CategoriaRow& row)
{
    return Categoria({.id = row.id,
                      .nombre = row.nombre,
                      .descripcion = row.descripcion,
                      .codigoAfip = row.codigoAfip,
                      .alicuotaIvaDefault = row.alicuotaIvaDefault,
                      .activa = row.activa,
                      .orden = row.orden,
                      .esBase = row.esBase,
                      .createdAt = row.createdAt,
                      .updatedAt = row.updatedAt});
}

CategoriasCompanion valuesOf(const Categoria& categoria)
{
    CategoriasCompanion values = CategoriasCompanion::insert(categoria.nombre());
    values.descripcion = SqliteCategoriaRepository::nullable(categoria.descripcion());
    values.codigoAfip = SqliteCategoriaRepository::nullable(categoria.codigoAfip());
    values.alicuotaIvaDefault = categoria.alicuotaIvaDefault();
    values.activa = categoria.activa();
    values.orden = categoria.orden();
    values.esBase = categoria.esBase();
    return values;
}

bool isNombreUniqueViolation(const db::SqliteException& error)
{
    const QString& text = error.sqliteMessage();
    return text.contains(QLatin1String("UNIQUE")) && text.contains(QLatin1String("categorias.nombre"));
}

QCoro::Task<CategoriaUsage> categoriaUsage(db::Executor& executor, qint64 id)
{
    db::SqlParams params{id, id, id, id};
    auto select = executor.select(
        QStringLiteral("SELECT (SELECT COUNT(*) FROM clients WHERE categoria_id = ?), "
                       "(SELECT COUNT(*) FROM subcategorias WHERE categoria_id = ?), "
                       "(SELECT COUNT(*) FROM master_fee WHERE categoria_id = ?), "
                       "(SELECT COUNT(*) FROM ledger_entry WHERE categoria_id_at_time = ?)"),
        std::move(params));
    const db::QueryResult result = co_await std::move(select);
    const auto& row = result.rows.at(0);
    CategoriaUsage usage;
    usage.clients = std::get<qint64>(row.at(0));
    usage.subcategorias = std::get<qint64>(row.at(1));
    usage.priceRows = std::get<qint64>(row.at(2));
    usage.ledgerEntries = std::get<qint64>(row.at(3));
    co_return usage;
}

QCoro::Task<void> removeUnused(db::Executor& tx, qint64 id)
{
    db::SqlParams params{id};
    auto exists = tx.select(QStringLiteral("SELECT 1 FROM categorias WHERE id = ?"), std::move(params));
    const db::QueryResult found = co_await std::move(exists);
    if (found.isEmpty())
        throw CategoriaNotFoundException(id);
    // The connection does not enforce the declared references: deleting a categoría in use
    // would leave clients, prices and history pointing at nothing.
    auto count = categoriaUsage(tx, id);
    const CategoriaUsage usage = co_await std::move(count);
    if (!usage.isEmpty())
        throw CategoriaInUseException(id, usage);
    db::SqlParams deleteParams{id};
    auto remove = tx.execute(QStringLiteral("DELETE FROM categorias WHERE id = ?"), std::move(deleteParams));
    const db::ExecResult result = co_await std::move(remove);
    if (result.changes == 0)
        throw CategoriaNotFoundException(id);
}

} // namespace

SqliteCategoriaRepository::SqliteCategoriaRepository(std::shared_ptr<const Clock> clock)
    : m_clock(clock ? std::move(clock) : std::make_shared<SystemClock>())
{
}

std::optional<QString> SqliteCategoriaRepository::nullable(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

QCoro::Task<QList<Categoria>> SqliteCategoriaRepository::list(db::Executor& executor, bool includeInactive)
{
    QString tail = includeInactive ? QString() : QStringLiteral("WHERE activa = 1 ");
    tail += QStringLiteral("ORDER BY orden ASC, nombre COLLATE ES ASC");
    auto select = db::selectAll(executor, categoriasTable(), std::move(tail));
    const std::vector<CategoriaRow> rows = co_await std::move(select);
    QList<Categoria> categorias;
    categorias.reserve(qsizetype(rows.size()));
    for (const CategoriaRow& row : rows)
        categorias.append(toDomain(row));
    co_return categorias;
}

QCoro::Task<Categoria> SqliteCategoriaRepository::get(db::Executor& executor, qint64 id)
{
    db::SqlParams params{id};
    auto select = db::selectAll(executor, categoriasTable(), QStringLiteral("WHERE id = ?"), std::move(params));
    const std::vector<CategoriaRow> rows = co_await std::move(select);
    if (rows.empty())
        throw CategoriaNotFoundException(id);
    co_return toDomain(rows.front());
}

QCoro::Task<qint64> SqliteCategoriaRepository::create(db::Executor& executor, Categoria categoria)
{
    try {
        auto insert = db::insertRow(executor, categoriasTable(), valuesOf(categoria));
        const qint64 id = co_await std::move(insert);
        co_return id;
    } catch (const db::SqliteException& error) {
        if (isNombreUniqueViolation(error))
            throw DuplicateCategoriaException(categoria.nombre());
        throw;
    }
}

QCoro::Task<void> SqliteCategoriaRepository::update(db::Executor& executor, Categoria categoria)
{
    CategoriasCompanion values = valuesOf(categoria);
    values.updatedAt = m_clock->nowUtc();
    db::SqlParams where{categoria.id()};
    qint64 changed = 0;
    try {
        auto update = db::updateRows(executor, categoriasTable(), values, QStringLiteral("id = ?"), std::move(where));
        changed = co_await std::move(update);
    } catch (const db::SqliteException& error) {
        if (isNombreUniqueViolation(error))
            throw DuplicateCategoriaException(categoria.nombre());
        throw;
    }
    if (changed == 0)
        throw CategoriaNotFoundException(categoria.id());
}

QCoro::Task<void> SqliteCategoriaRepository::remove(db::Executor& executor, qint64 id)
{
    auto task = db::inTransaction(executor, [id](db::Executor& tx) { return removeUnused(tx, id); });
    co_await std::move(task);
}

} // namespace tallyra
