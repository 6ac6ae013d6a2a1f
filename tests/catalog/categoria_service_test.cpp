#include "catalog_test_support.h"

#include "categories/application/categoria_name_lookup.h"
#include "categories/application/categoria_providers.h"
#include "categories/domain/categoria_exceptions.h"
#include "categories/infrastructure/sqlite_categoria_repository.h"
#include "categories/infrastructure/sqlite_subcategoria_repository.h"

using namespace tallyra;
using tallyra::test::runTask;
using tallyra::test::thrownText;

namespace {

// The preference as the settings store keeps it: no row until the first save.
class FakePreference final : public EnableSubcategoriasPreference {
public:
    // Empty plays the missing row, which getEnableSubcategorias reads as on. A stored false is
    // different and reads as off.
    std::optional<bool> stored;
    bool failSaves = false;
    bool failReads = false;
    QList<bool> saves;

    QCoro::Task<bool> getEnableSubcategorias() override
    {
        if (failReads)
            throw StateError(QStringLiteral("preferences unreadable"));
        co_return stored.value_or(true);
    }
    QCoro::Task<void> setEnableSubcategorias(bool value) override
    {
        // The value is recorded before a failure is raised, so saves also lists attempts that
        // never reached stored.
        saves.append(value);
        if (failSaves)
            throw StateError(QStringLiteral("disk full"));
        stored = value;
        co_return;
    }
};

// Counts list reads, to see that readers share one load.
class CountingCategorias final : public CategoriaRepository {
public:
    explicit CountingCategorias(std::shared_ptr<CategoriaRepository> inner) : m_inner(std::move(inner)) {}
    int lists = 0;
    QCoro::Task<QList<Categoria>> list(db::Executor& e, bool includeInactive) override
    {
        // list is not a coroutine itself: the count goes up at the call, and the inner store's
        // task is handed back for the caller to await.
        ++lists;
        return m_inner->list(e, includeInactive);
    }
    QCoro::Task<Categoria> get(db::Executor& e, qint64 id) override { return m_inner->get(e, id); }
    QCoro::Task<qint64> create(db::Executor& e, Categoria c) override { return m_inner->create(e, std::move(c)); }
    QCoro::Task<void> update(db::Executor& e, Categoria c) override { return m_inner->update(e, std::move(c)); }
    QCoro::Task<void> remove(db::Executor& e, qint64 id) override { return m_inner->remove(e, id); }

private:
    std::shared_ptr<CategoriaRepository> m_inner;
};

// The list is taken by value, so the coroutine frame owns a copy and a later change to the
// fixture's list can't reach a task already made.
QCoro::Task<QList<SubcategoriaDependentClient>> listOf(QList<SubcategoriaDependentClient> clients)
{
    co_return clients;
}

QCoro::Task<QList<SubcategoriaDependentFlow>> listOf(QList<SubcategoriaDependentFlow> flows)
{
    co_return flows;
}

QStringList nombres(const QList<Categoria>& list)
{
    QStringList names;
    for (const Categoria& c : list)
        names << c.nombre();
    return names;
}

// Members are built in the order they are declared, and they need it: service takes the stores and
// the database, and providers takes service and preference. The service reaches its categorías
// through CountingCategorias, which is how a test sees the number of list reads.
class CategoriaServiceTest : public ::testing::Test {
protected:
    test::CatalogDb db;
    std::shared_ptr<CountingCategorias> categorias =
        std::make_shared<CountingCategorias>(std::make_shared<SqliteCategoriaRepository>());
    std::shared_ptr<SqliteSubcategoriaRepository> subcategorias = std::make_shared<SqliteSubcategoriaRepository>();
    std::shared_ptr<CategoriaService> service =
        std::make_shared<CategoriaService>(categorias, subcategorias, db.database);
    std::shared_ptr<FakePreference> preference = std::make_shared<FakePreference>();
    QList<SubcategoriaDependentClient> clients;
    QList<SubcategoriaDependentFlow> flows;
    // The lambdas read clients and flows when they are called, not when providers is built, so a
    // test can fill the lists afterwards.
    CategoriaProviders providers{service, preference,
                                 SubcategoriaDependencySources{[this] { return listOf(clients); },
                                                               [this] { return listOf(flows); }}};

    qint64 createCategoria(const QString& nombre, bool activa = true)
    {
        return runTask(service->createCategoria(Categoria({.nombre = nombre, .activa = activa, .orden = 9})));
    }
};

} // namespace

TEST_F(CategoriaServiceTest, BaseCategoriasAreNeverDeletedUserOnesAre)
{
    const qint64 noAplica = db.categoriaId(QStringLiteral("No aplica"));
    EXPECT_EQ(thrownText<BaseCategoriaNotDeletableException>([&] { runTask(service->deleteCategoria(noAplica)); }),
              QStringLiteral("BaseCategoriaNotDeletableException: categoria id %1 is base (esBase=true)").arg(noAplica));
    // get throws for a missing row, so this shows that the refused delete left the categoría in
    // place.
    EXPECT_NO_THROW(runTask(categorias->get(db.database, noAplica)));

    const qint64 own = createCategoria(QStringLiteral("Propia"));
    runTask(service->deleteCategoria(own));
    EXPECT_THROW(runTask(categorias->get(db.database, own)), CategoriaNotFoundException);
    EXPECT_EQ(thrownText<CategoriaNotFoundException>([&] { runTask(service->deleteCategoria(own)); }),
              QStringLiteral("CategoriaNotFoundException: id %1 not found").arg(own));
}

TEST_F(CategoriaServiceTest, SubcategoriasNeedAnExistingParentActiveOrNot)
{
    const Subcategoria orphan({.categoriaId = 999, .nombre = QStringLiteral("Z")});
    EXPECT_EQ(thrownText<CategoriaNotFoundException>([&] { runTask(service->createSubcategoria(orphan)); }),
              QStringLiteral("CategoriaNotFoundException: id 999 not found"));
    EXPECT_EQ(db.count(QStringLiteral("SELECT COUNT(*) FROM subcategorias WHERE categoria_id = 999")), 0);

    // An inactive parent is good enough for a new subcategoría. What is refused is a parent that
    // doesn't exist, both on create and when an update moves the row to 999.
    const qint64 inactive = createCategoria(QStringLiteral("Dormida"), false);
    const qint64 id = runTask(service->createSubcategoria(Subcategoria({.categoriaId = inactive, .nombre = QStringLiteral("Z")})));
    SubcategoriaFields moved = runTask(subcategorias->get(db.database, id)).fields();
    moved.categoriaId = 999;
    EXPECT_THROW(runTask(service->updateSubcategoria(Subcategoria(moved))), CategoriaNotFoundException);
    EXPECT_EQ(runTask(subcategorias->get(db.database, id)).categoriaId(), inactive);

    EXPECT_EQ(runTask(service->listSubcategoriasByCategoria(inactive)).size(), 1);
    runTask(service->deleteSubcategoria(id));
    EXPECT_TRUE(runTask(service->listSubcategoriasByCategoria(inactive, true)).isEmpty());
}

TEST_F(CategoriaServiceTest, ListProvidersLoadOnceShareTheLoadAndHoldUntilInvalidated)
{
    createCategoria(QStringLiteral("Dormida"), false);
    auto& active = providers.categoriasProvider();
    auto& all = providers.categoriasIncludingInactiveProvider();

    // Two readers while the first load runs: one read of the store.
    QCoro::Task<QList<Categoria>> first = active.get();
    QCoro::Task<QList<Categoria>> second = active.get();
    // Both tasks exist before either is run to its end, so the second reader joins the load that
    // the first one began.
    const QList<Categoria> a = runTask(std::move(first));
    EXPECT_EQ(runTask(std::move(second)), a);
    EXPECT_EQ(categorias->lists, 1);
    EXPECT_FALSE(nombres(a).contains(QStringLiteral("Dormida")));
    EXPECT_EQ(nombres(runTask(all.get())), nombres(a) << QStringLiteral("Dormida"));

    createCategoria(QStringLiteral("Nueva"));
    EXPECT_EQ(runTask(active.get()), a); // held: no change feed
    // One read for the active list and one for the list with inactive rows; asking active again
    // after the write added none.
    EXPECT_EQ(categorias->lists, 2);

    providers.invalidateCategoriaLists();
    EXPECT_FALSE(active.peek());
    EXPECT_TRUE(nombres(runTask(active.get())).contains(QStringLiteral("Nueva")));
}

TEST_F(CategoriaServiceTest, AFailedListIsHeldAsAFailureUntilInvalidated)
{
    const qint64 mono = db.categoriaId(QStringLiteral("Monotributista"));
    auto& bySub = providers.subcategoriasByCategoriaProvider(mono);
    // Each ask for the same categoría id gives the same object, so a failure it holds is seen by
    // its other users too.
    EXPECT_EQ(&bySub, &providers.subcategoriasByCategoriaProvider(mono));
    // Plain SQL gets past the entity's rules, so the blank name only comes to light when the row
    // is read back.
    db.exec(QStringLiteral("UPDATE subcategorias SET nombre = ' ' WHERE nombre = 'C'"));
    EXPECT_THROW(runTask(bySub.get()), SubcategoriaValidationException);
    EXPECT_EQ(bySub.state(), CachedFutureBase::State::error);

    // The row is valid again, yet the held failure is still thrown until the lists are
    // invalidated. C also becomes inactive here, which leaves 10 of the 11 seeded subcategorías in
    // the active list and 11 in the full one.
    db.exec(QStringLiteral("UPDATE subcategorias SET nombre = 'C', activa = 0 WHERE nombre = ' '"));
    EXPECT_THROW(runTask(bySub.get()), SubcategoriaValidationException);
    providers.invalidateCategoriaLists();
    EXPECT_EQ(runTask(bySub.get()).size(), 10);
    EXPECT_EQ(runTask(providers.subcategoriasByCategoriaIncludingInactiveProvider(mono).get()).size(), 11);
}

TEST_F(CategoriaServiceTest, SwitchReadsAsOnWithoutAStoredValueAndSavesChanges)
{
    EnableSubcategoriasNotifier& notifier = providers.enableSubcategoriasProvider();
    EXPECT_TRUE(notifier.isEnabled()); // on while it has no value yet
    EXPECT_TRUE(runTask(notifier.build()));
    EXPECT_EQ(notifier.value(), true);

    runTask(notifier.set(false));
    EXPECT_EQ(notifier.value(), false);
    EXPECT_FALSE(notifier.isEnabled());
    EXPECT_EQ(preference->stored, false);
    runTask(notifier.set(true));
    EXPECT_EQ(preference->saves, (QList<bool>{false, true}));
}

TEST_F(CategoriaServiceTest, AFailedSaveShowsTheErrorThenThePreviousValueAndReachesTheCaller)
{
    struct Case {
        std::optional<bool> stored;
        bool readFails;
        bool newValue;
        bool expectedBack;
    };
    // Previous value: the current one, or on when there is none (loading or failed).
    const Case cases[] = {{false, false, true, false}, {true, false, false, true}, {false, true, false, true}};
    // Each row fails a save from a different start. Stored false, set to true, goes back to false;
    // stored true, set to false, goes back to true; with an unreadable preference there is no
    // current value, so the switch goes back to on.
    for (const Case& c : cases) {
        auto pref = std::make_shared<FakePreference>();
        pref->stored = c.stored;
        pref->failReads = c.readFails;
        EnableSubcategoriasNotifier notifier(pref);
        try {
            runTask(notifier.build());
        } catch (const StateError&) {
            EXPECT_TRUE(c.readFails) << "only a failed read stops the build";
        }
        // Saves fail and changes are recorded only from here on, after build, so seen holds the
        // statuses of the set call alone.
        pref->failSaves = true;
        QList<EnableSubcategoriasNotifier::Status> seen;
        QObject::connect(&notifier, &EnableSubcategoriasNotifier::changed, [&] { seen.append(notifier.status()); });
        EXPECT_EQ(thrownText<StateError>([&] { runTask(notifier.set(c.newValue)); }),
                  QStringLiteral("StateError: disk full"));
        using S = EnableSubcategoriasNotifier::Status;
        EXPECT_EQ(seen, (QList<S>{S::data, S::error, S::data}));
        EXPECT_EQ(notifier.value(), c.expectedBack);
    }
}

TEST_F(CategoriaServiceTest, DependenciesListWhatUsesSubcategoriasInSpanishOrder)
{
    // Client 3 has no subcategoría and flow 3 has an empty filter, so both are left out of the
    // answer. Byte order would put "Zapata" first and "álvarez" last; Spanish order sets case and
    // accent aside here.
    clients = {{1, QStringLiteral("álvarez"), 3}, {2, QStringLiteral("Zapata"), 4}, {3, QStringLiteral("Sin sub"), {}},
               {4, QStringLiteral("beta"), 3}};
    flows = {{1, QStringLiteral("recordatorio"), {2}}, {2, QStringLiteral("Aviso"), {5, 1}},
             {3, QStringLiteral("todos"), {}}};
    auto& dependencies = providers.subcategoriaDependenciesProvider();

    // Asked before any screen loaded the subcategorías: no names, but clients and flows.
    const SubcategoriaDependencies early = runTask(dependencies.get());
    EXPECT_TRUE(early.subcategoriasById.empty());
    QStringList names;
    for (const auto& client : early.clients)
        names << client.businessName;
    EXPECT_EQ(names, (QStringList{"álvarez", "beta", "Zapata"}));
    ASSERT_EQ(early.flows.size(), 2);
    EXPECT_EQ(early.flows.at(0).nombre, QStringLiteral("Aviso"));

    // The names come from the shared list once it is loaded. The earlier answer was built without
    // them, so it is dropped and asked for again.
    runTask(providers.subcategoriasProvider().get());
    dependencies.invalidate();
    const SubcategoriaDependencies later = runTask(dependencies.get());
    EXPECT_EQ(later.subcategoriasById.size(), 11u);
    EXPECT_EQ(later.subcategoriasById.at(3).nombre(), QStringLiteral("C"));
}

// What the switch names before it may go off: each client with its subcategoría and each flow
// with the ones its filter names, in its order; an id the shared list does not know is left out,
// and every ask reads the clients and flows afresh.
TEST_F(CategoriaServiceTest, SubcategoriaUsersAreNamedByTheSharedListAndReadAfresh)
{
    // Reading the list here also loads the shared provider that the names come from. The two
    // asserts then make sure that 1, 3 and 5 are known and 99 is not, which the expected values
    // rest on.
    QHash<qint64, QString> named;
    for (const Subcategoria& subcategoria : runTask(providers.subcategoriasProvider().get()))
        named.insert(subcategoria.id(), subcategoria.nombre());
    ASSERT_TRUE(named.contains(1) && named.contains(3) && named.contains(5));
    ASSERT_FALSE(named.contains(99));
    clients = {{1, QStringLiteral("Zapata"), 3}, {2, QStringLiteral("Sin sub"), {}},
               {3, QStringLiteral("Borrada"), 99}};
    // The filter {5, 99, 1} gives the names of 5 and 1, in that order. A client or flow whose ids
    // are all unknown still appears, with no names, while client 2, which has no subcategoría,
    // does not.
    flows = {{7, QStringLiteral("Aviso"), {5, 99, 1}}, {8, QStringLiteral("Solo borradas"), {99}}};

    const SubcategoriaUsers users = runTask(providers.subcategoriaUsers());
    EXPECT_EQ(users.clients, (QList<SubcategoriaUser>{{3, QStringLiteral("Borrada"), {}},
                                                      {1, QStringLiteral("Zapata"), {named.value(3)}}}));
    EXPECT_EQ(users.flows, (QList<SubcategoriaUser>{{7, QStringLiteral("Aviso"), {named.value(5), named.value(1)}},
                                                    {8, QStringLiteral("Solo borradas"), {}}}));

    clients.clear();
    flows.clear();
    EXPECT_TRUE(runTask(providers.subcategoriaUsers()).isEmpty());
}

TEST_F(CategoriaServiceTest, CategoriaNameLookupAnswersNothingInsteadOfFailing)
{
    const CategoriaNameLookup lookup = makeCategoriaNameLookup(categorias, db.database);
    EXPECT_EQ(runTask(lookup(db.categoriaId(QStringLiteral("No aplica")))), QStringLiteral("No aplica"));
    // The store's get throws for an unknown id; the lookup turns that into an empty optional, so
    // its callers need no catch for a missing row.
    EXPECT_EQ(runTask(lookup(999)), std::nullopt);
}
