/*
 * Tests the two SQLite stores directly: the order and filter of their lists, the columns they
 * write, the domain exceptions they raise and the deletes they refuse. Entities go in through
 * create and update and come back through get and the lists. Plain SQL is used where a row has to
 * break a rule or a column must be seen as stored. Each test has its own database with six
 * categorías, and eleven subcategorías under Monotributista, already in it, so expected counts and
 * new ids build on those.
 */
#include "catalog_test_support.h"

#include "categories/domain/categoria_exceptions.h"
#include "categories/infrastructure/sqlite_categoria_repository.h"
#include "categories/infrastructure/sqlite_subcategoria_repository.h"
#include "platform/clock.h"

using namespace tallyra;
using tallyra::test::runTask;
using tallyra::test::thrownText;

namespace {

// A whole second, so that updated_at, which is compared in seconds, can be matched exactly.
const QDateTime kNow = QDateTime(QDate(2025, 3, 10), QTime(12, 0), Qt::UTC);

QStringList nombres(const QList<Categoria>& list)
{
    QStringList names;
    for (const Categoria& c : list)
        names << c.nombre();
    return names;
}

QStringList nombres(const QList<Subcategoria>& list)
{
    QStringList names;
    for (const Subcategoria& s : list)
        names << s.nombre();
    return names;
}

class CategoriaStoreTest : public ::testing::Test {
protected:
    test::CatalogDb db;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(kNow);
    // Both stores share the one clock, so the times they write come from kNow and not from the
    // moment of the run.
    SqliteCategoriaRepository categorias{clock};
    SqliteSubcategoriaRepository subcategorias{clock};

    qint64 createCategoria(const QString& nombre, qint64 orden = 10, bool activa = true)
    {
        return runTask(categorias.create(db.database, Categoria({.id = 0, .nombre = nombre, .activa = activa, .orden = orden})));
    }
    qint64 createSub(qint64 categoriaId, const QString& nombre, qint64 orden = 0, bool activa = true)
    {
        return runTask(subcategorias.create(db.database, 
            Subcategoria({.categoriaId = categoriaId, .nombre = nombre, .activa = activa, .orden = orden})));
    }
};

} // namespace

TEST_F(CategoriaStoreTest, ListsByOrdenThenNombreInSpanishOrderAndFiltersInactive)
{
    const QStringList seeded = nombres(runTask(categorias.list(db.database)));
    EXPECT_EQ(seeded, (QStringList{"Monotributista", "Responsable Inscripto", "Persona física", "PyME / Sociedad",
                                   "Exento / Consumidor Final", "No aplica"}));
    // Same orden: names decide in Spanish order, accents and case aside ("Ámbito rural" before
    // "Persona física" before "PyME / Sociedad" before "zeta").
    createCategoria(QStringLiteral("zeta"), 2);
    createCategoria(QStringLiteral("Ámbito rural"), 2);
    createCategoria(QStringLiteral("Beta"), 2, false);
    // Five rows now share orden 2, the two seeded ones and the three just created, so the name
    // alone decides their order.
    db.exec(QStringLiteral("UPDATE categorias SET orden = 2 WHERE nombre IN ('Persona física', 'PyME / Sociedad')"));
    EXPECT_EQ(nombres(runTask(categorias.list(db.database))),
              (QStringList{"Monotributista", "Responsable Inscripto", "Ámbito rural", "Persona física",
                           "PyME / Sociedad", "zeta", "Exento / Consumidor Final", "No aplica"}));
    // mid(2, 5) skips the two seeded rows that come first and takes the five with orden 2. Beta,
    // inactive and so absent from the default list, shows up between "Ámbito rural" and "Persona
    // física".
    EXPECT_EQ(nombres(runTask(categorias.list(db.database, true))).mid(2, 5),
              (QStringList{"Ámbito rural", "Beta", "Persona física", "PyME / Sociedad", "zeta"}));

    db.exec(QStringLiteral("UPDATE categorias SET activa = 0"));
    EXPECT_TRUE(runTask(categorias.list(db.database)).isEmpty());
    EXPECT_EQ(runTask(categorias.list(db.database, true)).size(), 9);
}

TEST_F(CategoriaStoreTest, CreateAndUpdateWriteEveryFieldWithEmptyTextsAsNull)
{
    // descripcion is empty while codigoAfip and the rate are set, so the write is tried with both
    // missing and present values. Six rows are seeded, which makes 7 the next id whatever the
    // draft says.
    const Categoria draft({.id = 77,
                           .nombre = QStringLiteral("Propia"),
                           .descripcion = QString(),
                           .codigoAfip = QStringLiteral("X1"),
                           .alicuotaIvaDefault = 10.5,
                           .activa = false,
                           .orden = 4,
                           .esBase = false});
    const qint64 id = runTask(categorias.create(db.database, draft));
    EXPECT_EQ(id, 7); // the entity's id is ignored
    const Categoria stored = runTask(categorias.get(db.database, id));
    EXPECT_FALSE(stored.descripcion().has_value());
    EXPECT_EQ(stored.codigoAfip(), QStringLiteral("X1"));
    EXPECT_EQ(stored.alicuotaIvaDefault(), 10.5);
    EXPECT_FALSE(stored.activa());
    EXPECT_EQ(stored.orden(), 4);

    // The change starts from the stored fields because update writes the whole entity: a field
    // left at its default would replace what the row holds. An empty string and nullopt must both
    // end as NULL.
    CategoriaFields fields = stored.fields();
    fields.descripcion = QString();
    fields.codigoAfip = std::nullopt;
    fields.alicuotaIvaDefault = std::nullopt;
    fields.nombre = QStringLiteral("Propia 2");
    runTask(categorias.update(db.database, Categoria(fields)));
    // IS NULL is false for an empty string, so the count is 1 only if both forms of "no text"
    // reached the table as NULL.
    EXPECT_EQ(db.count(QStringLiteral("SELECT COUNT(*) FROM categorias WHERE id = ? AND descripcion IS NULL AND "
                                      "codigo_afip IS NULL AND alicuota_iva_default IS NULL AND nombre = 'Propia 2' "
                                      "AND updated_at = ?"),
                       {id, kNow.toSecsSinceEpoch()}),
              1);
    EXPECT_EQ(runTask(categorias.get(db.database, id)).createdAt(), stored.createdAt());
}

TEST_F(CategoriaStoreTest, DuplicateNamesAndMissingRows)
{
    EXPECT_EQ(thrownText<DuplicateCategoriaException>([&] { createCategoria(QStringLiteral("Monotributista")); }),
              QStringLiteral("DuplicateCategoriaException: nombre \"Monotributista\" already exists"));
    const qint64 lower = createCategoria(QStringLiteral("monotributista")); // case-sensitive comparison

    const Categoria renamed = runTask(categorias.get(db.database, lower));
    CategoriaFields fields = renamed.fields();
    fields.nombre = QStringLiteral("No aplica");
    EXPECT_EQ(thrownText<DuplicateCategoriaException>([&] { runTask(categorias.update(db.database, Categoria(fields))); }),
              QStringLiteral("DuplicateCategoriaException: nombre \"No aplica\" already exists"));
    EXPECT_EQ(runTask(categorias.get(db.database, lower)), renamed);

    // nombre is still "No aplica", which is taken, but no row has id 999, so the answer is not
    // found rather than duplicate.
    fields.id = 999;
    EXPECT_EQ(thrownText<CategoriaNotFoundException>([&] { runTask(categorias.update(db.database, Categoria(fields))); }),
              QStringLiteral("CategoriaNotFoundException: id 999 not found"));
    EXPECT_EQ(thrownText<CategoriaNotFoundException>([&] { runTask(categorias.get(db.database, 999)); }),
              QStringLiteral("CategoriaNotFoundException: id 999 not found"));
    EXPECT_EQ(thrownText<CategoriaNotFoundException>([&] { runTask(categorias.remove(db.database, 999)); }),
              QStringLiteral("CategoriaNotFoundException: id 999 not found"));
    EXPECT_EQ(thrownText<SubcategoriaNotFoundException>([&] { runTask(subcategorias.get(db.database, 999)); }),
              QStringLiteral("SubcategoriaNotFoundException: id 999 not found"));
    EXPECT_EQ(thrownText<SubcategoriaNotFoundException>([&] { runTask(subcategorias.remove(db.database, 999)); }),
              QStringLiteral("SubcategoriaNotFoundException: id 999 not found"));
    const Subcategoria ghost({.id = 999, .categoriaId = 1, .nombre = QStringLiteral("Z")});
    EXPECT_EQ(thrownText<SubcategoriaNotFoundException>([&] { runTask(subcategorias.update(db.database, ghost)); }),
              QStringLiteral("SubcategoriaNotFoundException: id 999 not found"));

    runTask(categorias.remove(db.database, lower));
    EXPECT_THROW(runTask(categorias.get(db.database, lower)), CategoriaNotFoundException);
}

TEST_F(CategoriaStoreTest, AStoredRowThatBreaksARuleFailsTheRead)
{
    // Plain SQL writes what the entity would refuse. Reading builds an entity from the row and its
    // rules run again, so one bad row fails the whole list instead of being skipped.
    db.exec(QStringLiteral("UPDATE categorias SET nombre = '   ' WHERE id = 2"));
    EXPECT_EQ(thrownText<CategoriaValidationException>([&] { runTask(categorias.list(db.database)); }),
              QStringLiteral("CategoriaValidationException: nombre must not be empty or blank"));
    // The limit is above zero, not from zero, so 0 is enough to break it; the text prints it as
    // 0.0 because the field is a double.
    db.exec(QStringLiteral("UPDATE subcategorias SET tope_facturacion = 0 WHERE nombre = 'B'"));
    EXPECT_EQ(thrownText<SubcategoriaValidationException>([&] { runTask(subcategorias.listAll(db.database)); }),
              QStringLiteral("SubcategoriaValidationException: topeFacturacion must be > 0, got: 0.0"));
}

TEST_F(CategoriaStoreTest, SubcategoriaListsAndWrites)
{
    const qint64 mono = db.categoriaId(QStringLiteral("Monotributista"));
    EXPECT_EQ(nombres(runTask(subcategorias.listByCategoria(db.database, mono))),
              (QStringList{"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K"}));

    // The parent is inactive on purpose: its active subcategorías must still be listed further
    // down.
    const qint64 other = createCategoria(QStringLiteral("Otra"), 9, false);
    EXPECT_TRUE(runTask(subcategorias.listByCategoria(db.database, other)).isEmpty());
    createSub(other, QStringLiteral("beta"), 1);
    createSub(other, QStringLiteral("Alfa"), 1);
    createSub(other, QStringLiteral("Cero"), 0, false);
    // Alfa and beta share orden 1, so the name decides and case doesn't count. With inactive rows
    // included, Cero comes first on its orden 0, although by name it would be last.
    EXPECT_EQ(nombres(runTask(subcategorias.listByCategoria(db.database, other))), (QStringList{"Alfa", "beta"}));
    EXPECT_EQ(nombres(runTask(subcategorias.listByCategoria(db.database, other, true))), (QStringList{"Cero", "Alfa", "beta"}));
    // Every active subcategoría, those of an inactive categoría too; by categoría, then orden.
    const QStringList all = nombres(runTask(subcategorias.listAll(db.database)));
    // The eleven seeded ones plus Alfa and beta.
    EXPECT_EQ(all.size(), 13);
    EXPECT_EQ(all.first(), QStringLiteral("A"));
    EXPECT_FALSE(all.contains(QStringLiteral("Cero")));

    // The same name twice in one categoría fails on the table's key, untranslated.
    EXPECT_THROW(createSub(other, QStringLiteral("Alfa")), db::SqliteException);
    // Names are unique within a categoría, not across them: other already has an Alfa, and mono
    // can take its own.
    EXPECT_NO_THROW(createSub(mono, QStringLiteral("Alfa")));

    // The empty codigoAfip must read back as no value, and the 55 must give way to an id chosen by
    // the database.
    const qint64 id = runTask(subcategorias.create(db.database, Subcategoria({.id = 55,
                                                                 .categoriaId = other,
                                                                 .nombre = QStringLiteral("Tope"),
                                                                 .codigoAfip = QString(),
                                                                 .alicuotaIva = 21.0,
                                                                 .topeFacturacion = 5000000.0,
                                                                 .descripcion = QStringLiteral("d"),
                                                                 .orden = 3})));
    Subcategoria stored = runTask(subcategorias.get(db.database, id));
    EXPECT_NE(id, 55);
    EXPECT_FALSE(stored.codigoAfip().has_value());
    EXPECT_EQ(stored.topeFacturacion(), 5000000.0);

    SubcategoriaFields fields = stored.fields();
    fields.categoriaId = mono; // moving it is a plain update
    fields.alicuotaIva = std::nullopt;
    fields.topeFacturacion = std::nullopt;
    fields.descripcion = QString();
    runTask(subcategorias.update(db.database, Subcategoria(fields)));
    // The count is 1 only if the move, the three cleared columns and the time of the update all
    // reached the same row.
    EXPECT_EQ(db.count(QStringLiteral("SELECT COUNT(*) FROM subcategorias WHERE id = ? AND categoria_id = ? AND "
                                      "alicuota_iva IS NULL AND tope_facturacion IS NULL AND descripcion IS NULL "
                                      "AND updated_at = ?"),
                       {id, mono, kNow.toSecsSinceEpoch()}),
              1);
}

TEST_F(CategoriaStoreTest, DeletingACategoriaOrSubcategoriaInUseIsRefused)
{
    // use ties a fresh categoría and its subcategoría to something, and the two texts are the
    // usage that each refusal should then name. The categoría's text counts "1 subcategoría" in
    // each row, because it owns one when its delete is tried.
    struct Case {
        const char* what;
        std::function<void(qint64 categoria, qint64 subcategoria)> use;
        QString categoriaUsage;    // inside "(...)" of the categoría's refusal
        QString subcategoriaUsage; // empty: the subcategoría is free to go
    };
    const Case cases[] = {
        {"client with categoría", [&](qint64 c, qint64) { db.addClient(QStringLiteral("Ana"), c); },
         QStringLiteral("1 cliente y 1 subcategoría"), {}},
        {"client with subcategoría", [&](qint64 c, qint64 s) { db.addClient(QStringLiteral("Ana"), c, s); },
         QStringLiteral("1 cliente y 1 subcategoría"), QStringLiteral("1 cliente")},
        {"price rows",
         [&](qint64 c, qint64 s) {
             // Two rows name the categoría and the next insert names only the subcategoría. The
             // categoría counts 2 and the subcategoría 1: the price of a subcategoría isn't added
             // to its parent's.
             db.exec(QStringLiteral("INSERT INTO master_fee (service_id, categoria_id, amount_cents, effective_from) "
                                    "VALUES (1, ?, 100, '2024-01-01'), (1, ?, 200, '2024-02-01')"),
                     {c, c});
             db.exec(QStringLiteral("INSERT INTO master_fee (service_id, subcategoria_id, amount_cents, effective_from) "
                                    "VALUES (1, ?, 100, '2024-01-01')"),
                     {s});
         },
         QStringLiteral("1 subcategoría y 2 precios del arancel"), QStringLiteral("1 precio del arancel")},
        {"ledger history",
         [&](qint64 c, qint64 s) {
             // The client belongs to categoría 1 and not to c, so the ledger entry alone brings c
             // and s into use. The ids kept in the _at_time columns block a delete even though the
             // client itself is in another categoría.
             const qint64 client = db.addClient(QStringLiteral("Ana"), 1);
             db.exec(QStringLiteral("INSERT INTO ledger_entry (client_id, entry_type, amount_cents, description, "
                                    "occurred_at, categoria_id_at_time, subcategoria_id_at_time) VALUES (?, "
                                    "'fee_accrual', 100, 'x', '2024-01-01T00:00:00.000Z', ?, ?)"),
                     {client, c, s});
         },
         QStringLiteral("1 subcategoría y 1 movimiento de cuenta corriente"),
         QStringLiteral("1 movimiento de cuenta corriente")},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Names must be unique, so n gives each case its own categoría; what earlier cases left
        // behind then can't add to its counts.
        const qint64 categoria = createCategoria(QStringLiteral("Cat %1").arg(++n));
        const qint64 sub = createSub(categoria, QStringLiteral("S"));
        c.use(categoria, sub);

        // A subcategoría that nothing uses does go, and S2 takes its place so that the categoría
        // still owns the one its expected text counts.
        if (c.subcategoriaUsage.isEmpty()) {
            runTask(subcategorias.remove(db.database, sub));
            EXPECT_THROW(runTask(subcategorias.get(db.database, sub)), SubcategoriaNotFoundException);
            createSub(categoria, QStringLiteral("S2"));
        } else {
            EXPECT_EQ(thrownText<SubcategoriaInUseException>([&] { runTask(subcategorias.remove(db.database, sub)); }),
                      QStringLiteral("SubcategoriaInUseException: No se puede eliminar la subcategoría porque está en uso (")
                          + c.subcategoriaUsage + QStringLiteral("). Desactivala en lugar de eliminarla."));
            // A refusal must leave the row where it was; the same is checked for the categoría
            // below.
            EXPECT_NO_THROW(runTask(subcategorias.get(db.database, sub)));
        }
        EXPECT_EQ(thrownText<CategoriaInUseException>([&] { runTask(categorias.remove(db.database, categoria)); }),
                  QStringLiteral("CategoriaInUseException: No se puede eliminar la categoría porque está en uso (")
                      + c.categoriaUsage + QStringLiteral("). Desactivala en lugar de eliminarla."));
        EXPECT_NO_THROW(runTask(categorias.get(db.database, categoria)));
    }
}

TEST_F(CategoriaStoreTest, ARefusedDeleteInsideACallersTransactionUndoesTheWholeTransaction)
{
    const qint64 categoria = createCategoria(QStringLiteral("Usada"));
    db.addClient(QStringLiteral("Ana"), categoria);
    SqliteCategoriaRepository* store = &categorias;
    // The captures live in the lambda object and not in the coroutine frame, so body is a named
    // variable that outlives the run.
    auto body = [store, categoria](db::Executor& tx) -> QCoro::Task<void> {
        // Both steps go through tx, so the update and the delete belong to the same transaction.
        auto rename = tx.execute(QStringLiteral("UPDATE categorias SET descripcion = 'tocada' WHERE id = ?"), {categoria});
        co_await std::move(rename);
        auto remove = store->remove(tx, categoria);
        co_await std::move(remove);
    };
    // The client makes the delete fail, and the refusal comes out through inTransaction with its
    // type unchanged.
    EXPECT_THROW(runTask(db::inTransaction(db.database, body)), CategoriaInUseException);
    // The update had already run when the delete was refused. Finding descripcion without a value
    // shows that it was rolled back too.
    EXPECT_FALSE(runTask(categorias.get(db.database, categoria)).descripcion().has_value());
}
