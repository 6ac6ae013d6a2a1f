/*
 * Exercises the SQLite repository directly: validation, clashes, missing rows, deletion rules,
 * price rows and transactions. The store is handed an executor on each call, so the same method
 * runs either straight on the database or inside a transaction the caller has opened. Tests write
 * through the store and then check through it or with plain SQL, which catches rows left behind by
 * a failed write. Seeded services are dropped first, so totals count only what the test itself
 * made.
 */
#include "catalog_test_support.h"

#include "service_catalog/domain/service_catalog_exceptions.h"
#include "service_catalog/infrastructure/sqlite_service_catalog_repository.h"
#include "shared/domain/date_functions.h"

using namespace tallyra;
using tallyra::test::runTask;
using tallyra::test::thrownText;

namespace {

// The id is 0 because the row does not exist yet; tests use the id that createService returns.
Service newService(const QString& code, const QString& name = QStringLiteral("Servicio"), bool depends = true)
{
    return Service(0, code, name, Periodicity::monthly, true, ServiceTipo::recurring, depends);
}

// The id can be left out when adding, since the store assigns one, but an update needs it to find
// the row.
FeeEntry price(qint64 serviceId, qint64 categoriaId, qint64 cents, const QString& from, qint64 id = 0)
{
    return FeeEntry(id, serviceId, categoriaId, Money(cents), parseDateOnly(from));
}

// Wraps a body in a transaction that always fails at its end, after the body ran.
QCoro::Task<void> runThenFail(db::Executor& tx, std::function<QCoro::Task<void>(db::Executor&)> body)
{
    // The body is held by value in this coroutine's frame, so a lambda passed in stays alive while
    // its task is suspended. A coroutine lambda reads its captures from the lambda object itself,
    // so a dangling one would break here.
    auto work = body(tx);
    co_await std::move(work);
    // A type that the store's own failures do not use, so a test that expects it knows the body
    // got through without an error.
    throw StateError(QStringLiteral("caller gives up"));
}

class ServiceCatalogStoreTest : public ::testing::Test {
protected:
    test::CatalogDb db;
    void SetUp() override { db.dropSeededServices(); }
    // Keeps no database of its own, so the caller decides which executor, and thus which
    // transaction, a call belongs to.
    SqliteServiceCatalogRepository store;

    qint64 create(const QString& code, bool depends = true)
    {
        return runTask(store.createService(db.database, newService(code, QStringLiteral("Servicio ") + code, depends)));
    }
    QList<qint64> eligibility(qint64 serviceId) { return runTask(store.listEligibility(db.database, serviceId)); }
};

} // namespace

TEST_F(ServiceCatalogStoreTest, CodesAndNamesAreValidatedBeforeAnyStatement)
{
    struct Case {
        QString code;
        QString name;
        QString error; // empty: accepted
    };
    // The last case breaks both rules and expects the name error, so the name is checked before
    // the code. A name of blanks alone counts as missing. The trailing newline has its own case
    // because a pattern ending in $ would match just before it and let the code through.
    const Case cases[] = {
        {QStringLiteral("monotributo"), QStringLiteral("Monotributo"), {}},
        {QStringLiteral("iibb-2"), QStringLiteral("IIBB"), {}},
        {QStringLiteral("Iva"), QStringLiteral("IVA"), QStringLiteral("InvalidServiceCodeException(must be lowercase a-z 0-9 -, got \"Iva\")")},
        {QStringLiteral("iva mensual"), QStringLiteral("IVA"), QStringLiteral("InvalidServiceCodeException(must be lowercase a-z 0-9 -, got \"iva mensual\")")},
        {QStringLiteral("iva_m"), QStringLiteral("IVA"), QStringLiteral("InvalidServiceCodeException(must be lowercase a-z 0-9 -, got \"iva_m\")")},
        {QStringLiteral(""), QStringLiteral("IVA"), QStringLiteral("InvalidServiceCodeException(must be lowercase a-z 0-9 -, got \"\")")},
        {QStringLiteral("iva\n"), QStringLiteral("IVA"), QStringLiteral("InvalidServiceCodeException(must be lowercase a-z 0-9 -, got \"iva\n\")")},
        {QStringLiteral("Bad Code"), QStringLiteral("   "), QStringLiteral("InvalidServiceNameException(service name is required)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code.toStdString());
        const auto call = [&] { runTask(store.createService(db.database, newService(c.code, c.name))); };
        if (c.error.isEmpty()) {
            EXPECT_NO_THROW(call());
        } else {
            try {
                call();
                ADD_FAILURE() << "accepted";
            } catch (const Error& error) {
                // Caught as the base type; the text starts with the concrete exception's name, so
                // comparing it checks the type as well.
                EXPECT_EQ(error.toString(), c.error);
            }
        }
    }
    // Only the two accepted cases left a row.
    EXPECT_EQ(db.count(QStringLiteral("SELECT COUNT(*) FROM services")), 2);
    // Stored untrimmed, read back by code.
    runTask(store.createService(db.database, newService(QStringLiteral("x"), QStringLiteral("  Con blancos "))));
    const QList<Service> all = runTask(store.listServices(db.database));
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all.at(0).code(), QStringLiteral("iibb-2"));
    EXPECT_EQ(all.at(2).name(), QStringLiteral("  Con blancos "));
}

TEST_F(ServiceCatalogStoreTest, NewServiceIsEligibleForTheBaseCategoriasAndSetEligibilityReplacesThem)
{
    // A categoría that is not marked as base. A new service must not pick it up, though it can
    // still be given by name in an explicit list, as 7 is below.
    db.exec(QStringLiteral("INSERT INTO categorias (nombre, es_base) VALUES ('Propia', 0)"));
    const qint64 id = create(QStringLiteral("iva"));
    EXPECT_EQ(eligibility(id), (QList<qint64>{1, 2, 3, 4, 5, 6}));

    // The new list replaces the old one instead of adding to it, and the repeated 2 is stored
    // once.
    runTask(store.setEligibility(db.database, id, {5, 2, 2, 7}));
    EXPECT_EQ(eligibility(id), (QList<qint64>{2, 5, 7}));
    runTask(store.setEligibility(db.database, id, {}));
    EXPECT_TRUE(eligibility(id).isEmpty());

    // A service with no eligibility rows is still returned, with an empty list, where an inner
    // join would have lost it.
    const ServiceWithEligibility both = runTask(store.getServiceWithEligibility(db.database, id));
    EXPECT_EQ(both.service().code(), QStringLiteral("iva"));
    EXPECT_TRUE(both.eligibility().isEmpty());
}

TEST_F(ServiceCatalogStoreTest, SetEligibilityIsAllOrNothingAloneAndInsideACallersTransaction)
{
    const qint64 id = create(QStringLiteral("iva"));
    runTask(store.setEligibility(db.database, id, {2, 3}));
    // A write that fails half-way (the insert of 99) must leave the previous set.
    db.exec(QStringLiteral("CREATE TEMP TRIGGER refuse_99 BEFORE INSERT ON service_category_eligibility "
                           "WHEN NEW.categoria_id = 99 BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    // The old set has to survive even if 4 was already written, so the removal and the inserts
    // must share one transaction when the caller has none.
    EXPECT_THROW(runTask(store.setEligibility(db.database, id, {4, 99})), db::SqliteException);
    EXPECT_EQ(eligibility(id), (QList<qint64>{2, 3}));

    // Inside a caller's transaction it nests (no second BEGIN) and commits with it...
    SqliteServiceCatalogRepository* catalogue = &store;
    auto commit = [catalogue, id](db::Executor& tx) {
        return catalogue->setEligibility(tx, id, {6, 1});
    };
    // SQLite refuses a BEGIN inside an open transaction, so this would throw if setEligibility
    // always started its own.
    runTask(db::inTransaction(db.database, commit));
    EXPECT_EQ(eligibility(id), (QList<qint64>{1, 6}));

    // ...and rolls back with it.
    auto body = [catalogue, id](db::Executor& tx) {
        return catalogue->setEligibility(tx, id, {4});
    };
    // Runs the body to its end and then throws, so the set {4} is written inside the transaction
    // before being undone.
    auto failing = [body](db::Executor& tx) { return runThenFail(tx, body); };
    EXPECT_THROW(runTask(db::inTransaction(db.database, failing)), StateError);
    // Neither {4} nor an empty set remains: the rollback brings back the pair committed earlier.
    EXPECT_EQ(eligibility(id), (QList<qint64>{1, 6}));
}

TEST_F(ServiceCatalogStoreTest, CreateInsideAFailingTransactionLeavesNeitherServiceNorEligibility)
{
    SqliteServiceCatalogRepository* catalogue = &store;
    // Written as a coroutine because createService yields the new id while runThenFail wants a
    // task without a result; awaiting it here drops the id.
    auto body = [catalogue](db::Executor& tx) -> QCoro::Task<void> {
        auto create = catalogue->createService(tx, newService(QStringLiteral("iva")));
        co_await std::move(create);
    };
    auto failing = [body](db::Executor& tx) { return runThenFail(tx, body); };
    EXPECT_THROW(runTask(db::inTransaction(db.database, failing)), StateError);
    EXPECT_EQ(db.count(QStringLiteral("SELECT COUNT(*) FROM services")), 0);
    // Creating a service also writes its base eligibility, so both tables must be empty again
    // after the rollback.
    EXPECT_EQ(db.count(QStringLiteral("SELECT COUNT(*) FROM service_category_eligibility")), 0);
}

TEST_F(ServiceCatalogStoreTest, CodeClashesAndMissingRowsRaiseTheCatalogueFailures)
{
    const qint64 iva = create(QStringLiteral("iva"));
    const qint64 iibb = create(QStringLiteral("iibb"));

    EXPECT_EQ(thrownText<ServiceCodeAlreadyExistsException>([&] { create(QStringLiteral("iva")); }),
              QStringLiteral("ServiceCodeAlreadyExistsException(code=iva)"));
    // The refused create must not leave eligibility rows for a third service, so nothing may exist
    // outside the two known ids.
    EXPECT_EQ(db.count(QStringLiteral("SELECT COUNT(*) FROM service_category_eligibility WHERE service_id NOT IN (?, ?)"),
                       {iva, iibb}),
              0);

    // Renames iibb to a code that iva holds, so uniqueness must be enforced on update as well as
    // on create.
    const Service renamed(iibb, QStringLiteral("iva"), QStringLiteral("IIBB"), Periodicity::annual, true,
                          ServiceTipo::both, false);
    EXPECT_EQ(thrownText<ServiceCodeAlreadyExistsException>([&] { runTask(store.updateService(db.database, renamed)); }),
              QStringLiteral("ServiceCodeAlreadyExistsException(code=iva)"));
    EXPECT_EQ(runTask(store.getService(db.database, iibb)).code(), QStringLiteral("iibb"));

    // Differs from the stored row in all fields but the id, so the equality check below would
    // expose a column the update forgot.
    const Service changed(iibb, QStringLiteral("iibb-anual"), QStringLiteral("IIBB anual"), Periodicity::annual, false,
                          ServiceTipo::both, false);
    runTask(store.updateService(db.database, changed));
    EXPECT_EQ(runTask(store.getService(db.database, iibb)), changed);
    EXPECT_EQ(eligibility(iibb).size(), 6); // the eligibility stays

    EXPECT_EQ(thrownText<ServiceNotFoundException>([&] { runTask(store.getService(db.database, 999)); }),
              QStringLiteral("ServiceNotFoundException(id=999)"));
    // The code in this change already belongs to iibb, yet the missing id is what gets reported,
    // not a clash.
    EXPECT_EQ(thrownText<ServiceNotFoundException>([&] { runTask(store.updateService(db.database, changed.withId(999))); }),
              QStringLiteral("ServiceNotFoundException(id=999)"));
    EXPECT_EQ(thrownText<ServiceNotFoundException>([&] { runTask(store.deactivateService(db.database, 999)); }),
              QStringLiteral("ServiceNotFoundException(id=999)"));
    EXPECT_EQ(thrownText<ServiceNotFoundException>([&] { runTask(store.deleteService(db.database, 999)); }),
              QStringLiteral("ServiceNotFoundException(id=999)"));

    // The second call changes nothing in effect but must not be mistaken for a missing row, which
    // throws as shown above.
    runTask(store.deactivateService(db.database, iva));
    runTask(store.deactivateService(db.database, iva)); // already inactive: still fine
    EXPECT_FALSE(runTask(store.getService(db.database, iva)).active());

    // Unlike a single read, a lookup by a list of ids leaves out unknown ones without an error, so
    // the result can be shorter than the request.
    QList<Service> some = runTask(store.listServicesByIds(db.database, {iibb, 999}));
    ASSERT_EQ(some.size(), 1);
    EXPECT_EQ(some.at(0).id(), iibb);
    EXPECT_TRUE(runTask(store.listServicesByIds(db.database, {})).isEmpty());
}

TEST_F(ServiceCatalogStoreTest, AStoredCodeOutsideTheListsFailsTheRead)
{
    const qint64 id = create(QStringLiteral("iva"));
    // Lets the next statement store a tipo that the table's check would refuse, to reach the
    // reading side.
    db.exec(QStringLiteral("PRAGMA ignore_check_constraints = ON"));
    db.exec(QStringLiteral("UPDATE services SET tipo = 'weekly' WHERE id = ?"), {id});
    // An unknown code fails the whole read instead of falling back to some default tipo.
    EXPECT_THROW(runTask(store.getService(db.database, id)), ArgumentError);
}

TEST_F(ServiceCatalogStoreTest, DeletingIsRefusedWhileAnythingNamesTheService)
{
    const qint64 client = db.addClient(QStringLiteral("Cliente"), 1);
    // Each case attaches one kind of reference to the service id it is given.
    struct Case {
        const char* what;
        std::function<void(qint64)> reference;
    };
    // The lambdas capture the client and the fixture by reference, which is fine because they run
    // within this test. The ledger entry has deleted_at set and still blocks deletion: a
    // soft-deleted row keeps naming the service.
    const Case cases[] = {
        {"price row", [&](qint64 id) { runTask(store.addFeeEntry(db.database, price(id, 1, 1000, QStringLiteral("2024-01-01")))); }},
        {"assignment",
         [&](qint64 id) {
             db.exec(QStringLiteral("INSERT INTO service_assignment (client_id, service_id, start_date) VALUES (?, ?, '2024-01-01')"),
                     {client, id});
         }},
        {"soft-deleted ledger entry",
         [&](qint64 id) {
             db.exec(QStringLiteral("INSERT INTO ledger_entry (client_id, entry_type, amount_cents, description, occurred_at, "
                                    "service_id, deleted_at) VALUES (?, 'fee_accrual', 1000, 'x', "
                                    "'2024-01-01T00:00:00.000Z', ?, '2024-02-01T00:00:00.000Z')"),
                     {client, id});
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh service per case, s1 to s3, so that a refusal can only come from the one
        // reference just added.
        const qint64 id = create(QStringLiteral("s%1").arg(++n));
        c.reference(id);
        EXPECT_EQ(thrownText<ServiceHasReferencesException>([&] { runTask(store.deleteService(db.database, id)); }),
                  QStringLiteral("ServiceHasReferencesException(id=%1)").arg(id));
        // The refusal must leave the service in place.
        EXPECT_NO_THROW(runTask(store.getService(db.database, id)));
    }
    // This service still has its base eligibility rows, which do not count as references, and it
    // is active, so deletion needs no deactivation first.
    const qint64 free = create(QStringLiteral("libre"));
    runTask(store.deleteService(db.database, free));
    EXPECT_THROW(runTask(store.getService(db.database, free)), ServiceNotFoundException);
}

TEST_F(ServiceCatalogStoreTest, PriceRowsAreListedByCategoriaThenDateAndValidatedOnWrite)
{
    const qint64 id = create(QStringLiteral("iva"));
    const qint64 other = create(QStringLiteral("iibb"));
    // Added out of order, March before January and categoría 2 before 1, so the listing below can
    // only pass if the store sorts. It should give zero1, jan2, march2.
    const qint64 march2 = runTask(store.addFeeEntry(db.database, price(id, 2, 12000, QStringLiteral("2024-03-01"))));
    const qint64 jan2 = runTask(store.addFeeEntry(db.database, price(id, 2, 10000, QStringLiteral("2024-01-01"))));
    const qint64 zero1 = runTask(store.addFeeEntry(db.database, price(id, 1, 0, QStringLiteral("2024-06-01"), 555)));
    // A row of another service, which must not appear in the listing for the first.
    runTask(store.addFeeEntry(db.database, price(other, 1, 1, QStringLiteral("2024-01-01"))));

    const QList<FeeEntry> rows = runTask(store.listFeeEntries(db.database, id));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows.at(0), price(id, 1, 0, QStringLiteral("2024-06-01"), zero1)); // the given id is ignored
    EXPECT_EQ(rows.at(1).id(), jan2);
    EXPECT_EQ(rows.at(2).id(), march2);
    // Checks the stored form: the date is kept as a bare day without a time, and the subcategoría
    // is left null.
    EXPECT_EQ(db.count(QStringLiteral("SELECT COUNT(*) FROM master_fee WHERE effective_from = '2024-03-01' "
                                      "AND subcategoria_id IS NULL AND categoria_id = 2")),
              1);

    // The same service, categoría and date twice is refused; another categoría on that date is fine.
    EXPECT_EQ(thrownText<FeeEntryAlreadyExistsException>(
                  [&] { runTask(store.addFeeEntry(db.database, price(id, 2, 5, QStringLiteral("2024-03-01")))); }),
              QStringLiteral("FeeEntryAlreadyExistsException(service+category+date collide)"));
    EXPECT_NO_THROW(runTask(store.addFeeEntry(db.database, price(id, 3, 5, QStringLiteral("2024-03-01")))));
    // Moving march2 to 2024-01-01 collides with jan2. The categoría 0 passed here is ignored; the
    // clash comes from the stored categoría 2.
    EXPECT_EQ(thrownText<FeeEntryAlreadyExistsException>(
                  [&] { runTask(store.updateFeeEntry(db.database, price(id, 0, 9, QStringLiteral("2024-01-01"), march2))); }),
              QStringLiteral("FeeEntryAlreadyExistsException(service+category+date collide)"));

    // Amounts: negative never; zero on add only.
    EXPECT_EQ(thrownText<InvalidAmountException>(
                  [&] { runTask(store.addFeeEntry(db.database, price(id, 4, -1, QStringLiteral("2024-01-01")))); }),
              QStringLiteral("InvalidAmountException(amount must be positive)"));
    // The same row was added with amount 0 above, but an update to 0 is refused.
    EXPECT_THROW(runTask(store.updateFeeEntry(db.database, price(id, 1, 0, QStringLiteral("2024-06-01"), zero1))), InvalidAmountException);

    // An update changes amount and date only, never the row's service or categoría.
    runTask(store.updateFeeEntry(db.database, price(other, 7, 15000, QStringLiteral("2024-04-01"), march2)));
    const QList<FeeEntry> after = runTask(store.listFeeEntries(db.database, id));
    // The categoría 3 row sorts last. Its id was not kept when it was added, so it is taken from
    // the row itself and only the other fields are really compared.
    EXPECT_EQ(after.last(), price(id, 3, 5, QStringLiteral("2024-03-01"), after.last().id()));
    EXPECT_TRUE(after.contains(price(id, 2, 15000, QStringLiteral("2024-04-01"), march2)));

    EXPECT_EQ(thrownText<FeeEntryNotFoundException>(
                  [&] { runTask(store.updateFeeEntry(db.database, price(id, 1, 10, QStringLiteral("2024-01-01"), 999))); }),
              QStringLiteral("FeeEntryNotFoundException(id=999)"));
    runTask(store.deleteFeeEntry(db.database, jan2));
    // A second delete of the same id finds no row and says so.
    EXPECT_EQ(thrownText<FeeEntryNotFoundException>([&] { runTask(store.deleteFeeEntry(db.database, jan2)); }),
              QStringLiteral("FeeEntryNotFoundException(id=%1)").arg(jan2));
}
