/*
 * Tests the rules for linking clients into one-level groups of a principal and its secondaries,
 * and the switch that turns the feature on and off. The group tests start from four unlinked
 * clients, change links through ClientGroupService and check the outcome through the service's
 * queries and through the repository. The switch tests place an in-memory preference under
 * EnableClientGroupsNotifier, which lets them look at the notifier during a save and make that
 * save fail. The last test joins both halves: switchOffClientGroups asks the service for linked
 * secondaries before it lets the notifier go off.
 */
#include "client/application/client_group_service.h"
#include "client/application/enable_client_groups_notifier.h"
#include "client/domain/errors.h"
#include "client/infrastructure/sqlite_client_repository.h"
#include "schema/tallyra_database.h"
#include "db/disk_open.h"
#include "support/run_task.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tallyra;
using tallyra::test::runTask;

namespace {

class ClientGroupsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        categoria = exec("INSERT INTO categorias (nombre) VALUES ('Prueba')").lastInsertRowId;
    }

    db::ExecResult exec(const char* sql, db::SqlParams params = {})
    {
        return runTask(database.execute(QString::fromUtf8(sql), std::move(params)));
    }
    qint64 create(const char* name)
    {
        return runTask(store->createClient(
            database, Client(ClientFields{.businessName = QString::fromUtf8(name), .categoriaId = categoria})));
    }
    // Reads the stored client through the repository instead of the service under test, so a link
    // is checked against what was really written.
    std::optional<qint64> parentOf(qint64 id) { return runTask(store->getClient(database, id)).parentId(); }
    // Every client's parent, in id order, to show that a refusal wrote nothing.
    QList<std::optional<qint64>> allParents()
    {
        QList<std::optional<qint64>> parents;
        for (const qint64 id : {a, b, c, d})
            parents << parentOf(id);
        return parents;
    }
    QStringList names(const QList<Client>& clients)
    {
        QStringList result;
        for (const Client& client : clients)
            result << client.businessName();
        return result;
    }

    // Members are built in this order and destroyed in reverse: the home directory must exist
    // before the database opens in it and must outlive it, and create() needs both the database
    // and the store.
    test::TempHome home;
    TallyraDatabase database{openOnDiskDatabase(home.sharedPaths())};
    std::shared_ptr<SqliteClientRepository> store = std::make_shared<SqliteClientRepository>();
    ClientGroupService groups{store, database};
    qint64 categoria = 0;
    qint64 a = create("Alfa");
    qint64 b = create("Beta");
    qint64 c = create("Gamma");
    qint64 d = create("Delta");
};

TEST_F(ClientGroupsTest, LinkQueriesAndUnlink)
{
    runTask(groups.linkAsChild(b, a));
    runTask(groups.linkAsChild(d, a));
    EXPECT_EQ(names(runTask(groups.getChildrenOf(a))), (QStringList{"Beta", "Delta"}));
    // getParentOf gives an optional: the principal for a secondary, and nothing for a client that
    // is not linked, as the next check shows for A.
    EXPECT_EQ(runTask(groups.getParentOf(b))->id(), a);
    EXPECT_EQ(runTask(groups.getParentOf(a)), std::nullopt);
    EXPECT_TRUE(runTask(groups.isParent(a)));
    EXPECT_FALSE(runTask(groups.isParent(b)));
    // Counts secondaries, not groups: one principal with B and D under it gives 2.
    EXPECT_EQ(runTask(groups.countLinkedChildren()), 2);

    // Linking again to the same principal changes nothing.
    runTask(groups.linkAsChild(b, a));
    EXPECT_EQ(runTask(groups.countLinkedChildren()), 2);

    runTask(groups.unlinkFromParent(b));
    EXPECT_EQ(parentOf(b), std::nullopt);
    EXPECT_EQ(runTask(groups.countLinkedChildren()), 1);
}

TEST_F(ClientGroupsTest, ASecondaryLinkedElsewhereMoves)
{
    runTask(groups.linkAsChild(b, a));
    runTask(groups.linkAsChild(d, a));
    // Moves B in one call, with no unlink first. C is no secondary and B has none of its own, so
    // no grouping rule stands in the way.
    runTask(groups.linkAsChild(b, c));
    EXPECT_EQ(runTask(groups.getParentOf(b))->id(), c);
    // Delta stays under A: moving one secondary leaves its former siblings alone.
    EXPECT_EQ(names(runTask(groups.getChildrenOf(a))), QStringList{"Delta"});
    EXPECT_EQ(names(runTask(groups.getChildrenOf(c))), QStringList{"Beta"});
}

TEST_F(ClientGroupsTest, RefusalsKeepGroupsOneLevelDeep)
{
    runTask(groups.linkAsChild(b, a)); // A is a principal, B its secondary
    runTask(groups.linkAsChild(d, c)); // C is a principal too
    // The snapshot reads none, A, none, C for the clients a to d. Each refused link below must
    // leave exactly this.
    const QList<std::optional<qint64>> before = allParents();

    struct Case {
        qint64 child;
        qint64 parent;
        const char* message;
    };
    // The rows also fix the order of the checks. C already has D under it, so linking C to itself
    // or under B breaks the rule about having secondaries too, yet the self link and the
    // secondary-as-principal refusals come first. Only A under C breaks the last rule alone.
    const Case cases[] = {
        {c, c, "No se puede vincular una cuenta consigo misma."},
        // Under a secondary, even when the child has secondaries of its own.
        {c, b,
         "La cuenta elegida como principal ya es una cuenta secundaria. Una cuenta secundaria no puede tener cuentas "
         "vinculadas."},
        {a, c,
         "Esta cuenta ya es una cuenta principal con secundarias vinculadas. Desvinculá las secundarias antes de "
         "marcarla como secundaria de otra."},
    };
    for (const Case& k : cases) {
        try {
            runTask(groups.linkAsChild(k.child, k.parent));
            ADD_FAILURE() << k.message << " was not raised";
        } catch (const ClientGroupException& error) {
            EXPECT_EQ(error.message(), QString::fromUtf8(k.message));
        }
        EXPECT_EQ(allParents(), before);
    }
    EXPECT_THROW(runTask(groups.linkAsChild(c, c)), ClientGroupSelfLinkException);
    EXPECT_THROW(runTask(groups.linkAsChild(c, b)), ClientGroupParentIsAlreadyChildException);
    EXPECT_THROW(runTask(groups.linkAsChild(a, c)), ClientGroupChildHasChildrenException);
    // A missing client is reported before any rule, even a self link.
    EXPECT_THROW(runTask(groups.linkAsChild(9999, 9999)), ClientNotFoundException);
    // Here only the principal is missing, so both ids are looked up and not just that of the
    // child.
    EXPECT_THROW(runTask(groups.linkAsChild(c, 9999)), ClientNotFoundException);
    EXPECT_EQ(allParents(), before);
}

TEST_F(ClientGroupsTest, UnlinkAllChildren)
{
    runTask(groups.unlinkAllChildrenOf(c)); // no secondaries: nothing happens
    EXPECT_EQ(allParents(), (QList<std::optional<qint64>>{std::nullopt, std::nullopt, std::nullopt, std::nullopt}));

    runTask(groups.linkAsChild(b, a));
    runTask(groups.linkAsChild(d, a));
    runTask(groups.linkAsChild(c, a));
    runTask(groups.unlinkAllChildrenOf(a));
    EXPECT_EQ(runTask(groups.countLinkedChildren()), 0);
    EXPECT_FALSE(runTask(groups.isParent(a)));
    // A is free to become a secondary now.
    runTask(groups.linkAsChild(a, c));
    // C was itself a secondary until the bulk unlink, so this also shows that a released client
    // can serve as principal again.
    EXPECT_EQ(parentOf(a), c);
}

TEST_F(ClientGroupsTest, LinkedChildrenWithParentsSkipsOrphansAndSortsByLowerCasedName)
{
    // The lower-case initial tells the sort keys apart: plain code order would put Delta and Gamma
    // before beta, and id order would give beta, Gamma, Delta.
    exec("UPDATE clients SET business_name = 'beta' WHERE id = ?", {b});
    const qint64 orphan = create("Huérfano");
    runTask(groups.linkAsChild(b, a));
    runTask(groups.linkAsChild(d, a));
    runTask(groups.linkAsChild(c, a));
    // Written through the repository because linkAsChild refuses a principal that does not exist.
    runTask(store->setParentId(database, orphan, 9999)); // a principal that no longer exists

    const QList<LinkedChildEntry> entries = runTask(groups.linkedChildrenWithParents());
    QStringList seen;
    for (const LinkedChildEntry& entry : entries) {
        seen << entry.child.businessName();
        EXPECT_EQ(entry.parent.id(), a);
    }
    EXPECT_EQ(seen, (QStringList{"beta", "Delta", "Gamma"}));
    // Three secondaries with a living principal plus the orphan make 4, while the list above holds
    // 3. Code that compares the two must expect them to differ.
    EXPECT_EQ(runTask(groups.countLinkedChildren()), 4); // the orphan still counts as linked
}

// An in-memory preference whose save can be made to fail.
class MemoryPreference final : public EnableClientGroupsPreference {
public:
    QCoro::Task<bool> getEnableClientGroups() override { co_return stored; }
    QCoro::Task<void> setEnableClientGroups(bool value) override
    {
        // Counted before anything can throw, so failed saves are included and a count of 0 proves
        // that no save was even tried.
        ++writes;
        // Runs while the old value is still stored, which lets a test see what the notifier shows
        // in the middle of a save.
        if (onSave)
            onSave();
        // Throws before the assignment below, so a failed save leaves the stored value as it was.
        if (failSaves)
            throw StateError(QStringLiteral("disco lleno"));
        stored = value;
        co_return;
    }

    bool stored = false;
    bool failSaves = false;
    int writes = 0;
    std::function<void()> onSave;
};

TEST_F(ClientGroupsTest, SwitchShowsAtOnceAndRestoresAfterAFailedSave)
{
    auto preference = std::make_shared<MemoryPreference>();
    EnableClientGroupsNotifier notifier(preference);
    EXPECT_FALSE(notifier.isEnabled()); // off while loading
    EXPECT_FALSE(runTask(notifier.build()));

    QStringList shown;
    // Records one entry for each signal. The status is tested first because value() is
    // dereferenced only outside the error state.
    QObject::connect(&notifier, &EnableClientGroupsNotifier::changed, [&] {
        if (notifier.status() == EnableClientGroupsNotifier::Status::error)
            shown << QStringLiteral("error");
        else
            shown << (*notifier.value() ? QStringLiteral("true") : QStringLiteral("false"));
    });

    std::optional<bool> shownWhileSaving;
    // Captures the notifier's value from inside the save. Seeing true there proves that the switch
    // moves before the save has finished.
    preference->onSave = [&] { shownWhileSaving = notifier.value(); };
    runTask(notifier.set(true));
    EXPECT_EQ(shownWhileSaving, true);
    // A single entry: the successful end of the save sends no second signal.
    EXPECT_EQ(shown, QStringList{"true"});
    EXPECT_TRUE(preference->stored);

    shown.clear();
    // Set behind the notifier's back. The true it returns to after the failure must therefore come
    // from its own memory of the previous value, since reading the preference again would give
    // false.
    preference->stored = false;
    preference->failSaves = true;
    EXPECT_THROW(runTask(notifier.set(false)), StateError);
    // The whole course of a failed save: the wanted value at once, then the error, then the
    // previous value again. The exception still reaches the caller.
    EXPECT_EQ(shown, (QStringList{"false", "error", "true"}));
    EXPECT_TRUE(notifier.isEnabled());
}

TEST_F(ClientGroupsTest, SwitchStaysOnWhileAccountsAreLinked)
{
    auto preference = std::make_shared<MemoryPreference>();
    preference->stored = true;
    EnableClientGroupsNotifier notifier(preference);
    // The notifier reads as off until build() has loaded the stored true, so the check on
    // isEnabled() below needs this call.
    runTask(notifier.build());
    runTask(groups.linkAsChild(b, a));

    // A non-empty result means the switch was refused and names the links in the way; an empty
    // one, as further down, means it was turned off.
    const QList<LinkedChildEntry> blocking = runTask(switchOffClientGroups(groups, notifier));
    // Stops the test on a wrong size, because first() on an empty list is not allowed.
    ASSERT_EQ(blocking.size(), 1);
    EXPECT_EQ(blocking.first().child.id(), b);
    EXPECT_EQ(blocking.first().parent.id(), a);
    EXPECT_TRUE(notifier.isEnabled());
    EXPECT_EQ(preference->writes, 0);

    runTask(groups.unlinkFromParent(b));
    EXPECT_TRUE(runTask(switchOffClientGroups(groups, notifier)).isEmpty());
    EXPECT_FALSE(notifier.isEnabled());
    EXPECT_FALSE(preference->stored);
    // Turning it on again needs no check.
    runTask(notifier.set(true));
    EXPECT_TRUE(preference->stored);
}

} // namespace
