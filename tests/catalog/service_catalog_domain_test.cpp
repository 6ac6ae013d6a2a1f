/*
 * Checks the catalogue's value types and price lookup in memory, with no database involved. Two
 * small builders supply services and price rows, so a lookup test states only what matters to it:
 * ids, the per-categoría flag, amounts and start dates. Rows go into a MasterFee in the order the
 * store would list them, because that order settles ties when a service has a single price. The
 * remaining tests pin exact texts, enum codes and equality, so a change of wording or field order
 * shows up here.
 */
#include "service_catalog/domain/master_fee.h"
#include "service_catalog/domain/service_catalog_exceptions.h"
#include "service_catalog/domain/service_with_eligibility.h"
#include "shared/domain/argument_value_error.h"
#include "shared/domain/date_functions.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace tallyra;

namespace {

// Only the id and the per-categoría flag matter to the price lookup, so the other fields are
// fixed.
Service service(qint64 id, bool dependeDeCategoria)
{
    return Service(id, QStringLiteral("monotributo"), QStringLiteral("Monotributo"), Periodicity::monthly, true,
                   ServiceTipo::recurring, dependeDeCategoria);
}

// Amounts are whole cents, so 5000 is 50.00, and the date text becomes the start of that day.
FeeEntry fee(qint64 id, qint64 serviceId, qint64 categoriaId, qint64 cents, const char* from)
{
    return FeeEntry(id, serviceId, categoriaId, Money(cents), parseDateOnly(QString::fromLatin1(from)));
}

} // namespace

// A service that depends on the categoría sees only rows of its own categoría, while a
// single-price service sees all of its rows. In both cases the latest start date not after the
// asked day wins. Row 4 starts on 2024-02-01, so it would wrongly win the mid-February case if
// rows were not filtered by service.
TEST(MasterFeeTest, PicksTheRowInForceForTheClientsCategoriaOnTheDay)
{
    // Store order: categoría ascending, then date; rows of service 9 must be ignored.
    const MasterFee master({
        fee(1, 7, 1, 5000, "2024-03-01"),
        fee(2, 7, 2, 10000, "2024-01-01"),
        fee(3, 7, 2, 12000, "2024-03-01"),
        fee(4, 9, 2, 99900, "2024-02-01"),
        fee(5, 7, 4, 7000, "2024-03-01"),
    });
    // An empty entryId means no price is in force, which the lookup reports as an empty optional
    // rather than as an error.
    struct Case {
        bool depends;
        qint64 categoria;
        const char* day;
        std::optional<qint64> entryId;
    };
    // For categoría 2, row 2 holds from January until row 3 takes over on 2024-03-01, so 29
    // February still gives row 2 and the start day itself gives row 3. Categoría 3 has no rows:
    // the dependent service finds nothing, but the single-price one finds row 1, first among rows
    // 1, 3 and 5 that share the date.
    const Case cases[] = {
        {true, 2, "2024-02-29", 2},
        {true, 2, "2024-03-01", 3},
        {true, 2, "2030-01-01", 3},
        {true, 2, "2023-12-31", std::nullopt},
        {true, 3, "2024-03-01", std::nullopt},
        // Single price: every categoría counts; on equal dates the first row in list order wins.
        {false, 3, "2024-03-01", 1},
        {false, 3, "2024-02-15", 2},
        {false, 3, "2023-12-31", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto picked = master.priceAtFor(service(7, c.depends), c.categoria, parseDateOnly(QString::fromLatin1(c.day)));
        SCOPED_TRACE(std::string(c.day) + " categoria " + std::to_string(c.categoria) + (c.depends ? " per categoria" : " single"));
        // Has to be an ASSERT: when only one side holds a value, going on would dereference an
        // empty optional.
        ASSERT_EQ(picked.has_value(), c.entryId.has_value());
        if (picked) {
            EXPECT_EQ(picked->id(), *c.entryId);
        }
    }
    // Any time later on the start day is already in force.
    EXPECT_EQ(master.priceAtFor(service(7, true), 2, parseDateOnly(QStringLiteral("2024-03-01")).addSecs(3600))->id(), 3);
}

TEST(MasterFeeTest, SinglePriceWithTwoRowsOnOneDateTakesTheLowerCategoriaAsStored)
{
    // The ids run against the list order, so picking 11 proves that position decides the tie and
    // not the lowest id. The asked categoría 4 has a row of its own, which is still passed over.
    const MasterFee master({fee(11, 3, 1, 1000, "2024-05-01"), fee(10, 3, 4, 4000, "2024-05-01")});
    EXPECT_EQ(master.priceAtFor(service(3, false), 4, parseDateOnly(QStringLiteral("2024-06-01")))->id(), 11);
    EXPECT_FALSE(MasterFee().priceAtFor(service(3, false), 4, parseDateOnly(QStringLiteral("2024-06-01"))));
}

TEST(ServiceTipoTest, CodesLabelsAndParsing)
{
    EXPECT_EQ(fromCode<ServiceTipo>(u"one_time"), ServiceTipo::oneTime);
    EXPECT_EQ(fromCode<ServiceTipo>(u"both"), ServiceTipo::both);
    // Codes match exactly, case included, and a miss gives an empty result instead of throwing.
    EXPECT_FALSE(fromCode<ServiceTipo>(u"ONE_TIME"));
    EXPECT_FALSE(fromCode<ServiceTipo>(u""));
    EXPECT_EQ(labelOf(ServiceTipo::oneTime), QStringLiteral("Único"));
    EXPECT_EQ(toString(ServiceTipo::oneTime), QStringLiteral("ServiceTipo.oneTime"));
    EXPECT_EQ(enumValues<ServiceTipo>(), (QList<ServiceTipo>{ServiceTipo::recurring, ServiceTipo::oneTime, ServiceTipo::both}));
    // Caught by hand because the fields of the error are checked as well as its type.
    try {
        parseOrThrow<ServiceTipo>(u"weekly");
        ADD_FAILURE() << "accepted an unknown tipo";
    } catch (const ArgumentValueError& error) {
        EXPECT_EQ(error.argumentName(), QStringLiteral("code"));
        EXPECT_EQ(error.message(), QStringLiteral("unknown service tipo"));
        EXPECT_EQ(error.invalidValue(), QStringLiteral("weekly"));
    }
}

TEST(ServiceCatalogValuesTest, EligibilityIsSortedAndTextFormsAreExact)
{
    const Service s(4, QStringLiteral("iibb-2"), QStringLiteral("IIBB"), Periodicity::oneOff, false, ServiceTipo::both, true);
    const ServiceWithEligibility a(s, {5, 1, 3});
    // The list is put in ascending order on construction, so two objects built from the same ids
    // in different order compare equal below.
    EXPECT_EQ(a.eligibility(), (QList<qint64>{1, 3, 5}));
    EXPECT_EQ(a, ServiceWithEligibility(s, {3, 5, 1}));
    EXPECT_NE(a, ServiceWithEligibility(s, {3, 5}));
    EXPECT_EQ(a.toString(), QStringLiteral("ServiceWithEligibility(iibb-2, eligibility=[1, 3, 5])"));
    EXPECT_EQ(s.toString(), QStringLiteral("Service(id=4, code=iibb-2, name=IIBB, periodicity=one_off, active=false, "
                                           "tipo=both, dependeDeCategoria=true)"));
    EXPECT_EQ(fee(3, 4, 2, 12000, "2024-03-01").toString(),
              QStringLiteral("FeeEntry(id=3, service=4, categoriaId=2, amount=12000c, from=2024-03-01 00:00:00.000Z)"));
    // The id takes part in equality, so two services alike in all else still differ.
    EXPECT_NE(s, s.withId(5));
}

TEST(ServiceCatalogValuesTest, FailuresHaveTheirTextForms)
{
    const std::pair<QString, QString> cases[] = {
        {ServiceNotFoundException(7).toString(), QStringLiteral("ServiceNotFoundException(id=7)")},
        {ServiceCodeAlreadyExistsException(QStringLiteral("iva")).toString(),
         QStringLiteral("ServiceCodeAlreadyExistsException(code=iva)")},
        {ServiceHasReferencesException(2).toString(), QStringLiteral("ServiceHasReferencesException(id=2)")},
        {InvalidServiceNameException().toString(), QStringLiteral("InvalidServiceNameException(service name is required)")},
        {InvalidServiceCodeException(QStringLiteral("A b")).toString(),
         QStringLiteral("InvalidServiceCodeException(must be lowercase a-z 0-9 -, got \"A b\")")},
        {FeeEntryNotFoundException(9).toString(), QStringLiteral("FeeEntryNotFoundException(id=9)")},
        {FeeEntryAlreadyExistsException().toString(),
         QStringLiteral("FeeEntryAlreadyExistsException(service+category+date collide)")},
        {InvalidAmountException().toString(), QStringLiteral("InvalidAmountException(amount must be positive)")},
        {ServiceNotEligibleForCategoriaException(3, 6).toString(),
         QStringLiteral("ServiceNotEligibleForCategoriaException(service=3, categoria=6)")},
    };
    for (const auto& [actual, expected] : cases)
        EXPECT_EQ(actual, expected);
    EXPECT_STREQ(ServiceNotFoundException(7).what(), "ServiceNotFoundException(id=7)");
}
