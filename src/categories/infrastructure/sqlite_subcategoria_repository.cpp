/*
 * Reads and writes subcategorías in SQLite by describing them to the shared template
 * SqliteCategoryStore. Kind is that description: the table, the conversions between row and domain
 * object, the columns that can point at a subcategoría, and the exceptions to throw. The
 * repository's methods hand the caller's db::Executor on to m_store and return the store's task;
 * the two list methods also supply their own WHERE and ORDER BY text.
 */
#include "categories/infrastructure/sqlite_subcategoria_repository.h"

#include "categories/infrastructure/sqlite_categoria_repository.h"
#include "categories/infrastructure/sqlite_category_store.h"
#include "categories/schema/category_tables.h"

namespace tallyra {

namespace {

Subcategoria toDomain(const SubcategoriaRow& row)
{
    // Designated initialisers must follow the declaration order of the fields they name, so a
    // reordered field struct has to be matched here.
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

// Leaves id, createdAt and updatedAt out of the companion; the clock is handed to the store, not
// used here.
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

} // namespace

struct SqliteSubcategoriaRepository::Kind {
    using Entity = Subcategoria;
    using Row = SubcategoriaRow;
    static const SubcategoriasTable& table() { return subcategoriasTable(); }
    static Entity toDomain(const Row& row) { return tallyra::toDomain(row); }
    static SubcategoriasCompanion valuesOf(const Entity& subcategoria) { return tallyra::valuesOf(subcategoria); }
    static const std::vector<CategoryReference>& references()
    {
        // Pairs a table and column with the CategoriaUsage counter for it. The list is static, so
        // the returned reference stays valid.
        static const std::vector<CategoryReference> list = {
            {"clients", "subcategoria_id", &CategoriaUsage::clients},
            {"master_fee", "subcategoria_id", &CategoriaUsage::priceRows},
            {"ledger_entry", "subcategoria_id_at_time", &CategoriaUsage::ledgerEntries},
        };
        return list;
    }
    [[noreturn]] static void notFound(qint64 id) { throw SubcategoriaNotFoundException(id); }
    [[noreturn]] static void inUse(qint64 id, const CategoriaUsage& usage) { throw SubcategoriaInUseException(id, usage); }
    // A nombre already used in the categoría fails on the table's unique key, unchanged.
    static void refuseWrite(const db::SqliteException&, const Entity&) {}
};

SqliteSubcategoriaRepository::SqliteSubcategoriaRepository(std::shared_ptr<const Clock> clock)
    : m_store(std::make_unique<SqliteCategoryStore<Kind>>(std::move(clock)))
{
}

// Defined here, where Kind and the store are complete types; the header only declares them, and
// unique_ptr cannot delete an incomplete type.
SqliteSubcategoriaRepository::~SqliteSubcategoriaRepository() = default;

QCoro::Task<QList<Subcategoria>> SqliteSubcategoriaRepository::listAll(db::Executor& executor)
{
    return m_store->select(executor, QStringLiteral("WHERE activa = 1 ORDER BY categoria_id ASC, orden ASC"));
}

QCoro::Task<QList<Subcategoria>> SqliteSubcategoriaRepository::listByCategoria(db::Executor& executor,
                                                                              qint64 categoriaId, bool includeInactive)
{
    QString tail = QStringLiteral("WHERE categoria_id = ? ");
    if (!includeInactive)
        tail += QStringLiteral("AND activa = 1 ");
    // ES is not one of SQLite's built-in collations, so the connection must have it registered or
    // the query fails. With includeInactive false the text reads "WHERE categoria_id = ? AND
    // activa = 1 ORDER BY orden ASC, nombre COLLATE ES ASC"; the trailing spaces keep the pieces
    // apart.
    tail += QStringLiteral("ORDER BY orden ASC, nombre COLLATE ES ASC");
    return m_store->select(executor, std::move(tail), db::SqlParams{categoriaId});
}

QCoro::Task<Subcategoria> SqliteSubcategoriaRepository::get(db::Executor& executor, qint64 id)
{
    return m_store->get(executor, id);
}

QCoro::Task<qint64> SqliteSubcategoriaRepository::create(db::Executor& executor, Subcategoria subcategoria)
{
    return m_store->create(executor, std::move(subcategoria));
}

QCoro::Task<void> SqliteSubcategoriaRepository::update(db::Executor& executor, Subcategoria subcategoria)
{
    return m_store->update(executor, std::move(subcategoria));
}

QCoro::Task<void> SqliteSubcategoriaRepository::remove(db::Executor& executor, qint64 id)
{
    return m_store->remove(executor, id);
}

} // namespace tallyra
