#include "db/change_rules.h"
#include "db/database.h"
#include "db/disk_open.h"
#include "support/run_task.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroSignal>
#include <QFile>
#include <QTest>

using namespace tallyra;
using namespace tallyra::db;
using tallyra::test::runTask;

namespace {

// Something a transaction body can wait on while the test does other things.
class Gate : public QObject {
    Q_OBJECT
public:
    void open() { Q_EMIT opened(); }
Q_SIGNALS:
    void opened();
};

QCoro::Task<void> insertName(Executor& executor, QString name)
{
    SqlParams params{std::move(name)};
    co_await executor.execute(QStringLiteral("INSERT INTO items (name) VALUES (?)"), std::move(params));
}

qint64 count(Executor& executor, const QString& table)
{
    const QueryResult result = runTask(executor.select(QStringLiteral("SELECT COUNT(*) FROM ") + table));
    return std::get<qint64>(result.scalar());
}

class ExecutorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        database = std::make_unique<TallyraDatabase>(openOnDiskDatabase(home.sharedPaths()));
        runTask(database->execute(QStringLiteral("CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT NOT NULL)")));
    }
    void TearDown() override { database.reset(); }

    test::TempHome home;
    std::unique_ptr<TallyraDatabase> database;
};

} // namespace

TEST(DatabaseOpenTest, NothingIsTouchedBeforeTheFirstStatement)
{
    test::TempHome home;
    TallyraDatabase database(openOnDiskDatabase(home.sharedPaths()));
    EXPECT_FALSE(QFileInfo::exists(home.productDir()));
    const QueryResult result = runTask(database.select(QStringLiteral("SELECT 1")));
    EXPECT_EQ(std::get<qint64>(result.scalar()), 1);
    EXPECT_TRUE(QFileInfo::exists(home.productDir() + QStringLiteral("/tallyra.db")));
}

TEST(DatabaseOpenTest, AFileThatIsNotADatabaseFailsEveryStatementWithTheSameErrorAndStaysUntouched)
{
    test::TempHome home;
    QDir().mkpath(home.productDir());
    const QString file = home.productDir() + QStringLiteral("/tallyra.db");
    const QByteArray garbage = QByteArray("esto no es una base de datos ").repeated(200);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(garbage);
    }
    TallyraDatabase database(openOnDiskDatabase(home.sharedPaths()));
    QString first;
    QString second;
    try {
        runTask(database.select(QStringLiteral("SELECT 1")));
        FAIL() << "the open should fail";
    } catch (const SqliteException& e) {
        first = e.toString();
    }
    try {
        runTask(database.select(QStringLiteral("SELECT 1")));
        FAIL() << "the failed open must be remembered";
    } catch (const SqliteException& e) {
        second = e.toString();
    }
    EXPECT_TRUE(first.contains(QStringLiteral("not a database"))) << first.toStdString();
    EXPECT_EQ(first, second);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), garbage);
}

// Names ordered by the connection's ES collation: accents and case do not decide, ñ after n.
TEST_F(ExecutorTest, TheSpanishCollationOrdersNamesTheSpanishWay)
{
    const char* inserted[] = {"Zapata", "Óptica Sur", "álvarez", "Ñandú", "nuevo", "Écija", "Alvarez",
                              "estudio", "ESTUDIO Norte", "Nuñez", "oscar", "Ana", "ana"};
    for (const char* name : inserted)
        runTask(insertName(*database, QString::fromUtf8(name)));
    const QueryResult result =
        runTask(database->select(QStringLiteral("SELECT name FROM items ORDER BY name COLLATE ES ASC, id")));
    QStringList names;
    for (const auto& row : result.rows)
        names << std::get<QString>(row.at(0));
    const QStringList expected = {"Alvarez", "álvarez", "Ana", "ana", "Écija", "estudio", "ESTUDIO Norte",
                                  "nuevo", "Nuñez", "Ñandú", "Óptica Sur", "oscar", "Zapata"};
    EXPECT_EQ(names, expected);
    // Case decides only between otherwise equal names, so "Ana" and "ana" stay two names.
    const QueryResult distinct =
        runTask(database->select(QStringLiteral("SELECT COUNT(DISTINCT name COLLATE ES) FROM items")));
    EXPECT_EQ(std::get<qint64>(distinct.scalar()), 13);
}

TEST_F(ExecutorTest, ATransactionCommitsOrRollsBackAsAWhole)
{
    auto good = [](Executor& tx) -> QCoro::Task<int> {
        co_await insertName(tx, QStringLiteral("uno"));
        co_await insertName(tx, QStringLiteral("dos"));
        co_return 2;
    };
    EXPECT_EQ(runTask(database->transaction<int>(good)), 2);
    EXPECT_EQ(count(*database, QStringLiteral("items")), 2);

    auto bad = [](Executor& tx) -> QCoro::Task<void> {
        co_await insertName(tx, QStringLiteral("tres"));
        throw StateError(QStringLiteral("falla a mitad de camino"));
    };
    EXPECT_THROW(runTask(database->transaction<void>(bad)), StateError);
    EXPECT_EQ(count(*database, QStringLiteral("items")), 2);

    // A failing statement inside rolls back the earlier ones too.
    auto failingSql = [](Executor& tx) -> QCoro::Task<void> {
        co_await insertName(tx, QStringLiteral("cuatro"));
        co_await tx.execute(QStringLiteral("INSERT INTO items (name) VALUES (NULL)"));
    };
    EXPECT_THROW(runTask(database->transaction<void>(failingSql)), SqliteException);
    EXPECT_EQ(count(*database, QStringLiteral("items")), 2);
}

TEST_F(ExecutorTest, ASavepointInsideATransactionRollsBackAlone)
{
    auto outer = [](Executor& tx) -> QCoro::Task<void> {
        co_await tx.execute(QStringLiteral("INSERT INTO items (name) VALUES ('afuera')"));
        auto inner = [](Executor& sp) -> QCoro::Task<void> {
            co_await sp.execute(QStringLiteral("INSERT INTO items (name) VALUES ('adentro')"));
            throw StateError(QStringLiteral("no"));
        };
        auto nested = tx.transaction<void>(inner);
        try {
            co_await std::move(nested);
        } catch (const StateError&) {
        }
    };
    runTask(database->transaction<void>(outer));
    const QueryResult rows = runTask(database->select(QStringLiteral("SELECT name FROM items")));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(std::get<QString>(rows.rows[0][0]), QStringLiteral("afuera"));
}

TEST_F(ExecutorTest, OtherStatementsWaitWhileATransactionIsOpen)
{
    Gate gate;
    bool waiting = false;
    bool bodyFinished = false;
    auto body = [&gate, &waiting, &bodyFinished](Executor& tx) -> QCoro::Task<void> {
        co_await tx.execute(QStringLiteral("INSERT INTO items (name) VALUES ('en curso')"));
        waiting = true;
        co_await qCoro(&gate, &Gate::opened); // e.g. an HTTP call in the middle of a run
        co_await tx.execute(QStringLiteral("INSERT INTO items (name) VALUES ('fin')"));
        bodyFinished = true;
    };
    QCoro::Task<void> transaction = database->transaction<void>(body);

    // Started while the transaction waits: it must see the state after the commit.
    QCoro::Task<QueryResult> outside = database->select(QStringLiteral("SELECT COUNT(*) FROM items"));
    ASSERT_TRUE(QTest::qWaitFor([&waiting] { return waiting; }, 5000));
    // The outside statement is queued behind the open transaction, however long we let it run.
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    EXPECT_FALSE(outside.isReady());

    gate.open();
    runTask(std::move(transaction));
    EXPECT_TRUE(bodyFinished);
    const QueryResult result = runTask(std::move(outside));
    EXPECT_EQ(std::get<qint64>(result.scalar()), 2);
}

TEST_F(ExecutorTest, ChangesAreAnnouncedAfterCommitAndNeverAfterRollback)
{
    std::vector<QSet<QString>> announced;
    QObject::connect(database.get(), &DatabaseConnection::tablesChanged,
                     [&announced](const QSet<QString>& tables) { announced.push_back(tables); });
    int watchHits = 0;
    TableWatch watch(*database, {QStringLiteral("items")}, [&watchHits] { ++watchHits; });

    runTask(database->execute(QStringLiteral("INSERT INTO items (name) VALUES ('a')")));
    ASSERT_EQ(announced.size(), 1u) << "the signal is delivered before the caller continues";
    EXPECT_EQ(announced[0], QSet<QString>{QStringLiteral("items")});
    EXPECT_EQ(watchHits, 1);

    auto rolledBack = [](Executor& tx) -> QCoro::Task<void> {
        co_await tx.execute(QStringLiteral("DELETE FROM items"));
        throw StateError(QStringLiteral("no"));
    };
    EXPECT_THROW(runTask(database->transaction<void>(rolledBack)), StateError);
    EXPECT_EQ(announced.size(), 1u);

    // DELETE without WHERE is still seen as a change of the table.
    auto committed = [](Executor& tx) -> QCoro::Task<void> {
        co_await tx.execute(QStringLiteral("DELETE FROM items"));
        co_await tx.execute(QStringLiteral("INSERT INTO items (name) VALUES ('b')"));
    };
    runTask(database->transaction<void>(committed));
    ASSERT_EQ(announced.size(), 2u);
    EXPECT_EQ(watchHits, 2);
}

TEST(ChangeRulesTest, DeletesCascadeToDependentTables)
{
    struct Case {
        TableChanges reported;
        QSet<QString> expected;
    };
    using K = ChangeKind;
    const QString flows = QStringLiteral("flows");
    const std::vector<Case> cases = {
        {{{flows, K::remove}},
         {flows, QStringLiteral("flow_action"), QStringLiteral("flow_run"), QStringLiteral("flow_run_action_result")}},
        {{{flows, K::update}}, {flows}},
        {{{QStringLiteral("clients"), K::remove}}, {QStringLiteral("clients"), QStringLiteral("whatsapp_chat_messages")}},
        {{{QStringLiteral("subcategorias"), K::remove}}, {QStringLiteral("subcategorias"), QStringLiteral("clients")}},
        {{{QStringLiteral("services"), K::unknown}},
         {QStringLiteral("services"), QStringLiteral("service_category_eligibility")}},
        {{{QStringLiteral("ledger_entry"), K::remove}}, {QStringLiteral("ledger_entry")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(widenTableChanges(c.reported), c.expected) << c.reported.front().table.toStdString();
}

#include "executor_test.moc"
