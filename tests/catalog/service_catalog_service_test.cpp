/*
 * Runs the catalogue service over a real SQLite store and checks what it adds to the store:
 * optional eligibility lists, date texts, amount limits and a cached service list. A call goes
 * from the service to the repository and into the test database, and results are read back through
 * the service, the store or a plain count. The seeded services are removed before a test starts,
 * so counts and list positions depend only on what that test creates.
 */
#include "catalog_test_support.h"

#include "service_catalog/application/service_catalog_service.h"
#include "service_catalog/application/services_provider.h"
#include "service_catalog/domain/service_catalog_exceptions.h"
#include "service_catalog/infrastructure/sqlite_service_catalog_repository.h"
#include "shared/domain/amount_range.h"
#include "shared/domain/format_exception.h"

#include <limits>

using namespace tallyra;
using tallyra::test::runTask;

namespace {

// Members are built in declaration order, and the service takes both the store and the database,
// so it must stay declared after them.
class ServiceCatalogServiceTest : public ::testing::Test {
protected:
    test::CatalogDb db;
    void SetUp() override { db.dropSeededServices(); }
    std::shared_ptr<SqliteServiceCatalogRepository> store = std::make_shared<SqliteServiceCatalogRepository>();
    std::shared_ptr<ServiceCatalogService> service = std::make_shared<ServiceCatalogService>(store, db.database);

    // Leaving out the list and passing an empty one mean different things: the first keeps the
    // base categorías, the second makes the service eligible for none. The unusual periodicity and
    // tipo let a read-back show that they were really stored.
    qint64 create(const QString& code, std::optional<QList<qint64>> eligible = std::nullopt)
    {
        ServiceCatalogService::NewService args;
        args.code = code;
        args.name = QStringLiteral("Servicio ") + code;
        args.eligibleCategoriaIds = std::move(eligible);
        args.periodicity = Periodicity::bimonthly;
        args.tipo = ServiceTipo::oneTime;
        return runTask(service->createService(args));
    }
};

} // namespace

TEST_F(ServiceCatalogServiceTest, CreateKeepsTheBaseEligibilityUnlessAListIsGiven)
{
    const qint64 base = create(QStringLiteral("base"));
    const qint64 none = create(QStringLiteral("ninguna"), QList<qint64>{});
    // The repeated 6 collapses and the result comes back ascending, so {6, 2, 6} reads as {2, 6}.
    const qint64 some = create(QStringLiteral("algunas"), QList<qint64>{6, 2, 6});
    EXPECT_EQ(runTask(service->listEligibilityForService(base)), (QList<qint64>{1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(runTask(service->listEligibilityForService(none)).isEmpty());
    EXPECT_EQ(runTask(service->listEligibilityForService(some)), (QList<qint64>{2, 6}));

    const Service stored = runTask(store->getService(db.database, some));
    // The two true values, active and dependeDeCategoria, were not set by the helper, so this also
    // pins what a new service gets by default.
    EXPECT_EQ(stored, Service(some, QStringLiteral("algunas"), QStringLiteral("Servicio algunas"), Periodicity::bimonthly,
                              true, ServiceTipo::oneTime, true));
}

TEST_F(ServiceCatalogServiceTest, UpdateReplacesEligibilityOnlyAfterASuccessfulUpdate)
{
    const qint64 iva = create(QStringLiteral("iva"));
    const qint64 iibb = create(QStringLiteral("iibb"), QList<qint64>{3});

    // One change object is reused through the test, so fields set here carry over to the later
    // updates unless they are overwritten.
    ServiceCatalogService::ServiceChange change;
    change.id = iibb;
    change.code = QStringLiteral("iva"); // clashes
    change.name = QStringLiteral("IIBB");
    change.active = false;
    change.eligibleCategoriaIds = QList<qint64>{1};
    // The refused update carried the list {1}. Finding {3} afterwards shows that the code clash
    // stopped the eligibility from being replaced too.
    EXPECT_THROW(runTask(service->updateService(change)), ServiceCodeAlreadyExistsException);
    EXPECT_EQ(runTask(service->listEligibilityForService(iibb)), (QList<qint64>{3}));

    change.code = QStringLiteral("iibb");
    runTask(service->updateService(change));
    EXPECT_EQ(runTask(service->listEligibilityForService(iibb)), (QList<qint64>{1}));
    EXPECT_FALSE(runTask(store->getService(db.database, iibb)).active());

    change.eligibleCategoriaIds.reset(); // no list: the eligibility stays
    change.name = QStringLiteral("IIBB 2");
    runTask(service->updateService(change));
    EXPECT_EQ(runTask(service->listEligibilityForService(iibb)), (QList<qint64>{1}));
    // Updating one service must not touch another's eligibility, so iva still has its six base
    // categorías.
    EXPECT_EQ(runTask(service->listEligibilityForService(iva)).size(), 6);
}

TEST_F(ServiceCatalogServiceTest, PriceEntriesTakeDateTextsAndNeverMoveARow)
{
    const qint64 iva = create(QStringLiteral("iva"));
    const qint64 other = create(QStringLiteral("otro"));
    const qint64 row = runTask(service->addPriceEntry(150050, 2, QStringLiteral("2024-03-01"), iva));

    // Names a different service on purpose. The row is found by its own id and stays with iva,
    // while the amount and date do change.
    runTask(service->updatePriceEntry(160000, QStringLiteral("2024-04-01"), row, other));
    const QList<FeeEntry> rows = runTask(service->listFeeEntries(iva));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.at(0).toString(),
              QStringLiteral("FeeEntry(id=%1, service=%2, categoriaId=2, amount=160000c, from=2024-04-01 00:00:00.000Z)")
                  .arg(row)
                  .arg(iva));

    // A malformed date fails before the store is reached.
    EXPECT_THROW(runTask(service->addPriceEntry(100, 2, QStringLiteral("01/05/2024"), iva)), FormatException);
    EXPECT_THROW(runTask(service->updatePriceEntry(100, QStringLiteral("2024-05"), row, iva)), FormatException);
    // So does an amount no studio's sums could hold.
    EXPECT_THROW(runTask(service->addPriceEntry(kMaxAmountCents + 1, 2, QStringLiteral("2024-05-01"), iva)),
                 AmountOutOfRangeException);
    // The lowest 64-bit value checks the negative end, where taking an absolute value would
    // overflow.
    EXPECT_THROW(runTask(service->updatePriceEntry(std::numeric_limits<qint64>::min(), QStringLiteral("2024-05-01"), row,
                                                   iva)),
                 AmountOutOfRangeException);
    // Four refused calls later there is still one row with the amount of the last good update, so
    // none of them wrote anything.
    EXPECT_EQ(db.count(QStringLiteral("SELECT COUNT(*) FROM master_fee")), 1);
    EXPECT_EQ(runTask(service->listFeeEntries(iva)).at(0).amount(), Money(160000));

    runTask(service->deletePriceEntry(row));
    // Deleting a row that is already gone is an error, not a silent success.
    EXPECT_THROW(runTask(service->deletePriceEntry(row)), FeeEntryNotFoundException);
    runTask(service->deactivateService(other));
    runTask(service->deleteService(other));
    EXPECT_EQ(runTask(service->listServices()).size(), 1);
}

// The provider holds the list from its first read and does not notice later writes, so callers
// that need fresh data cannot rely on it after a change.
TEST_F(ServiceCatalogServiceTest, ServicesProviderReadsOnceAndServesThatListFromThenOn)
{
    create(QStringLiteral("b"));
    create(QStringLiteral("a"));
    std::unique_ptr<ServicesProvider> provider = makeServicesProvider(service);
    // Peeking does not trigger a read: it stays empty until the first get has finished.
    EXPECT_FALSE(provider->peek());
    const QList<Service> first = runTask(provider->get());
    ASSERT_EQ(first.size(), 2);
    // Created as b then a, but listed by code, so a comes first.
    EXPECT_EQ(first.at(0).code(), QStringLiteral("a"));

    create(QStringLiteral("c"));
    // Service c exists by now, yet both get and peek still return the two services read earlier.
    EXPECT_EQ(runTask(provider->get()), first);
    EXPECT_EQ(provider->peek(), first);
}
