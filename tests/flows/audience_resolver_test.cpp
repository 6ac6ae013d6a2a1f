/*
 * Checks which clients an audience selects, in what order and with which balances, by filling a
 * database through a fixture and running the resolver's tasks to completion. An audience joins a
 * client filter, a balance condition and a recipient mode, and the tests vary these one at a time
 * before the last one crosses them. Some cases run inside a transaction, as a real run does, and
 * some ask for ids alone, which must agree with the full result.
 */
#include "flows_fixture.h"

#include "flows/application/audience_match_counter.h"
#include "flows/application/audience_resolver.h"
#include "support/run_task.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace tallyra;
using tallyra::test::FlowsFixture;
using tallyra::test::runTask;
using tallyra::test::utcDay;

namespace {

// The resolver is built from the clients and balances of `f`, so `f` has to stay declared before
// it.
class AudienceResolverTest : public ::testing::Test {
protected:
    FlowsFixture f;
    ClientAudienceResolver resolver{f.clients(), f.balances()};

    // The default date is 5 March 2025, fixed so that results do not depend on the day the tests
    // run.
    ResolvedAudience resolve(const Audience& audience, QDateTime date = utcDay(2025, 3, 5),
                             AudienceDetail detail = AudienceDetail::clients)
    {
        return runTask(resolver.resolve(f.database(), audience, date, detail));
    }

    // Resolves inside a transaction, as a run does: every read must go through its handle.
    ResolvedAudience resolveInTransaction(const Audience& audience, QDateTime date,
                                          AudienceDetail detail = AudienceDetail::clients)
    {
        // The lambda returns the resolver's task without awaiting it, and passes on the
        // transaction's executor instead of the database. Its captures are copies, and `body`
        // lives until the whole task has run.
        auto body = [this, audience, date, detail](db::Executor& tx) {
            return resolver.resolve(tx, audience, date, detail);
        };
        return runTask(db::inTransaction(f.database(), body));
    }

    // Reads the full members, so it gives an empty list for a result resolved with ids alone.
    QStringList names(const ResolvedAudience& resolved)
    {
        QStringList out;
        for (const AudienceMember& member : resolved.members)
            out << member.client.businessName();
        return out;
    }

    // An empty filter excludes no client, so what remains is decided by the balance condition and
    // the mode.
    static Audience everyone(BalanceCondition balance = BalanceCondition::todos,
                             RecipientMode mode = RecipientMode::all)
    {
        return Audience(ClientsListFilter(), balance, mode);
    }
};

} // namespace

TEST_F(AudienceResolverTest, ServiceFilterSeesOpenAndEndedAssignmentsWhateverTheirDates)
{
    const qint64 service = f.addService(QStringLiteral("S"));
    // Starts in 2026, after the resolving date of March 2025, and must still count as active:
    // having no end is what matters, not whether it has begun.
    f.addAssignment(f.addClient(QStringLiteral("Abierto futuro")), service, QStringLiteral("2026-01-01"));
    f.addAssignment(f.addClient(QStringLiteral("Cerrado")), service, QStringLiteral("2024-01-01"),
                    QStringLiteral("2024-06-01"));
    f.addClient(QStringLiteral("Sin servicio"));

    struct Case {
        ServiceFilterMode mode;
        QStringList expected;
    };
    const Case cases[] = {
        {ServiceFilterMode::todos, {QStringLiteral("Abierto futuro"), QStringLiteral("Cerrado")}},
        {ServiceFilterMode::activos, {QStringLiteral("Abierto futuro")}},
        {ServiceFilterMode::inactivos, {QStringLiteral("Cerrado")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(nameOf(c.mode).toStdString());
        const ClientsListFilter filter =
            ClientsListFilter().copyWith({.serviceMode = c.mode, .serviceIdHas = std::optional<qint64>(service)});
        EXPECT_EQ(names(resolve(Audience(filter, BalanceCondition::todos))), c.expected);
    }
}

TEST_F(AudienceResolverTest, BalanceConditionsJudgeTheLiveBalance)
{
    const qint64 zero = f.addClient(QStringLiteral("Cero"));
    const qint64 cent = f.addClient(QStringLiteral("Un centavo"));
    // One cent is the smallest debt there is and marks the edge of the condition: 1 owes, 0 does
    // not.
    f.addEntry(cent, 1);
    const qint64 credit = f.addClient(QStringLiteral("A favor"));
    // A negative total is credit in the client's favour, so it falls on the side of those up to
    // date.
    f.addEntry(credit, -500);
    const qint64 owes = f.addClient(QStringLiteral("Debe"));
    f.addEntry(owes, 10000);
    f.addEntry(owes, -2500);
    // A soft-deleted fee owes nothing.
    const qint64 deleted = f.addClient(QStringLiteral("Borrado"));
    const qint64 gone = f.addEntry(deleted, 7000);
    // The entry of 7000 is deleted after being added, which brings this client back to 0.
    runTask(f.ledger()->softDelete(f.database(), gone, utcDay(2025, 3, 1)));

    struct Case {
        BalanceCondition condition;
        QStringList expected;
    };
    // The last two rows split the first with no overlap: two clients owe, three do not, and
    // together they are the five.
    const Case cases[] = {
        {BalanceCondition::todos, {QStringLiteral("A favor"), QStringLiteral("Borrado"), QStringLiteral("Cero"),
                                   QStringLiteral("Debe"), QStringLiteral("Un centavo")}},
        {BalanceCondition::deudores, {QStringLiteral("Debe"), QStringLiteral("Un centavo")}},
        {BalanceCondition::alDia, {QStringLiteral("A favor"), QStringLiteral("Borrado"), QStringLiteral("Cero")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(nameOf(c.condition).toStdString());
        EXPECT_EQ(names(resolve(everyone(c.condition))), c.expected);
    }
    // Each member carries the balance it was judged by; under `todos` nothing judges one.
    QMap<qint64, qint64> balances;
    // The two conditions between them reach all five clients, so the map collects one balance for
    // each.
    for (const BalanceCondition condition : {BalanceCondition::deudores, BalanceCondition::alDia}) {
        for (const AudienceMember& member : resolve(everyone(condition)).members) {
            ASSERT_TRUE(member.balance.has_value());
            balances.insert(member.client.id(), member.balance->cents());
        }
    }
    // The figures are net sums in cents, for example 10000 - 2500 = 7500 for the client who owes.
    EXPECT_EQ(balances, (QMap<qint64, qint64>{{zero, 0}, {cent, 1}, {credit, -500}, {owes, 7500}, {deleted, 0}}));
    const ResolvedAudience all = resolve(everyone());
    EXPECT_EQ(all.members.size(), 5);
    for (const AudienceMember& member : all.members)
        EXPECT_FALSE(member.balance.has_value());
    EXPECT_TRUE(all.consolidatedFor.isEmpty());
}

TEST_F(AudienceResolverTest, GroupedModeSpeaksForLinkedAccountsThroughTheirPrincipal)
{
    const qint64 principal = f.addClient(QStringLiteral("Principal"));
    // The linked accounts hold the debt and the principal has no entries, so its place in the
    // grouped result can only come from their sum.
    const qint64 childZ = f.addClient(QStringLiteral("Zeta cuenta"), ClientFields{.parentId = principal});
    const qint64 childA = f.addClient(QStringLiteral("Álamo cuenta"), ClientFields{.parentId = principal});
    f.addEntry(childZ, 10000);
    f.addEntry(childA, 5000);
    const qint64 alone = f.addClient(QStringLiteral("Solo"));
    f.addEntry(alone, 300);
    const qint64 quiet = f.addClient(QStringLiteral("Otro principal"));
    // This pair owes nothing, so its principal fails the debt condition. It is there to show that
    // the consolidation record is kept all the same.
    const qint64 quietChild = f.addClient(QStringLiteral("Hija sin deuda"), ClientFields{.parentId = quiet});

    const Audience grouped = everyone(BalanceCondition::deudores, RecipientMode::principalsAndUngrouped);
    // The same answer is expected with and without a transaction, so both ways are run over the
    // same data.
    for (const bool inTransaction : {false, true}) {
        SCOPED_TRACE(inTransaction ? "inside a transaction" : "alone");
        const ResolvedAudience resolved =
            inTransaction ? resolveInTransaction(grouped, utcDay(2025, 3, 5)) : resolve(grouped);
        EXPECT_EQ(names(resolved), QStringList({QStringLiteral("Principal"), QStringLiteral("Solo")}));
        ASSERT_EQ(resolved.members.size(), 2);
        // The principal's own 0 plus 10000 and 5000 from its accounts. The client with no group
        // keeps its own 300.
        EXPECT_EQ(resolved.members[0].balance, Money(15000));
        EXPECT_EQ(resolved.members[1].balance, Money(300));
        // Recorded before the balance condition: the principal it drops is still named.
        EXPECT_EQ(resolved.consolidatedFor,
                  (ConsolidationMap{{principal, {childA, childZ}}, {quiet, {quietChild}}}));
    }

    // Without grouping each account is judged by its own balance: the two linked accounts appear
    // by themselves and the principal, at 0, drops out.
    const ResolvedAudience flat = resolveInTransaction(everyone(BalanceCondition::deudores), utcDay(2025, 3, 5));
    EXPECT_EQ(names(flat), QStringList({QStringLiteral("Álamo cuenta"), QStringLiteral("Solo"), QStringLiteral("Zeta cuenta")}));
    EXPECT_TRUE(flat.consolidatedFor.isEmpty());
}

TEST_F(AudienceResolverTest, EmptyFilterKeepsEveryClientWhateverItsStatusInNameOrder)
{
    f.addClient(QStringLiteral("beta"), ClientFields{.status = ClientStatus::baja});
    f.addClient(QStringLiteral("Ñandú"), ClientFields{.status = ClientStatus::suspended});
    f.addClient(QStringLiteral("Alfa"));
    f.addClient(QStringLiteral("Nube"));
    // Order follows the language and ignores case: "beta" comes before "Nube" and Ñ right after N.
    // Comparing character codes would give Alfa, Nube, beta, Ñandú.
    EXPECT_EQ(names(resolve(everyone())), QStringList({QStringLiteral("Alfa"), QStringLiteral("beta"),
                                                       QStringLiteral("Nube"), QStringLiteral("Ñandú")}));
    const ClientsListFilter active = ClientsListFilter().copyWith({.statuses = QSet<ClientStatus>{ClientStatus::active}});
    EXPECT_EQ(names(resolve(Audience(active, BalanceCondition::todos))),
              QStringList({QStringLiteral("Alfa"), QStringLiteral("Nube")}));

    ManualClock clock(utcDay(2025, 3, 5));
    // The counter wants shared ownership, but both objects live elsewhere, so the deleters do
    // nothing. The counter must not outlive the clock or the resolver.
    AudienceMatchCounter counter(std::shared_ptr<AudienceResolver>(&resolver, [](AudienceResolver*) {}),
                                 std::shared_ptr<const Clock>(&clock, [](const Clock*) {}));
    EXPECT_EQ(runTask(counter.count(f.database(), everyone())), 4);
    // None of these clients has an entry, so nobody owes and the count is 0 even though two are
    // active.
    EXPECT_EQ(runTask(counter.count(f.database(), Audience(active, BalanceCondition::deudores))), 0);
}

TEST_F(AudienceResolverTest, IdsAloneNameTheSameMembersInTheSameOrderAsWholeClients)
{
    const qint64 service = f.addService(QStringLiteral("S"));
    const qint64 principal = f.addClient(QStringLiteral("Principal"));
    const qint64 child = f.addClient(QStringLiteral("álamo cuenta"), ClientFields{.parentId = principal});
    f.addClient(QStringLiteral("Zeta cuenta"), ClientFields{.parentId = principal});
    f.addEntry(child, 5000);
    // The twins' names differ only in case, so sorting by name may tie. Both levels of detail must
    // settle the tie the same way.
    const qint64 twinA = f.addClient(QStringLiteral("Gemelo"));
    const qint64 twinB = f.addClient(QStringLiteral("GEMELO"), ClientFields{.status = ClientStatus::baja});
    f.addAssignment(twinB, service, QStringLiteral("2024-01-01"));
    f.addEntry(twinA, -300);
    f.addClient(QStringLiteral("Ñandú"));
    f.addClient(QStringLiteral("Nube"), ClientFields{.status = ClientStatus::suspended});

    // The members' ids, checked against the whole members where there are any.
    const auto ids = [](const ResolvedAudience& resolved) {
        QList<qint64> out;
        for (const AudienceMember& member : resolved.members)
            out << member.client.id();
        // With ids alone the members are empty and there is nothing to compare. Otherwise both
        // lists must agree in content and order.
        EXPECT_TRUE(out.isEmpty() || out == resolved.memberIds);
        return resolved.memberIds;
    };
    const ClientsListFilter active = ClientsListFilter().copyWith({.statuses = QSet<ClientStatus>{ClientStatus::active}});
    const ClientsListFilter withService =
        ClientsListFilter().copyWith({.serviceIdHas = std::optional<qint64>(service)});
    // Two modes, three conditions and three filters make 18 audiences. The trace below prints the
    // failing one as JSON.
    for (const RecipientMode mode : {RecipientMode::all, RecipientMode::principalsAndUngrouped}) {
        for (const BalanceCondition condition :
             {BalanceCondition::todos, BalanceCondition::deudores, BalanceCondition::alDia}) {
            for (const ClientsListFilter& filter : {ClientsListFilter(), active, withService}) {
                const Audience audience(filter, condition, mode);
                SCOPED_TRACE(audience.toJson().dump());
                const ResolvedAudience whole = resolve(audience);
                // The bare result is resolved inside a transaction and the whole one outside it,
                // so the comparison also covers both ways of reading.
                const ResolvedAudience bare =
                    resolveInTransaction(audience, utcDay(2025, 3, 5), AudienceDetail::idsOnly);
                EXPECT_EQ(ids(bare), ids(whole));
                EXPECT_EQ(bare.consolidatedFor, whole.consolidatedFor);
                EXPECT_TRUE(bare.members.isEmpty()) << "no client is built for ids alone";
            }
        }
    }
    // Everyone, each in the list's order: the check above compares something.
    EXPECT_EQ(ids(resolve(everyone(), utcDay(2025, 3, 5), AudienceDetail::idsOnly)).size(), 7);
}
