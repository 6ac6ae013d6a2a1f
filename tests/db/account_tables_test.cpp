/*
 * Checks the declared schema and write rules of three account tables: cached support tickets,
 * terms acceptance and the pending email change. Companions hold the values of a write, slotsOf
 * turns them into per-column slots, and faults judges those slots before any SQL runs. Values that
 * pass can still be refused by SQLite's own constraints, so the tests look at both layers. Rows
 * are written through db::insertRow and db::insertAll, then read back typed through db::selectAll
 * or counted on the same file.
 */
#include "integration_tables_support.h"
#include "support/schema/account_tables.h"

using namespace tallyra;
using namespace tallyra::test::integration_tables;
using tallyra::test::runTask;

namespace {

// GoogleTest builds a new fixture for each test, so every test gets its own TablesFile and the row
// counts below start from zero.
class AccountTablesTest : public ::testing::Test {
protected:
    TablesFile file{&supportTicketsCacheTable(), &termsAcceptanceTable(), &pendingEmailChangeTable()};

    // Fills just the six required columns; sizeBytes, ownerUserId, locallyDeleted and rowid stay
    // absent. The two times differ by 333, so swapping createdAt and lastSyncedAt would show up in
    // a row comparison.
    static SupportTicketsCacheCompanion ticket(const QString& id, const QString& subject)
    {
        return SupportTicketsCacheCompanion::insert(id, subject, QStringLiteral("BUG"), QStringLiteral("NEW"),
                                                    1767225600123, 1767225600456);
    }
};

} // namespace

TEST_F(AccountTablesTest, ColumnsAreDeclaredInOrderWithTheKeyClosingTheDefinition)
{
    // Each entry gives the column name, SQL type, whether it is NOT NULL, its default as SQL text,
    // and whether it belongs to the key. The order matters, because typed rows below are built by
    // position.
    file.expectColumns(QStringLiteral("support_tickets_cache"),
                       {
                           {"id", "TEXT", true, std::nullopt, true},
                           {"subject", "TEXT", true, std::nullopt, false},
                           {"category", "TEXT", true, std::nullopt, false},
                           {"status", "TEXT", true, std::nullopt, false},
                           {"size_bytes", "INTEGER", false, std::nullopt, false},
                           {"created_at", "INTEGER", true, std::nullopt, false},
                           {"last_synced_at", "INTEGER", true, std::nullopt, false},
                           {"owner_user_id", "TEXT", false, std::nullopt, false},
                           {"locally_deleted", "INTEGER", true, QStringLiteral("0"), false},
                       });
    file.expectColumns(QStringLiteral("terms_acceptance"),
                       {
                           {"id", "INTEGER", true, std::nullopt, true},
                           {"accepted_version", "TEXT", true, std::nullopt, false},
                           {"accepted_at", "INTEGER", true, std::nullopt, false},
                           {"created_at", "INTEGER", true, kNow, false},
                           {"updated_at", "INTEGER", true, kNow, false},
                       });
    file.expectColumns(QStringLiteral("pending_email_change"),
                       {
                           {"id", "INTEGER", true, std::nullopt, true},
                           {"new_email", "TEXT", true, std::nullopt, false},
                           {"token_expires_at", "INTEGER", true, std::nullopt, false},
                           {"created_at", "INTEGER", true, kNow, false},
                       });
    // The list holds pointers, so the loop visits the table objects themselves without copying
    // them. The key must be a separate clause at the end of CREATE TABLE, not part of the id
    // column's definition.
    for (const db::TableInfo* table : std::initializer_list<const db::TableInfo*>{
             &supportTicketsCacheTable(), &termsAcceptanceTable(), &pendingEmailChangeTable()})
        EXPECT_TRUE(table->createSql().endsWith(QStringLiteral(", PRIMARY KEY (\"id\"))"))) << table->sqlName.toStdString();
    // A TEXT key is not an alias of SQLite's rowid, so tickets carry an extra rowid slot. In the
    // other two tables the INTEGER primary key is itself the rowid, and a second slot would name
    // the same value twice.
    EXPECT_TRUE(supportTicketsCacheTable().rowidSlot);
    EXPECT_FALSE(termsAcceptanceTable().rowidSlot);
    EXPECT_FALSE(pendingEmailChangeTable().rowidSlot);
    // The subject bound lives in the check only, not in SQL.
    EXPECT_FALSE(supportTicketsCacheTable().createSql().contains(QStringLiteral("200")));
}

// Only the presence of a value counts here, so empty strings and zeros do as arguments. Columns
// that are nullable, have a default or are an integer key must stay out of the lists. The names
// expected are the companion's field names, not the SQL ones.
TEST_F(AccountTablesTest, InsertFormsCarryExactlyTheRequiredColumns)
{
    expectInsertFormCarriesExactly(supportTicketsCacheTable(), supportTicketsCacheTable().slotsOf(ticket({}, {})),
                                   {QStringLiteral("id"), QStringLiteral("subject"), QStringLiteral("category"),
                                    QStringLiteral("status"), QStringLiteral("createdAt"), QStringLiteral("lastSyncedAt")});
    expectInsertFormCarriesExactly(termsAcceptanceTable(),
                                   termsAcceptanceTable().slotsOf(TermsAcceptanceTableCompanion::insert({}, 0)),
                                   {QStringLiteral("acceptedVersion"), QStringLiteral("acceptedAt")});
    expectInsertFormCarriesExactly(pendingEmailChangeTable(),
                                   pendingEmailChangeTable().slotsOf(PendingEmailChangeTableCompanion::insert({}, 0)),
                                   {QStringLiteral("newEmail"), QStringLiteral("tokenExpiresAt")});
}

TEST_F(AccountTablesTest, TheSubjectIsBoundedInUtf16CodeUnits)
{
    const auto& table = supportTicketsCacheTable();
    const QString tooLong = QStringLiteral("subject: Must at most be 200 characters long.");
    // U+1F600 lies above U+FFFF and takes a surrogate pair, so 100 of them make a QString of
    // length 200: exactly at the bound, although a reader sees only 100 characters.
    QString astral;
    for (int i = 0; i < 100; ++i)
        astral += QString::fromUcs4(U"\U0001F600", 1); // two code units each
    struct Case {
        const char* what;
        QString subject;
        QStringList faults;
    };
    const std::vector<Case> cases = {
        {"200 units", QString(200, QLatin1Char('a')), {}},
        {"201 units", QString(201, QLatin1Char('a')), {tooLong}},
        {"100 astral characters", astral, {}},
        {"100 astral characters and one more unit", astral + QLatin1Char('a'), {tooLong}},
        {"blanks are counted, not trimmed", QString(201, QLatin1Char(' ')), {tooLong}},
    };
    for (const Case& c : cases) {
        // With true the slots are judged as an insert, where an absent required column is a fault.
        // With false they are judged as an update, so a companion holding nothing but the subject
        // is acceptable and the length rule is the sole source of faults.
        EXPECT_EQ(table.faults(table.slotsOf(ticket(QStringLiteral("t"), c.subject)), true), c.faults) << c.what;
        SupportTicketsCacheCompanion update;
        update.subject = c.subject;
        EXPECT_EQ(table.faults(table.slotsOf(update), false), c.faults) << c.what << " (update)";
    }
}

// The bad ticket sits between two good ones, so a count of zero proves that "a", which comes
// before it, was not written either.
TEST_F(AccountTablesTest, ABatchWithOneOverlongSubjectWritesNoTicket)
{
    std::vector<SupportTicketsCacheCompanion> batch = {ticket(QStringLiteral("a"), QStringLiteral("uno")),
                                                       ticket(QStringLiteral("b"), QString(201, QLatin1Char('x'))),
                                                       ticket(QStringLiteral("c"), QStringLiteral("tres"))};
    const QString refusal = refusalOf(db::insertAll(file.db(), supportTicketsCacheTable(), batch));
    EXPECT_TRUE(refusal.endsWith(QStringLiteral("• subject: Must at most be 200 characters long.\n"))) << refusal.toStdString();
    EXPECT_EQ(file.count(QStringLiteral("support_tickets_cache")), 0);

    // The same batch is sent again with only the subject of "b" changed. Had the refused attempt
    // left "a" behind, this insert would collide with its key.
    batch[1].subject = QStringLiteral("dos");
    // The column is nullable, so its value type is an optional: a present value may itself be
    // null, which differs from leaving the field absent.
    batch[1].sizeBytes = std::optional<qint64>(2048);
    runTask(db::insertAll(file.db(), supportTicketsCacheTable(), batch));
    const auto rows = runTask(db::selectAll(file.db(), supportTicketsCacheTable(), QStringLiteral("ORDER BY id")));
    // ASSERT stops the test here on a wrong count, which keeps rows[1] from reading past the end.
    ASSERT_EQ(rows.size(), 3u);
    // Sorting by id gives a, b, c, so index 1 is "b". The final false was never set by the
    // companion; it comes from the column default 0.
    EXPECT_EQ(rows[1], (SupportTicketCacheRow{QStringLiteral("b"), QStringLiteral("dos"), QStringLiteral("BUG"),
                                              QStringLiteral("NEW"), 2048, 1767225600123, 1767225600456, std::nullopt,
                                              false}));
    // This needs the rows inserted above: an UPDATE that matches no row evaluates no constraint
    // and would be accepted.
    EXPECT_FALSE(file.accepts(QStringLiteral("UPDATE support_tickets_cache SET locally_deleted = 2")));
}

TEST_F(AccountTablesTest, TheSingleRowTablesDefaultTheirTimesAndKeepIdOne)
{
    auto terms = TermsAcceptanceTableCompanion::insert(QStringLiteral("2025-11"), 1767225600123);
    terms.id = qint64(1);
    // The default time is taken during the insert, so clock readings on both sides bound it. An
    // exact comparison would fail whenever a second ticks over in between.
    const qint64 before = nowSecs();
    runTask(db::insertRow(file.db(), termsAcceptanceTable(), terms));
    const qint64 after = nowSecs();
    const auto rows = runTask(db::selectAll(file.db(), termsAcceptanceTable()));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].acceptedVersion, QStringLiteral("2025-11"));
    // acceptedAt returns as the plain integer that was given, while createdAt and updatedAt are
    // read as date-times with a resolution of seconds.
    EXPECT_EQ(rows[0].acceptedAt, 1767225600123);
    EXPECT_GE(rows[0].createdAt.toSecsSinceEpoch(), before);
    EXPECT_LE(rows[0].createdAt.toSecsSinceEpoch(), after);
    EXPECT_EQ(rows[0].updatedAt, rows[0].createdAt);

    // Id 2 passes the check (which does not look at values) and is refused by SQLite.
    auto second = PendingEmailChangeTableCompanion::insert(QStringLiteral("nuevo@estudio.com.ar"), 1767229200000);
    second.id = qint64(2);
    EXPECT_TRUE(pendingEmailChangeTable().faults(pendingEmailChangeTable().slotsOf(second), true).isEmpty());
    EXPECT_THROW(runTask(db::insertRow(file.db(), pendingEmailChangeTable(), second)), db::SqliteException);
    EXPECT_EQ(file.count(QStringLiteral("pending_email_change")), 0);
}

// The message is compared whole, including the space before the first line break and the break at
// the end. Absent id and createdAt are printed but raise no fault; only newEmail is missing.
TEST_F(AccountTablesTest, ARefusalSpellsOutTheValueSetAndEachFault)
{
    PendingEmailChangeTableCompanion values;
    values.tokenExpiresAt = qint64(5);
    EXPECT_EQ(refusalOf(db::insertRow(file.db(), pendingEmailChangeTable(), values)),
              QStringLiteral("Sorry, PendingEmailChangeTableCompanion(id: Value.absent(), newEmail: Value.absent(), "
                             "tokenExpiresAt: Value(5), createdAt: Value.absent()) cannot be used for that because: \n"
                             "• newEmail: This value was required, but isn't present\n"));

    TermsAcceptanceTableCompanion terms;
    terms.id = qint64(1);
    // Faults are gathered rather than stopping at the first, and they follow column order.
    EXPECT_EQ(termsAcceptanceTable().faults(termsAcceptanceTable().slotsOf(terms), true),
              QStringList({QStringLiteral("acceptedVersion: ") + kRequired, QStringLiteral("acceptedAt: ") + kRequired}));

    auto deleted = ticket(QStringLiteral("t9"), QStringLiteral("Hola"));
    deleted.locallyDeleted = true;
    // The rowid is not a declared column; its text comes after the last one. Booleans print as
    // true, not as the stored 1.
    deleted.rowid = qint64(40);
    EXPECT_TRUE(supportTicketsCacheTable().companionText(deleted).endsWith(
        QStringLiteral("ownerUserId: Value.absent(), locallyDeleted: Value(true), rowid: Value(40))")));
}
