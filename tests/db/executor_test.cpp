/*
 * Drives the database layer through real SQLite files in temporary homes and checks what a caller
 * sees: results, error types, row counts after a rollback, announcements and log lines. The tests
 * start coroutine tasks from the test body, and runTask waits for one to finish and passes on its
 * result or exception. Nested transactions run through the Executor handed to a body and become
 * savepoints of the outer one. Where order matters, a body is parked on a Gate while the test
 * queues other work, looks at the state, and then opens it. Helpers outside the tests limit the
 * file's growth, refuse writes to the folder or fake the free room on disks, and have to be undone
 * before normal work is checked again.
 */
#include "db/change_rules.h"
#include "schema/tallyra_database.h"
#include "db/disk_open.h"
#include "db/disk_room.h"
#include "db/sqlite/storage_failure.h"
#include "shared/logging/scoped_log_capture.h"
#include "support/page_limit.h"
#include "support/unwritable_data_folder.h"
#include "support/run_task.h"
#include "support/temp_home.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tallyra;
using namespace tallyra::db;
using tallyra::test::runTask;

namespace {

// Something a transaction body can wait on while the test does other things.
class Gate : public QObject {
    Q_OBJECT
public:
    // Opening is final: nothing sets the flag back, so one Gate serves one hold.
    void open()
    {
        // Set before the signal goes out, so code that runs because of the signal and calls pass()
        // again goes straight through.
        m_open = true;
        Q_EMIT opened();
    }
    // Returns at once when already open, so an early open() is never lost.
    QCoro::Task<void> pass()
    {
        // There is no suspension between this check and the wait on the signal, so an open() on
        // the same thread cannot fall between them.
        if (!m_open)
            co_await qCoro(this, &Gate::opened);
    }
Q_SIGNALS:
    // Can also be awaited directly, but then an open() that came earlier is missed and the wait
    // does not end; pass() covers that case.
    void opened();

private:
    bool m_open = false;
};

// Runs the task and gives what it threw (nullptr when it finished normally).
template <typename T>
std::exception_ptr errorOf(QCoro::Task<T> task)
{
    // The task's value is dropped, since callers want just the failure. The exception_ptr keeps
    // the exception object alive after the handler ends, so it can be examined later, more than
    // once.
    try {
        runTask(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// Matches the way a catch clause does, so an exception derived from E counts as well: a
// TransactionAbortedException also answers to StorageFailureException. A null pointer gives false,
// which makes a test that expects a failure fail when nothing was thrown.
template <typename E>
bool isA(const std::exception_ptr& error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const E&) {
        return true;
    } catch (...) {
        return false; // an error of another kind
    }
    return false;
}

// Ordering by id gives insertion order, because the tests that use this let SQLite hand out
// growing ids. The std::get relies on the column being NOT NULL text and throws on any other kind.
QStringList names(Executor& executor)
{
    const QueryResult rows = runTask(executor.select(QStringLiteral("SELECT name FROM items ORDER BY id")));
    QStringList result;
    for (const auto& row : rows.rows)
        result << std::get<QString>(row[0]);
    return result;
}

// The name is taken by value so that the coroutine owns it while suspended. The executor is held
// by reference and must outlive the returned task.
QCoro::Task<void> insertName(Executor& executor, QString name)
{
    // The name is bound to the placeholder and never becomes part of the SQL, so quotes and
    // accents in it need no escaping.
    SqlParams params{std::move(name)};
    co_await executor.execute(QStringLiteral("INSERT INTO items (name) VALUES (?)"), std::move(params));
}

// A table name cannot be bound as a parameter, so it is joined into the SQL; pass fixed names
// here. COUNT(*) gives one integer row even for an empty table, so the std::get holds.
qint64 count(Executor& executor, const QString& table)
{
    const QueryResult result = runTask(executor.select(QStringLiteral("SELECT COUNT(*) FROM ") + table));
    return std::get<qint64>(result.scalar());
}

// Each test gets a fresh home and a fresh file with one table. NOT NULL on the name column is part
// of the setup that tests rely on: inserting NULL is their way to make a statement fail.
class ExecutorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        database = std::make_unique<TallyraDatabase>(openOnDiskDatabase(home.sharedPaths()));
        // Opening is put off until the first statement, so it is this CREATE TABLE that makes the
        // file.
        runTask(database->execute(QStringLiteral("CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT NOT NULL)")));
    }
    // The connection goes before the home with its folder. A test may have reset the pointer
    // itself; a second reset does nothing.
    void TearDown() override { database.reset(); }

    // Declared before the database so that it is destroyed after it, even if TearDown does not
    // run.
    test::TempHome home;
    std::unique_ptr<TallyraDatabase> database;
};

} // namespace

// Constructing the database object must have no effect on disk. The check is on the whole product
// folder, so creating just the folder would fail it too; one trivial SELECT is then enough to
// create the file.
TEST(DatabaseOpenTest, NothingIsTouchedBeforeTheFirstStatement)
{
    test::TempHome home;
    TallyraDatabase database(openOnDiskDatabase(home.sharedPaths()));
    EXPECT_FALSE(QFileInfo::exists(home.productDir()));
    const QueryResult result = runTask(database.select(QStringLiteral("SELECT 1")));
    EXPECT_EQ(std::get<qint64>(result.scalar()), 1);
    EXPECT_TRUE(QFileInfo::exists(home.productDir() + QStringLiteral("/tallyra.db")));
}

// The first failure to open is kept and given again for later statements. Comparing the bytes at
// the end shows that the foreign file was neither replaced nor repaired.
TEST(DatabaseOpenTest, AFileThatIsNotADatabaseFailsEveryStatementWithTheSameErrorAndStaysUntouched)
{
    test::TempHome home;
    QDir().mkpath(home.productDir());
    const QString file = home.productDir() + QStringLiteral("/tallyra.db");
    // 29 bytes repeated 200 times make 5800, well past SQLite's 100-byte header, so the file is
    // judged by its content. An empty file would be accepted as a new database.
    const QByteArray garbage = QByteArray("esto no es una base de datos ").repeated(200);
    {
        // The inner scope closes the file, so the bytes are written out before SQLite reads them.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(garbage);
    }
    TallyraDatabase database(openOnDiskDatabase(home.sharedPaths()));
    QString first;
    QString second;
    try {
        runTask(database.select(QStringLiteral("SELECT 1")));
        // FAIL() leaves the test function by returning and throws nothing, so the catch below does
        // not swallow it.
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
    // Inserted out of order on purpose, so that neither insertion order nor plain byte order gives
    // the expected list.
    const char* inserted[] = {"Zapata", "Óptica Sur", "álvarez", "Ñandú", "nuevo", "Écija", "Alvarez",
                              "estudio", "ESTUDIO Norte", "Nuñez", "oscar", "Ana", "ana"};
    for (const char* name : inserted)
        runTask(insertName(*database, QString::fromUtf8(name)));
    // The id would decide only between names the collation calls equal. "álvarez" has id 3 and
    // "Alvarez" id 7, yet "Alvarez" is expected first, so the collation itself has to tell them
    // apart.
    const QueryResult result =
        runTask(database->select(QStringLiteral("SELECT name FROM items ORDER BY name COLLATE ES ASC, id")));
    QStringList names;
    for (const auto& row : result.rows)
        names << std::get<QString>(row.at(0));
    // "nuevo" comes before "Nuñez" because e precedes ñ in the third place, and both come before
    // "Ñandú" because ñ is a letter of its own after n.
    const QStringList expected = {"Alvarez", "álvarez", "Ana", "ana", "Écija", "estudio", "ESTUDIO Norte",
                                  "nuevo", "Nuñez", "Ñandú", "Óptica Sur", "oscar", "Zapata"};
    EXPECT_EQ(names, expected);
    // Case decides only between otherwise equal names, so "Ana" and "ana" stay two names.
    const QueryResult distinct =
        runTask(database->select(QStringLiteral("SELECT COUNT(DISTINCT name COLLATE ES) FROM items")));
    EXPECT_EQ(std::get<qint64>(distinct.scalar()), 13);
}

// Rows stepped in place: values of each kind, the same statement run again while its rows are
// still being read, no second run past the end, and a failing step that leaves the statement usable.
TEST_F(ExecutorTest, RowsSteppedInPlaceReadEveryKindAndLetTheSameStatementRunInside)
{
    for (const char* name : {"a", "ñandú", "c"})
        runTask(insertName(*database, QString::fromUtf8(name)));
    // Carries what the job observed back to the test, where the expectations are checked once the
    // job is over.
    struct Seen {
        QList<qint64> ids;
        QStringList names;
        QList<int> innerCounts;
        // Starts at the wrong value, so the expectation fails if the job never gets as far as
        // setting it.
        bool pastTheEnd = true;
        QList<SqlType> kinds;
        QByteArray bytes;
        QString failure;
        qint64 afterFailure = 0;
    };
    // The whole lambda is one job on the connection, so its open row readers and its inner queries
    // share that connection with no other statement in between.
    auto call = database->run([](SqliteConnection& c) {
        Seen seen;
        const QString sql = QStringLiteral("SELECT id, name FROM items ORDER BY id");
        SqliteRows rows = c.rows(sql);
        // Columns are found by name, with -1 for a name that the result does not have.
        EXPECT_EQ(rows.indexOf(QLatin1StringView("name")), 1);
        EXPECT_EQ(rows.indexOf(QLatin1StringView("missing")), -1);
        while (rows.next()) {
            seen.ids << rows.integer(0);
            seen.names << rows.text(1);
            // Runs the same SQL text to its end while the outer rows are halfway. If both shared
            // one prepared statement, the outer loop would lose its place; instead each of the
            // three passes has to count 3 rows.
            seen.innerCounts << int(c.query(sql).size());
        }
        // sqlite3_step() called again after the last row starts the statement over, so the reader
        // has to remember that it ended and keep answering false.
        seen.pastTheEnd = rows.next();
        // One literal for each of SQLite's five storage kinds, in the order the test expects them
        // back.
        SqliteRows kinds = c.rows(QStringLiteral("SELECT 1, 2.5, 'ñ', x'00ff', NULL"));
        if (kinds.next()) {
            for (int i = 0; i < kinds.columnCount(); ++i)
                seen.kinds << kinds.type(i);
            seen.bytes = kinds.utf8(2).toByteArray();
        }
        // The smallest 64-bit integer has no positive counterpart, since 9223372036854775808 is
        // one above the largest value, so SQLite's abs() fails with an overflow while stepping.
        const QString overflowing = QStringLiteral("SELECT abs(?)");
        try {
            // Lives inside the try, so the failed reader is destroyed before the same SQL is asked
            // for again below.
            SqliteRows failing = c.rows(overflowing, {std::numeric_limits<qint64>::min()});
            failing.next();
        } catch (const SqliteException& e) {
            seen.failure = e.statement();
        }
        // The same text with a harmless value: if the failed run had left its error or its binding
        // behind, this would not give 4.
        SqliteRows again = c.rows(overflowing, {qint64(-4)});
        if (again.next())
            seen.afterFailure = again.integer(0);
        return seen;
    });
    // runTask takes a Task, so a small coroutine awaits the object returned by run(). The object
    // goes in as a parameter and not as a capture, so it lives in the coroutine's own frame.
    const Seen seen = runTask([](decltype(call) c) -> QCoro::Task<Seen> { co_return co_await c; }(std::move(call)));
    EXPECT_EQ(seen.ids, (QList<qint64>{1, 2, 3}));
    EXPECT_EQ(seen.names, (QStringList{"a", QString::fromUtf8("ñandú"), "c"}));
    EXPECT_EQ(seen.innerCounts, (QList<int>{3, 3, 3}));
    EXPECT_FALSE(seen.pastTheEnd);
    EXPECT_EQ(seen.kinds, (QList<SqlType>{SqlType::integer, SqlType::real, SqlType::text, SqlType::blob, SqlType::null}));
    EXPECT_EQ(seen.bytes, QByteArray("\xc3\xb1"));
    // The exception carries the SQL with its placeholder, not the number that was bound.
    EXPECT_EQ(seen.failure, QStringLiteral("SELECT abs(?)"));
    EXPECT_EQ(seen.afterFailure, 4);
}

// Repeated column texts: each read gives the text of its own bytes, whether it repeats the last
// value, an older one still kept, or one past the values kept; equal bytes share one string.
TEST(RepeatedTextsTest, GivesEachValueItsOwnTextAndSharesRepeats)
{
    RepeatedTexts texts;
    QStringList sequence;
    // Round 0 cycles through 3 texts four times, so the repeats are recent ones. Rounds 1 and 2
    // each run through 12 different texts, so a value comes back only after eleven others have
    // been asked for.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 12; ++i)
            sequence << QStringLiteral("código-%1").arg(i % (round == 0 ? 3 : 12));
    }
    sequence << QString() << QStringLiteral("código-11") << QString();
    for (const QString& expected : sequence) {
        const QByteArray bytes = expected.toUtf8();
        EXPECT_EQ(texts.of(bytes), expected);
    }
    const QString first = texts.of("periodo 2025-01");
    const QString again = texts.of("periodo 2025-01");
    EXPECT_EQ(again, QStringLiteral("periodo 2025-01"));
    // QString shares its buffer between copies and constData() does not detach, so equal addresses
    // mean that the second read made no new string.
    EXPECT_EQ(first.constData(), again.constData());
}

// A write read back through stepped rows (RETURNING) is announced like any other.
TEST_F(ExecutorTest, AWriteReadThroughSteppedRowsIsAnnounced)
{
    std::vector<QSet<QString>> announced;
    // With no receiver object given, the lambda runs directly at the emit, so no further turn of
    // the event loop is needed before the list is checked.
    QObject::connect(database.get(), &DatabaseConnection::tablesChanged,
                     [&announced](const QSet<QString>& tables) { announced.push_back(tables); });
    auto call = database->run([](SqliteConnection& c) {
        // SQLite makes all the changes of an INSERT with RETURNING in the first step and hands out
        // the rows afterwards, so leaving early still inserts both names.
        SqliteRows rows = c.rows(QStringLiteral("INSERT INTO items (name) VALUES ('x'), ('y') RETURNING id"));
        // Only the first row is read: the insert is whole all the same.
        return rows.next() ? rows.integer(0) : qint64(0);
    });
    const qint64 first = runTask([](decltype(call) c) -> QCoro::Task<qint64> { co_return co_await c; }(std::move(call)));
    EXPECT_GT(first, 0);
    EXPECT_EQ(count(*database, QStringLiteral("items")), 2);
    // An ASSERT and not an EXPECT, because the next line indexes the first element.
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0], QSet<QString>{QStringLiteral("items")});
}

// The same row is inserted twice, and the second insert breaks the primary key on id 7. The
// message may give the SQL and the kinds of the parameters, since those help to find the
// statement, but the personal data bound to it must not reach a log.
TEST_F(ExecutorTest, AFailedStatementNamesItsSqlButNeverTheValuesBound)
{
    try {
        runTask(database->execute(QStringLiteral("INSERT INTO items (id, name) VALUES (?, ?)"),
                                  {qint64(7), QStringLiteral("González Hnos. 20-12345678-6")}));
        runTask(database->execute(QStringLiteral("INSERT INTO items (id, name) VALUES (?, ?)"),
                                  {qint64(7), QStringLiteral("González Hnos. 20-12345678-6")}));
        FAIL() << "a duplicate id must be refused";
    } catch (const db::SqliteException& e) {
        const QString text = e.toString();
        EXPECT_TRUE(e.isUniqueViolation());
        EXPECT_TRUE(text.contains(QStringLiteral("INSERT INTO items (id, name) VALUES (?, ?)"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("parameters: integer, text"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("González"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("20-12345678-6"))) << text.toStdString();
    }
}

TEST_F(ExecutorTest, ATransactionCommitsOrRollsBackAsAWhole)
{
    // The lambda has a name so that it outlives the task made from it. That matters for coroutine
    // lambdas with captures, which reach them through the lambda object.
    auto good = [](Executor& tx) -> QCoro::Task<int> {
        co_await insertName(tx, QStringLiteral("uno"));
        co_await insertName(tx, QStringLiteral("dos"));
        co_return 2;
    };
    EXPECT_EQ(runTask(database->transaction<int>(good)), 2);
    EXPECT_EQ(count(*database, QStringLiteral("items")), 2);

    // The insert before the throw succeeds, so the count stays at 2 only if the rollback really
    // undoes it. The StateError must reach the caller as it is, not wrapped in a database error.
    auto bad = [](Executor& tx) -> QCoro::Task<void> {
        co_await insertName(tx, QStringLiteral("tres"));
        throw StateError(QStringLiteral("falla a mitad de camino"));
    };
    EXPECT_THROW(runTask(database->transaction<void>(bad)), StateError);
    EXPECT_EQ(count(*database, QStringLiteral("items")), 2);

    // A failing statement inside rolls back the earlier ones too.
    auto failingSql = [](Executor& tx) -> QCoro::Task<void> {
        co_await insertName(tx, QStringLiteral("cuatro"));
        // NULL breaks the NOT NULL rule of the table made in SetUp. The body does not catch the
        // error, so it ends the transaction.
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
        // A QCoro task starts running when it is created, but its exception is kept until it is
        // awaited, so only the co_await has to stand inside the try.
        auto nested = tx.transaction<void>(inner);
        try {
            co_await std::move(nested);
        } catch (const StateError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("StateError: no"));
        }
    };
    runTask(database->transaction<void>(outer));
    const QueryResult rows = runTask(database->select(QStringLiteral("SELECT name FROM items")));
    ASSERT_EQ(rows.size(), 1u);
    // "afuera" was written before the savepoint and committed with the outer body; "adentro" went
    // away with the savepoint even though the outer body carried on.
    EXPECT_EQ(std::get<QString>(rows.rows[0][0]), QStringLiteral("afuera"));
}

TEST_F(ExecutorTest, InTransactionGivesTheBodysResultAndNestsAsASavepoint)
{
    // The inner body fails: only its savepoint rolls back; the outer body goes on and commits.
    auto outer = [](Executor& tx) -> QCoro::Task<int> {
        co_await insertName(tx, QStringLiteral("afuera"));
        // The handle given to a body says that it is a transaction, which is how code that
        // receives an Executor can tell it from the connection itself.
        EXPECT_TRUE(tx.isTransaction());
        // inTransaction is called the same way on a handle as on the connection below, and takes
        // the result type from the body, so none is spelled out.
        auto nested = inTransaction(tx, [](Executor& sp) -> QCoro::Task<void> {
            co_await insertName(sp, QStringLiteral("adentro"));
            throw StateError(QStringLiteral("no"));
        });
        int failures = 0;
        try {
            co_await std::move(nested);
        } catch (const StateError&) {
            ++failures;
        }
        // Run after the failed savepoint, this shows that the handle still works and that the
        // outer body sees its own uncommitted row.
        auto counted = inTransaction(tx, [](Executor& sp) -> QCoro::Task<qint64> {
            const QueryResult rows = co_await sp.select(QStringLiteral("SELECT COUNT(*) FROM items"));
            co_return std::get<qint64>(rows.rows[0][0]);
        });
        const qint64 seen = co_await std::move(counted);
        // Packs both observations into one number: 1 caught failure and 1 visible row give 1 * 10
        // + 1 = 11. Had the inner insert survived, it would be 12.
        co_return failures * 10 + static_cast<int>(seen);
    };
    EXPECT_EQ(runTask(inTransaction(*database, outer)), 11);
    EXPECT_EQ(count(*database, QStringLiteral("items")), 1);

    // A failure of the outermost body rolls everything back and reaches the caller with its type.
    auto failing = [](Executor& tx) -> QCoro::Task<void> {
        co_await insertName(tx, QStringLiteral("tres"));
        throw StateError(QStringLiteral("falla"));
    };
    EXPECT_THROW(runTask(inTransaction(*database, failing)), StateError);
    EXPECT_EQ(count(*database, QStringLiteral("items")), 1);
}

TEST_F(ExecutorTest, OtherStatementsWaitWhileATransactionIsOpen)
{
    Gate gate;
    bool waiting = false;
    bool bodyFinished = false;
    auto body = [&gate, &waiting, &bodyFinished](Executor& tx) -> QCoro::Task<void> {
        co_await tx.execute(QStringLiteral("INSERT INTO items (name) VALUES ('en curso')"));
        // Nothing suspends between this and the wait on the signal, so once the test sees the
        // flag, the body is already listening and opening the gate cannot be missed.
        waiting = true;
        co_await qCoro(&gate, &Gate::opened); // e.g. an HTTP call in the middle of a run
        co_await tx.execute(QStringLiteral("INSERT INTO items (name) VALUES ('fin')"));
        bodyFinished = true;
    };
    // The task begins at once, so its transaction is requested ahead of the SELECT created next.
    QCoro::Task<void> transaction = database->transaction<void>(body);

    // Started while the transaction waits: it must see the state after the commit.
    QCoro::Task<QueryResult> outside = database->select(QStringLiteral("SELECT COUNT(*) FROM items"));
    ASSERT_TRUE(QTest::qWaitFor([&waiting] { return waiting; }, 30000));
    // The outside statement is queued behind the open transaction, however long we let it run.
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    // The event loop has had 50 turns, time enough for an answer to arrive if the SELECT had been
    // let through.
    EXPECT_FALSE(outside.isReady());

    gate.open();
    runTask(std::move(transaction));
    EXPECT_TRUE(bodyFinished);
    const QueryResult result = runTask(std::move(outside));
    // Counts both inserts, 2. A result of 1 would mean that the SELECT saw the transaction half
    // done, and 0 that it ran before it.
    EXPECT_EQ(std::get<qint64>(result.scalar()), 2);
}

TEST_F(ExecutorTest, ChangesAreAnnouncedAfterCommitAndNeverAfterRollback)
{
    std::vector<QSet<QString>> announced;
    QObject::connect(database.get(), &DatabaseConnection::tablesChanged,
                     [&announced](const QSet<QString>& tables) { announced.push_back(tables); });
    int watchHits = 0;
    // The signal arrives with the commit, while the watch calls back later from the event loop.
    // That is why the test polls for the watch but checks the signal at once.
    TableWatch watch(*database, {QStringLiteral("items")}, [&watchHits] { ++watchHits; });

    runTask(database->execute(QStringLiteral("INSERT INTO items (name) VALUES ('a')")));
    ASSERT_EQ(announced.size(), 1u) << "the signal is delivered before the caller continues";
    EXPECT_EQ(announced[0], QSet<QString>{QStringLiteral("items")});
    // The serial moves once per commit that changed something: 1 here, unmoved by the rollback,
    // and 2 after the committed transaction, although that one ran two statements.
    EXPECT_EQ(database->changeSerial(), 1u);
    ASSERT_TRUE(QTest::qWaitFor([&watchHits] { return watchHits == 1; }, 30000));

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
    // Two statements on one table in one transaction make a single announcement.
    ASSERT_EQ(announced.size(), 2u);
    EXPECT_EQ(database->changeSerial(), 2u);
    ASSERT_TRUE(QTest::qWaitFor([&watchHits] { return watchHits == 2; }, 30000));
}

TEST_F(ExecutorTest, AWatchTellsABurstOfCommitsOnceAndStillSeesTheLastOne)
{
    int watchHits = 0;
    // No count can be -1, so the wait below cannot succeed before the callback has run.
    int rowsSeenByTheLastCall = -1;
    // Long enough for many of the commits to fall into one window.
    constexpr std::chrono::milliseconds window{1000};
    TableWatch watch(
        *database, {QStringLiteral("items")},
        [&] {
            ++watchHits;
            // The callback reads the table itself. Without a call after the last commit, the
            // number seen would stay below 40 and the wait would time out.
            rowsSeenByTheLastCall = static_cast<int>(
                std::get<qint64>(runTask(database->select(QStringLiteral("SELECT count(*) FROM items"))).scalar()));
        },
        nullptr, window);
    // Watches a table that nothing writes to, so a call here means that changes are not told apart
    // by table.
    TableWatch other(*database, {QStringLiteral("elsewhere")}, [] { ADD_FAILURE() << "not a watched table"; });

    QElapsedTimer burst;
    burst.start();
    constexpr int commits = 40;
    for (int i = 0; i < commits; ++i)
        runTask(database->execute(QStringLiteral("INSERT INTO items (name) VALUES ('x')")));
    const qint64 burstMs = burst.elapsed();
    ASSERT_TRUE(
        QTest::qWaitFor([&rowsSeenByTheLastCall] { return rowsSeenByTheLastCall == commits; }, test::kPatienceMs))
        << "the last call reads after the last commit";
    // One call per window the burst spanned (one when the machine keeps up), never one per commit.
    EXPECT_GE(watchHits, 1);
    // Whole-number division: a burst of 300 ms allows 1 + 0 = 1 call, one of 2500 ms allows 1 + 2
    // = 3. The limit follows the measured time, so a slow machine does not fail the test.
    EXPECT_LE(watchHits, 1 + burstMs / window.count());

    // A commit after the window closed opens a new one.
    const int before = watchHits;
    // The wait asks for exactly one call more than before, and the emptied table then has to read
    // 0.
    runTask(database->execute(QStringLiteral("DELETE FROM items")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return watchHits == before + 1; }, test::kPatienceMs));
    EXPECT_EQ(rowsSeenByTheLastCall, 0);
}

// The synchronous setting belongs to a connection and is not stored in the file, so it has to be
// asked for through the database object under test.
TEST_F(ExecutorTest, TheConnectionSyncsTheJournalFolderOnCommit)
{
    // EXTRA (3): a commit reported to the user survives a power cut right after it.
    const QueryResult result = runTask(database->select(QStringLiteral("PRAGMA synchronous")));
    EXPECT_EQ(std::get<qint64>(result.scalar()), 3);
    // In this mode a commit takes effect when the journal file is deleted, and that deletion lasts
    // through a power cut only if the folder is synced as well, which is what EXTRA adds.
    EXPECT_EQ(std::get<QString>(runTask(database->select(QStringLiteral("PRAGMA journal_mode"))).scalar()),
              QStringLiteral("delete"));
}

TEST_F(ExecutorTest, ConcurrentChildrenOfOneHandleTakeTurnsAndKeepTheirOwnWork)
{
    Gate gate;
    QStringList events;
    bool firstWaiting = false;
    // Kept in a variable for the whole test: the coroutine reaches its captures through the lambda
    // object, which must still be there when the gate lets it resume.
    std::function<QCoro::Task<void>(Executor&)> failing = [&](Executor& sp) -> QCoro::Task<void> {
        events << QStringLiteral("first begins");
        co_await insertName(sp, QStringLiteral("primero"));
        firstWaiting = true;
        // Parks the first child with its savepoint open and its insert done, just when the second
        // child would like to start.
        co_await gate.pass();
        events << QStringLiteral("first fails");
        throw StateError(QStringLiteral("no"));
    };
    std::function<QCoro::Task<void>(Executor&)> succeeding = [&](Executor& sp) -> QCoro::Task<void> {
        events << QStringLiteral("second begins");
        co_await insertName(sp, QStringLiteral("segundo"));
    };
    auto outer = [&](Executor& tx) -> QCoro::Task<void> {
        QCoro::Task<void> first = tx.transaction<void>(failing);
        // Started before the first child has ended. Savepoints on one connection form a stack, so
        // if both ran mixed together, rolling back to the first would also undo what the second
        // had written; the handle must make the second one wait.
        QCoro::Task<void> second = tx.transaction<void>(succeeding);
        try {
            co_await std::move(first);
        } catch (const StateError&) {
            events << QStringLiteral("first rolled back");
        }
        co_await std::move(second);
    };
    QCoro::Task<void> transaction = database->transaction<void>(outer);
    ASSERT_TRUE(QTest::qWaitFor([&firstWaiting] { return firstWaiting; }, 30000));
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    EXPECT_EQ(events, QStringList{QStringLiteral("first begins")}) << "the second child waits its turn";
    gate.open();
    runTask(std::move(transaction));
    // "first rolled back" stands before "second begins": the outer body handles the first failure
    // before the second child gets its turn.
    EXPECT_EQ(events, (QStringList{"first begins", "first fails", "first rolled back", "second begins"}));
    // The first child's rollback undoes only its own insert.
    EXPECT_EQ(names(*database), QStringList{QStringLiteral("segundo")});
}

// Three levels deep. Each round keeps its own name and drops the one written below it: "uno" stays
// while "uno descartado" is rolled back, then the same for "dos". The outer row and the two kept
// names are left, in that order.
TEST_F(ExecutorTest, NestedChildrenRollBackToTheirOwnSavepoint)
{
    auto outer = [](Executor& tx) -> QCoro::Task<void> {
        co_await insertName(tx, QStringLiteral("afuera"));
        for (const QString& name : {QStringLiteral("uno"), QStringLiteral("dos")}) {
            // The name is captured by copy here and again one level down, so neither coroutine
            // depends on the loop variable while it is suspended.
            std::function<QCoro::Task<void>(Executor&)> keep = [name](Executor& sp) -> QCoro::Task<void> {
                co_await insertName(sp, name);
                std::function<QCoro::Task<void>(Executor&)> drop = [name](Executor& inner) -> QCoro::Task<void> {
                    co_await insertName(inner, name + QStringLiteral(" descartado"));
                    throw StateError(QStringLiteral("no"));
                };
                auto nested = sp.transaction<void>(drop);
                try {
                    co_await std::move(nested);
                } catch (const StateError& e) {
                    EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("StateError: no"));
                }
            };
            auto child = tx.transaction<void>(keep);
            co_await std::move(child);
        }
    };
    runTask(database->transaction<void>(outer));
    EXPECT_EQ(names(*database), (QStringList{"afuera", "uno", "dos"}));
}

// A coroutine that outlives its transaction must not have its insert joined to a later transaction
// or run on its own, and must not hang either; it gets TransactionEndedException.
TEST_F(ExecutorTest, WorkThroughAHandleWhoseTransactionEndedFailsAtOnce)
{
    Gate gate;
    std::exception_ptr lateError;
    bool lateDone = false;
    auto late = [&gate, &lateError, &lateDone](Executor& tx) -> QCoro::Task<void> {
        co_await gate.pass();
        try {
            co_await insertName(tx, QStringLiteral("tarde"));
        } catch (...) {
            lateError = std::current_exception();
        }
        // Set whether or not the insert threw. If it wrongly succeeded, the wait still ends, and
        // the check of the error type then fails on a null pointer.
        lateDone = true;
    };
    // Lives outside the body so that the late task survives the end of the transaction that
    // started it.
    std::optional<QCoro::Task<void>> lateTask;
    auto body = [&](Executor& tx) -> QCoro::Task<void> {
        co_await insertName(tx, QStringLiteral("a tiempo"));
        // Runs at once as far as the closed gate and stops there, so the body finishes and the
        // commit starts with this work still pending.
        lateTask.emplace(late(tx));
        // Delivered before the commit's answer: the late work arrives while the commit runs or after it.
        QMetaObject::invokeMethod(&gate, [&gate] { gate.open(); }, Qt::QueuedConnection);
    };
    runTask(database->transaction<void>(body));
    ASSERT_TRUE(QTest::qWaitFor([&lateDone] { return lateDone; }, 30000)) << "the late caller was left waiting";
    EXPECT_TRUE(isA<TransactionEndedException>(lateError));
    EXPECT_EQ(names(*database), QStringList{QStringLiteral("a tiempo")});
}

TEST_F(ExecutorTest, AFailedCommitRollsBackAndFreesTheWorker)
{
    runTask(database->execute(QStringLiteral("CREATE TABLE owners (id INTEGER PRIMARY KEY)")));
    runTask(database->execute(QStringLiteral(
        "CREATE TABLE pets (id INTEGER PRIMARY KEY, owner_id INTEGER REFERENCES owners(id) DEFERRABLE INITIALLY DEFERRED)")));
    runTask(database->execute(QStringLiteral("PRAGMA foreign_keys = ON")));
    int announced = 0;
    QObject::connect(database.get(), &DatabaseConnection::tablesChanged, [&announced] { ++announced; });

    // The dangling reference is only checked at COMMIT.
    auto body = [](Executor& tx) -> QCoro::Task<void> {
        co_await insertName(tx, QStringLiteral("antes del commit"));
        // No owner has the id 99. The reference is declared as deferred, so this insert itself
        // succeeds and the body ends without an error.
        co_await tx.execute(QStringLiteral("INSERT INTO pets (owner_id) VALUES (99)"));
    };
    const std::exception_ptr error = errorOf(database->transaction<void>(body));
    ASSERT_TRUE(isA<SqliteException>(error));
    // SQLite leaves the transaction open when COMMIT fails on a deferred reference, so an explicit
    // rollback is needed. Without it this same connection would still count the row.
    EXPECT_EQ(count(*database, QStringLiteral("pets")), 0);
    EXPECT_EQ(count(*database, QStringLiteral("items")), 0);
    EXPECT_EQ(announced, 0);

    // The worker is free for the next transaction.
    auto good = [](Executor& tx) -> QCoro::Task<void> { co_await insertName(tx, QStringLiteral("después")); };
    // If the failed transaction were still open, beginning this one would be refused.
    runTask(database->transaction<void>(good));
    EXPECT_EQ(names(*database), QStringList{QStringLiteral("después")});
    EXPECT_EQ(announced, 1);
}

// A disk that fills inside a transaction. SQLite rolls the whole transaction back by itself on a
// single-row insert, and only the statement on a many-row one; either way the job ends there:
// a per-row catch that goes on gets the same error for every later statement, nothing commits on
// its own, the caller gets that one error and the worker is free afterwards.
TEST_F(ExecutorTest, ADiskThatFillsInsideATransactionFailsTheWholeJob)
{
    // With pages of 4096 bytes, one page has no room for two such rows, so a handful of free pages
    // runs out long before the 20 rounds are over.
    const QString big(3000, QLatin1Char('x'));
    const struct {
        const char* name;
        QString statement;
        // How many placeholders the statement has, and so how many copies of the big text are
        // bound.
        int values;
    } cases[] = {
        {"single-row insert", QStringLiteral("INSERT INTO items (name) VALUES (?)"), 1},
        {"many-row insert", QStringLiteral("INSERT INTO items (name) VALUES (?), (?), (?), (?)"), 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the case before left behind, and runs before the announcement counter is
        // connected, so this change is not counted.
        runTask(database->execute(QStringLiteral("DELETE FROM items")));
        runTask(test::limitFreePages(*database, 4));
        int announced = 0;
        // Kept so that it can be cut at the end of the round: the lambda refers to a counter that
        // exists only for this round.
        const QMetaObject::Connection watch = QObject::connect(
            database.get(), &DatabaseConnection::tablesChanged, [&announced] { ++announced; });

        QList<std::exception_ptr> rowErrors;
        auto body = [&](Executor& tx) -> QCoro::Task<void> {
            co_await insertName(tx, QStringLiteral("antes"));
            for (int row = 0; row < 20; ++row) {
                try {
                    // Parentheses on purpose: they make as many copies of the text as there are
                    // values, 1 or 4. Braces would be read as a list of two parameters.
                    SqlParams params(std::size_t(c.values), big);
                    co_await tx.execute(c.statement, std::move(params));
                } catch (...) {
                    rowErrors << std::current_exception(); // one row's failure, as a loop over members sees it
                }
            }
            // Small, but sent after the disk has filled, so it has to fail as well. It stands
            // outside the catch, and its error is the one that ends the body.
            co_await insertName(tx, QStringLiteral("después"));
        };
        const std::exception_ptr error = errorOf(database->transaction<void>(body));
        ASSERT_TRUE(isA<TransactionAbortedException>(error)) << exceptionText(error).toStdString();
        try {
            std::rethrow_exception(error);
        } catch (const TransactionAbortedException& aborted) {
            EXPECT_EQ(aborted.resultCode(), 13 /* SQLITE_FULL */);
            EXPECT_TRUE(aborted.userText().contains(QDir::toNativeSeparators(home.productDir())))
                << aborted.userText().toStdString();
        }
        ASSERT_FALSE(rowErrors.isEmpty());
        // Every caught error has the same type, the first one included, so a loop over rows cannot
        // mistake the end of the whole job for trouble with one row.
        for (const std::exception_ptr& rowError : rowErrors)
            EXPECT_TRUE(isA<TransactionAbortedException>(rowError)) << exceptionText(rowError).toStdString();

        // Lifted before the checks that follow, since the next transaction needs room to write.
        runTask(test::liftPageLimit(*database));
        EXPECT_EQ(count(*database, QStringLiteral("items")), 0) << "nothing of the job stays";
        EXPECT_EQ(announced, 0);
        auto good = [](Executor& tx) -> QCoro::Task<void> { co_await insertName(tx, QStringLiteral("luego")); };
        runTask(database->transaction<void>(good));
        EXPECT_EQ(names(*database), QStringList{QStringLiteral("luego")});
        // Only the good transaction has been announced; the aborted one left the counter at 0.
        EXPECT_EQ(announced, 1);
        QObject::disconnect(watch);
    }
}

// The same from inside one job on the worker and inside a savepoint: the job that caught the
// failure and went on fails all the same, and the outer transaction cannot go on either.
TEST_F(ExecutorTest, AJobOrSavepointThatSwallowsAFullDiskCannotCommitWhatFollows)
{
    const QString big(3000, QLatin1Char('x'));
    runTask(test::limitFreePages(*database, 4));

    int swallowed = 0;
    auto oneJob = [&big, &swallowed](Executor& tx) -> QCoro::Task<void> {
        // The text is copied into the job so that it does not depend on the coroutine's variables,
        // while the counter is shared by reference and stays valid because the test waits for the
        // job.
        auto job = tx.run([big, &swallowed](SqliteConnection& connection) {
            connection.execute(QStringLiteral("INSERT INTO items (name) VALUES ('antes')"));
            for (int row = 0; row < 20; ++row) {
                try {
                    connection.execute(QStringLiteral("INSERT INTO items (name) VALUES (?)"), SqlParams{big});
                } catch (const SqliteException&) {
                    ++swallowed; // dropped, as a careless loop over rows would
                }
            }
            connection.execute(QStringLiteral("INSERT INTO items (name) VALUES ('después')"));
            return true;
        });
        co_await job;
    };
    // The job reports success after dropping the errors, so the failure has to come from the state
    // of the transaction and not from an exception that got out. The page limit stays on for the
    // second half.
    EXPECT_TRUE(isA<TransactionAbortedException>(errorOf(database->transaction<void>(oneJob))));

    std::exception_ptr innerError;
    std::exception_ptr afterError;
    // Catches both the savepoint's failure and the one after it, so this body returns normally.
    // What is left to stop the transaction is the commit itself, and that is the third error
    // checked.
    auto nested = [&](Executor& tx) -> QCoro::Task<void> {
        co_await insertName(tx, QStringLiteral("antes"));
        auto inner = [&big](Executor& savepoint) -> QCoro::Task<void> {
            for (int row = 0; row < 20; ++row) {
                SqlParams params{big};
                co_await savepoint.execute(QStringLiteral("INSERT INTO items (name) VALUES (?)"), std::move(params));
            }
        };
        try {
            QCoro::Task<void> sub = tx.transaction<void>(inner);
            co_await std::move(sub);
        } catch (...) {
            innerError = std::current_exception();
        }
        try {
            co_await insertName(tx, QStringLiteral("después"));
        } catch (...) {
            afterError = std::current_exception();
        }
    };
    const std::exception_ptr outerError = errorOf(database->transaction<void>(nested));
    EXPECT_TRUE(isA<TransactionAbortedException>(innerError));
    EXPECT_TRUE(isA<TransactionAbortedException>(afterError));
    EXPECT_TRUE(isA<TransactionAbortedException>(outerError)) << "the commit refuses";

    // Room is given back first; the count then shows that neither half left a row behind.
    runTask(test::liftPageLimit(*database));
    EXPECT_EQ(count(*database, QStringLiteral("items")), 0);
}

namespace {

// The disks as a test sets them: the data folder's and every other folder's room, and whether the
// others are on the data folder's disk.
struct FakeDisks {
    QString dataFolder;
    // An empty value stands for a disk whose room cannot be told, and the probe then gives no
    // answer at all.
    std::optional<qint64> dataRoom;
    qint64 otherRoom = 0;
    bool otherDisk = true;
};
// The probe receives a folder and nothing else, so the disks it should pretend to have reach it
// through this variable.
FakeDisks g_disks;

std::optional<FolderRoom> fakeRoom(const QString& folder)
{
    // Compared as QDir, not as text, so two spellings of one path, such as with and without a
    // closing slash, count as the same folder.
    if (QDir(folder) == QDir(g_disks.dataFolder)) {
        if (!g_disks.dataRoom)
            return std::nullopt;
        // The second value identifies the disk. Two folders that report the same one are taken to
        // share a disk.
        return FolderRoom{*g_disks.dataRoom, QByteArrayLiteral("data")};
    }
    return FolderRoom{g_disks.otherRoom, g_disks.otherDisk ? QByteArrayLiteral("other") : QByteArrayLiteral("data")};
}

// Swaps the probe for its own lifetime and puts the replaced one back in the destructor, so a test
// that leaves early through a failed ASSERT does not pass its fake disks on to later tests.
class FakeDisksInUse {
public:
    explicit FakeDisksInUse(FakeDisks disks) : m_replaced(setFolderRoomProbe(&fakeRoom)) { g_disks = std::move(disks); }
    ~FakeDisksInUse() { setFolderRoomProbe(m_replaced); }

private:
    FolderRoomProbe m_replaced;
};

// The cast comes before the shift, so the type is 64 bits wide and 20 * kGiB, which is
// 21474836480, does not overflow.
constexpr qint64 kGiB = qint64(1) << 30;

} // namespace

// Outside a transaction a failure to grow the file is a plain failure of that statement, told with
// its folder: as a full disk when that disk has no room (or cannot be told), as the file's own limit
// when it has.
TEST_F(ExecutorTest, AFileThatCannotGrowOutsideATransactionIsToldByWhatItsDiskHasLeft)
{
    // The same failure each time, told by the room reported for the disk. Four pages of 4096
    // bytes, 16384 in all, still count as none, and so does an unknown amount; 20 GiB points to
    // the file's own limit.
    const struct {
        const char* name;
        std::optional<qint64> dataRoom;
        QString told;
    } cases[] = {
        {"no room", 0, QStringLiteral("No queda espacio libre en el disco de la carpeta de datos de Tallyra (")},
        {"a few pages left", 4 * 4096, QStringLiteral("No queda espacio libre en el disco de la carpeta de datos de Tallyra (")},
        {"room that cannot be told", std::nullopt,
         QStringLiteral("No queda espacio libre en el disco de la carpeta de datos de Tallyra (")},
        {"room", 20 * kGiB,
         QStringLiteral("La base de datos de Tallyra llegó al tamaño máximo que se le permite, así que no se guardó "
                        "nada. No es falta de espacio: el disco de la carpeta de datos de Tallyra (")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Names just the first two members; the others keep their defaults of another disk with no
        // room.
        const FakeDisksInUse disks(FakeDisks{home.productDir(), c.dataRoom});
        runTask(database->execute(QStringLiteral("DELETE FROM items")));
        runTask(test::limitFreePages(*database, 2));
        std::exception_ptr error;
        // Each insert commits by itself, so rows that fitted stay in the table. The loop stops at
        // the first error and the next case deletes them.
        for (int row = 0; row < 20 && !error; ++row) {
            SqlParams params{QString(3000, QLatin1Char('x'))};
            error = errorOf(database->execute(QStringLiteral("INSERT INTO items (name) VALUES (?)"), std::move(params)));
        }
        // Lifted before the ASSERT, which may leave the test at once.
        runTask(test::liftPageLimit(*database));
        ASSERT_TRUE(isA<StorageFailureException>(error));
        // With no transaction around it there is nothing to abort: the failure belongs to the one
        // statement and must not look like the end of a larger job.
        EXPECT_FALSE(isA<TransactionAbortedException>(error));
        try {
            std::rethrow_exception(error);
        } catch (const StorageFailureException& full) {
            const QString text = full.userText();
            EXPECT_TRUE(text.startsWith(c.told)) << text.toStdString();
            EXPECT_TRUE(text.contains(QDir::toNativeSeparators(home.productDir()))) << text.toStdString();
            // Callers can tell the two causes apart without reading the text: true for the three
            // cases without known room, false when the file reached its limit.
            EXPECT_EQ(full.isDiskFull(), c.told.startsWith(QStringLiteral("No queda espacio")));
            EXPECT_FALSE(full.toString().contains(home.productDir())) << "the folder stays out of logs and reports";
        }
    }
}

// A SQLITE_FULL that the file's limit does not explain, with room on the data folder's disk: SQLite's
// temporary folder is named when it is on another disk, full or not.
TEST(FullCauseTest, RoomOnTheDataFolderDiskNamesTheDiskThatFilled)
{
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Only a path to compare against; the folder itself is not created here, because the fake
    // probe answers for it.
    const QString data = folder.filePath(QStringLiteral("datos"));
    const QString temp = QDir::toNativeSeparators(sqliteTempFolder());
    ASSERT_FALSE(temp.isEmpty());
    // The data folder's disk has 20 GiB in each case. What varies is the temporary folder: a full
    // disk of its own is blamed alone, one with room again leaves both as candidates, and on a
    // shared disk only the data folder is named.
    const struct {
        const char* name;
        FakeDisks disks;
        QString told;
    } cases[] = {
        {"the temporary folder's disk is full", {data, 20 * kGiB, 0, true},
         QStringLiteral("No queda espacio libre en el disco de la carpeta temporal %1, que se usa mientras se guarda")
             .arg(temp)},
        {"both have room again", {data, 20 * kGiB, 20 * kGiB, true},
         QStringLiteral("El disco de la carpeta de datos de Tallyra (%1) o el de la carpeta temporal %2 se quedó sin "
                        "espacio mientras se guardaba")
             .arg(QDir::toNativeSeparators(data), temp)},
        {"the temporary folder is on the data folder's disk", {data, 20 * kGiB, 0, false},
         QStringLiteral("El disco de la carpeta de datos de Tallyra (%1) se quedó sin espacio mientras se guardaba")
             .arg(QDir::toNativeSeparators(data))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FakeDisksInUse disks(c.disks);
        const FullCause cause = whyFull(nullptr, data);
        StorageFailureException failure(13 /* SQLITE_FULL */, 13, QStringLiteral("database or disk is full"),
                                        QStringLiteral("INSERT"));
        // The failure starts out knowing just the SQLite code. Its folder and cause are set before
        // the text is asked for, since the sentence is built from them.
        failure.setFolder(data);
        failure.setFullCause(cause.trouble, cause.tempFolder);
        EXPECT_TRUE(failure.userText().startsWith(c.told)) << failure.userText().toStdString();
        // False even where the temporary disk is full, because the question is about the data
        // folder's disk, and that one has room.
        EXPECT_FALSE(failure.isDiskFull());
    }
}

// The data folder stops taking writes mid-session (the journal cannot be created beside the
// database): a statement fails with the folder named and what is wrong with it, a job fails whole,
// reads go on, and writes work again once the folder takes them.
TEST(UnwritableDataFolderTest, EveryWriteFailsNamingTheFolderAndSayingItCannotBeWritten)
{
    // Held for the whole test, so it outlives the home and the database made in each round.
    const test::UnwritableDataFolder folder;
    struct Case {
        int cause;
        QString opening; // %1: the data folder
    };
    // Each errno value has its own opening sentence: no permission, a read-only disk, and a
    // general one for a cause with no wording of its own.
    const Case cases[] = {
        {EACCES,
         QStringLiteral("No tenés permiso para escribir en la carpeta de datos de Tallyra (%1), así que no se "
                        "guardó nada.")},
        {EROFS,
         QStringLiteral("El disco de la carpeta de datos de Tallyra (%1) es de solo lectura, así que no se "
                        "guardó nada.")},
        {ENOENT,
         QStringLiteral("No se puede escribir en la carpeta de datos de Tallyra (%1), así que no se guardó "
                        "nada.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cause);
        test::TempHome home;
        TallyraDatabase database(openOnDiskDatabase(home.sharedPaths()));
        runTask(database.execute(QStringLiteral("CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT NOT NULL)")));
        // Written while the folder still takes writes, so there is a row to read during the
        // refusal.
        runTask(insertName(database, QStringLiteral("antes")));

        test::UnwritableDataFolder::refuse(c.cause);
        // Errors are collected here and examined after allow(), so no check of them can leave the
        // test with the folder still refusing.
        const std::exception_ptr single = errorOf(insertName(database, QStringLiteral("sola")));
        auto job = [](Executor& tx) -> QCoro::Task<void> {
            co_await insertName(tx, QStringLiteral("uno"));
            co_await insertName(tx, QStringLiteral("dos"));
        };
        const std::exception_ptr whole = errorOf(database.transaction<void>(job));
        EXPECT_EQ(names(database), QStringList{QStringLiteral("antes")}) << "reads go on";
        test::UnwritableDataFolder::allow();

        EXPECT_TRUE(isA<StorageFailureException>(single));
        // A lone statement gives the plain storage failure, a transaction the aborted kind; the
        // catch below takes both because the second derives from the first.
        EXPECT_TRUE(isA<TransactionAbortedException>(whole));
        for (const std::exception_ptr& failure : {single, whole}) {
            try {
                std::rethrow_exception(failure);
            } catch (const StorageFailureException& refused) {
                EXPECT_TRUE(refused.userText().startsWith(c.opening.arg(QDir::toNativeSeparators(home.productDir()))))
                    << refused.userText().toStdString();
            } catch (...) {
                ADD_FAILURE() << exceptionText(std::current_exception()).toStdString();
            }
        }
        runTask(insertName(database, QStringLiteral("después")));
        // "sola", "uno" and "dos" are absent: nothing refused earlier is written later, once the
        // folder takes writes again.
        EXPECT_EQ(names(database), (QStringList{QStringLiteral("antes"), QStringLiteral("después")}));
        database.close();
    }
}

TEST_F(ExecutorTest, ClosingFailsQueuedWorkAndRollsBackTheOpenTransaction)
{
    Gate gate;
    bool waiting = false;
    auto body = [&gate, &waiting](Executor& tx) -> QCoro::Task<void> {
        co_await insertName(tx, QStringLiteral("sin confirmar"));
        waiting = true;
        co_await gate.pass();
        co_await insertName(tx, QStringLiteral("después del cierre"));
    };
    QCoro::Task<void> transaction = database->transaction<void>(body);
    // Stuck behind the open transaction when close() comes, so it stands for work that was queued
    // but never started.
    QCoro::Task<QueryResult> queued = database->select(QStringLiteral("SELECT COUNT(*) FROM items"));
    ASSERT_TRUE(QTest::qWaitFor([&waiting] { return waiting; }, 30000));

    database->close();
    EXPECT_TRUE(isA<DatabaseClosedException>(errorOf(std::move(queued))));
    EXPECT_TRUE(isA<DatabaseClosedException>(errorOf(database->select(QStringLiteral("SELECT 1")))));
    // Lets the body go on after the close. Its next insert finds the database closed, and that
    // error comes out through the transaction.
    gate.open();
    EXPECT_TRUE(isA<DatabaseClosedException>(errorOf(std::move(transaction))));

    // The new object is built before the old one is destroyed. The old one has already been
    // closed, so the two do not compete for the file.
    database = std::make_unique<TallyraDatabase>(openOnDiskDatabase(home.sharedPaths()));
    EXPECT_EQ(count(*database, QStringLiteral("items")), 0) << "the open transaction was rolled back";
}

TEST_F(ExecutorTest, DestroyingTheConnectionWithCallersWaitingSaysSoInTheLog)
{
    // Set up before the connection is destroyed, so the warning written during destruction is
    // caught.
    ScopedLogCapture capture;
    Gate gate;
    bool waiting = false;
    auto body = [&gate, &waiting](Executor& tx) -> QCoro::Task<void> {
        co_await insertName(tx, QStringLiteral("a"));
        waiting = true;
        co_await gate.pass();
    };
    QCoro::Task<void> transaction = database->transaction<void>(body);
    QCoro::Task<QueryResult> queued = database->select(QStringLiteral("SELECT COUNT(*) FROM items"));
    ASSERT_TRUE(QTest::qWaitFor([&waiting] { return waiting; }, 30000));

    // Destroyed without letting its answers through: the waiting select never resumes (its
    // caller may be gone too), and the log tells.
    database.reset();
    QStringList warnings;
    for (const LogRecord& record : capture.recordsOf(QStringLiteral("tallyra.db")))
        if (record.level == LogLevel::warning)
            warnings << record.message;
    ASSERT_EQ(warnings.size(), 1) << warnings.join(QStringLiteral(" | ")).toStdString();
    // One answer and not two: the SELECT waits for the database, while the transaction body waits
    // for the gate and has no statement under way.
    EXPECT_TRUE(warnings.front().contains(QStringLiteral("1 answer(s) not yet delivered"))) << warnings.front().toStdString();
    EXPECT_FALSE(queued.isReady());
}

TEST_F(ExecutorTest, ATransactionHeldWhileOthersWaitIsLogged)
{
    ScopedLogCapture capture;
    // Lowered so that the report comes soon; it takes both a held transaction and a statement
    // waiting behind it.
    database->setWatchdogThreshold(std::chrono::milliseconds(50));
    Gate gate;
    auto body = [&gate](Executor& tx) -> QCoro::Task<void> {
        co_await insertName(tx, QStringLiteral("a"));
        co_await gate.pass();
    };
    QCoro::Task<void> transaction = database->transaction<void>(body);
    QCoro::Task<QueryResult> waiting = database->select(QStringLiteral("SELECT COUNT(*) FROM items"));
    // Reads the captured records afresh on each call, so it serves both for polling and for the
    // count at the end.
    const auto warnings = [&capture] {
        QList<LogRecord> found;
        for (const LogRecord& record : capture.recordsOf(QStringLiteral("tallyra.db")))
            if (record.level == LogLevel::warning)
                found << record;
        return found;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !warnings().isEmpty(); }, test::kPatienceMs));
    const QString message = warnings().front().message;
    // The report has to name both sides: the statement that waits and the one that the holding
    // transaction ran.
    EXPECT_TRUE(message.contains(QStringLiteral("SELECT COUNT(*) FROM items"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("INSERT INTO items"))) << message.toStdString();
    gate.open();
    runTask(std::move(transaction));
    // The SELECT was reported but not dropped: it runs after the commit and counts the one row.
    EXPECT_EQ(std::get<qint64>(runTask(std::move(waiting)).scalar()), 1);
    EXPECT_EQ(warnings().size(), 1) << "one report per held transaction";
}

TEST(ChangeRulesTest, DeletesCascadeToDependentTables)
{
    struct Case {
        // What the connection reported as changed, by table and kind, against the set of tables
        // that watchers should be told about.
        TableChanges reported;
        QSet<QString> expected;
    };
    using K = ChangeKind;
    const QString flows = QStringLiteral("flows");
    // Removing from flows also touches three tables that depend on it, while an update of flows
    // stays with flows. A change of unknown kind is widened, as the services case shows, because
    // it may have been a delete. A table with no dependents, ledger_entry, gives just itself.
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
