#include "categories/infrastructure/sqlite_categoria_repository.h"

#include "categories/infrastructure/sqlite_category_store.h"
#include "categories/schema/category_tables.h"

namespace tallyra {

namespace {

// If the Categoria constructor refuses a row, the exception ends the whole read; the row is not
// skipped.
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

// The entity's id and timestamps are left out on purpose: update matches the id in its WHERE and
// sets updatedAt itself after this call.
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

// SQLite names the column in its text, as in "UNIQUE constraint failed: categorias.nombre". Both
// fragments are required so that a clash on another column is not reported as a duplicate nombre.
bool isNombreUniqueViolation(const db::SqliteException& error)
{
    const QString& text = error.sqliteMessage();
    return text.contains(QLatin1String("UNIQUE")) && text.contains(QLatin1String("categorias.nombre"));
}

} // namespace

struct SqliteCategoriaRepository::Kind {
    using Entity = Categoria;
    using Row = CategoriaRow;
    static const CategoriasTable& table() { return categoriasTable(); }
    static Entity toDomain(const Row& row) { return tallyra::toDomain(row); }
    static CategoriasCompanion valuesOf(const Entity& categoria) { return tallyra::valuesOf(categoria); }
    // The store builds one COUNT per entry and reads the columns back in this order, so 2 clients
    // and 3 price rows arrive as 2, 0, 3, 0. A new table that refers to categorías needs an entry,
    // or deletes will not notice its rows.
    static const std::vector<CategoryReference>& references()
    {
        static const std::vector<CategoryReference> list = {
            {"clients", "categoria_id", &CategoriaUsage::clients},
            {"subcategorias", "categoria_id", &CategoriaUsage::subcategorias},
            {"master_fee", "categoria_id", &CategoriaUsage::priceRows},
            {"ledger_entry", "categoria_id_at_time", &CategoriaUsage::ledgerEntries},
        };
        return list;
    }
    // Has to throw: the store's get goes straight on to found.front(), which is invalid on an
    // empty list.
    [[noreturn]] static void notFound(qint64 id) { throw CategoriaNotFoundException(id); }
    [[noreturn]] static void inUse(qint64 id, const CategoriaUsage& usage) { throw CategoriaInUseException(id, usage); }
    static void refuseWrite(const db::SqliteException& error, const Entity& categoria)
    {
        if (isNombreUniqueViolation(error))
            throw DuplicateCategoriaException(categoria.nombre());
    }
};


SqliteCategoriaRepository::SqliteCategoriaRepository(std::shared_ptr<const Clock> clock)
    : m_store(std::make_unique<SqliteCategoryStore<Kind>>(std::move(clock)))
{
}

// Defined here, where Kind and the store are complete types; the unique_ptr could not delete them
// from the header.
SqliteCategoriaRepository::~SqliteCategoriaRepository() = default;

std::optional<QString> SqliteCategoriaRepository::nullable(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

QCoro::Task<QList<Categoria>> SqliteCategoriaRepository::list(db::Executor& executor, bool includeInactive)
{
    // The blank after the 1 separates this piece from ORDER BY.
    QString tail = includeInactive ? QString() : QStringLiteral("WHERE activa = 1 ");
    // ES is not a collation built into SQLite, so the connection must have it registered or the
    // statement fails.
    tail += QStringLiteral("ORDER BY orden ASC, nombre COLLATE ES ASC");
    // The store's task is returned without being awaited, so this repository and the executor must
    // both outlive it; the same goes for the methods below.
    return m_store->select(executor, std::move(tail));
}

QCoro::Task<Categoria> SqliteCategoriaRepository::get(db::Executor& executor, qint64 id)
{
    return m_store->get(executor, id);
}

QCoro::Task<qint64> SqliteCategoriaRepository::create(db::Executor& executor, Categoria categoria)
{
    return m_store->create(executor, std::move(categoria));
}

QCoro::Task<void> SqliteCategoriaRepository::update(db::Executor& executor, Categoria categoria)
{
    return m_store->update(executor, std::move(categoria));
}

QCoro::Task<void> SqliteCategoriaRepository::remove(db::Executor& executor, qint64 id)
{
    return m_store->remove(executor, id);
}

} // namespace tallyra
