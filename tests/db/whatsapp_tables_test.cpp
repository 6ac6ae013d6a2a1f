/*
 * Runs the four WhatsApp tables against a real SQLite file and compares declarations, defaults,
 * constraints and text forms with fixed expectations. Settings, templates and sent messages are
 * written through companions, whose fields can be absent, null or set; chat messages are written
 * with raw SQL and share just the reading path. Time units differ between tables: templates and
 * sent messages keep integer milliseconds, whereas the settings and chat rows map seconds to
 * date-times.
 */
#include "integration_tables_support.h"
#include "whatsapp/schema/whatsapp_tables.h"

using namespace tallyra;
using namespace tallyra::test::integration_tables;
using tallyra::test::runTask;

namespace {

// GoogleTest constructs a new fixture object for each test, so the tests do not share this member
// or depend on running in a certain order.
class WhatsappTablesTest : public ::testing::Test {
protected:
    TablesFile file{&whatsAppSettingsTable(), &whatsappTemplatesTable(), &whatsappSentMessagesTable(),
                    &whatsappChatMessagesTable()};

    // Fills the eight required template fields and leaves the rest absent. The creation and update
    // times end in 123 and 456, so swapping the two columns or cutting them to seconds changes the
    // result.
    static WhatsappTemplatesCompanion templateNamed(const QString& id, const QString& language)
    {
        return WhatsappTemplatesCompanion::insert(id, QStringLiteral("extracto_cuenta"), QStringLiteral("UTILITY"),
                                                  language, QStringLiteral("Hola {{1}}"), QStringLiteral("draft"),
                                                  1767225600123, 1767225600456);
    }
};

} // namespace

TEST_F(WhatsappTablesTest, ColumnsAndKeysAreDeclaredInOrder)
{
    // The entries read name, type, NOT NULL, default SQL, key membership. kNow is the default
    // expression for updated_at, which lets SQLite supply the time when an insert omits it.
    file.expectColumns(QStringLiteral("whatsapp_settings"),
                       {
                           {"id", "INTEGER", true, std::nullopt, true},
                           {"enabled", "INTEGER", true, QStringLiteral("0"), false},
                           {"phone_number_id", "TEXT", false, std::nullopt, false},
                           {"waba_id", "TEXT", false, std::nullopt, false},
                           {"display_phone", "TEXT", false, std::nullopt, false},
                           {"connection_verified", "INTEGER", true, QStringLiteral("0"), false},
                           {"updated_at", "INTEGER", true, kNow, false},
                           {"last_inbound_cursor", "TEXT", false, std::nullopt, false},
                       });
    file.expectColumns(QStringLiteral("whatsapp_templates"),
                       {
                           {"id", "TEXT", true, std::nullopt, true},
                           {"meta_id", "TEXT", false, std::nullopt, false},
                           {"name", "TEXT", true, std::nullopt, false},
                           {"category", "TEXT", true, std::nullopt, false},
                           {"language", "TEXT", true, std::nullopt, false},
                           {"body_text", "TEXT", true, std::nullopt, false},
                           {"header_type", "TEXT", false, std::nullopt, false},
                           {"header_value", "TEXT", false, std::nullopt, false},
                           {"footer", "TEXT", false, std::nullopt, false},
                           {"buttons_json", "TEXT", false, std::nullopt, false},
                           {"status", "TEXT", true, std::nullopt, false},
                           {"rejection_reason", "TEXT", false, std::nullopt, false},
                           {"last_synced_at", "INTEGER", false, std::nullopt, false},
                           {"created_at", "INTEGER", true, std::nullopt, false},
                           {"updated_at", "INTEGER", true, std::nullopt, false},
                           {"version", "INTEGER", true, QStringLiteral("1"), false},
                           {"meta_name", "TEXT", false, std::nullopt, false},
                       });
    file.expectColumns(QStringLiteral("whatsapp_sent_messages"),
                       {
                           {"id", "INTEGER", true, std::nullopt, true},
                           {"run_id", "INTEGER", false, std::nullopt, false},
                           {"action_id", "INTEGER", false, std::nullopt, false},
                           {"wamid", "TEXT", true, std::nullopt, false},
                           {"recipient_phone", "TEXT", true, std::nullopt, false},
                           {"sent_at", "INTEGER", true, std::nullopt, false},
                       });
    // Both client_id and owner_user_id admit null, so a message can be stored without either. Here
    // created_at has a default but message_timestamp has none, so the writer must supply the
    // latter.
    file.expectColumns(QStringLiteral("whatsapp_chat_messages"),
                       {
                           {"id", "INTEGER", true, std::nullopt, true},
                           {"wamid", "TEXT", true, std::nullopt, false},
                           {"client_id", "INTEGER", false, std::nullopt, false},
                           {"direction", "TEXT", true, std::nullopt, false},
                           {"type", "TEXT", true, std::nullopt, false},
                           {"body", "TEXT", false, std::nullopt, false},
                           {"button_payload", "TEXT", false, std::nullopt, false},
                           {"message_timestamp", "INTEGER", true, std::nullopt, false},
                           {"delivery_status", "TEXT", false, std::nullopt, false},
                           {"owner_user_id", "TEXT", false, std::nullopt, false},
                           {"created_at", "INTEGER", true, kNow, false},
                       });
    // With foreign key enforcement on, deleting a client also deletes the messages that refer to
    // it. Messages whose client_id is null are not tied to any client and stay.
    EXPECT_EQ(file.foreignKeys(QStringLiteral("whatsapp_chat_messages")),
              QStringList{QStringLiteral("client_id -> clients(id) ON DELETE CASCADE")});

    // The settings and template keys close the definition; the two AUTOINCREMENT tables carry theirs on id.
    EXPECT_TRUE(whatsAppSettingsTable().createSql().endsWith(QStringLiteral(", PRIMARY KEY (\"id\"))")));
    EXPECT_TRUE(whatsappTemplatesTable().createSql().endsWith(QStringLiteral(", PRIMARY KEY (\"id\"))")));
    // The opening parenthesis matters: a table-level key is written with one, while SQLite
    // requires AUTOINCREMENT to follow PRIMARY KEY on the column itself. Searching for the bare
    // words would match both forms.
    EXPECT_FALSE(whatsappSentMessagesTable().createSql().contains(QStringLiteral("PRIMARY KEY (")));
    // The template id is text, so SQLite's rowid is a separate value and gets its own slot. An
    // INTEGER primary key is itself the rowid, which is why the next two tables have no such slot.
    EXPECT_TRUE(whatsappTemplatesTable().rowidSlot);
    EXPECT_FALSE(whatsAppSettingsTable().rowidSlot);
    EXPECT_FALSE(whatsappSentMessagesTable().rowidSlot);
    // An empty class name goes with the way chat rows are written in these tests: by SQL
    // statement, not by companion.
    EXPECT_TRUE(whatsappChatMessagesTable().companionClassName.isEmpty());
}

TEST_F(WhatsappTablesTest, InsertFormsCarryExactlyTheRequiredColumns)
{
    // The settings form needs no arguments: its columns have a default, admit null, or are the
    // integer key that SQLite can assign.
    expectInsertFormCarriesExactly(whatsAppSettingsTable(), whatsAppSettingsTable().slotsOf(WhatsAppSettingsCompanion::insert()), {});
    // Empty arguments are enough here because the check concerns which fields are present, not
    // what they hold. The expected names are field names in column order; version is left out
    // since it defaults to 1.
    expectInsertFormCarriesExactly(whatsappTemplatesTable(), whatsappTemplatesTable().slotsOf(templateNamed({}, {})),
                                   {QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("category"),
                                    QStringLiteral("language"), QStringLiteral("bodyText"), QStringLiteral("status"),
                                    QStringLiteral("createdAt"), QStringLiteral("updatedAt")});
    expectInsertFormCarriesExactly(whatsappSentMessagesTable(),
                                   whatsappSentMessagesTable().slotsOf(WhatsappSentMessagesCompanion::insert({}, {}, 0)),
                                   {QStringLiteral("wamid"), QStringLiteral("recipientPhone"), QStringLiteral("sentAt")});
}

TEST_F(WhatsappTablesTest, TheSettingsRowIsRowOneWithFalseFlagsByDefault)
{
    WhatsAppSettingsCompanion values;
    values.id = qint64(1);
    // The field is nullable, so the companion wraps an optional. Assigning one makes the field
    // present, and an empty optional would store null explicitly instead of leaving the column
    // out.
    values.phoneNumberId = std::optional<QString>(QStringLiteral("1098"));
    // The clock is read on both sides of the insert because SQLite fills updated_at itself. The
    // bounds are inclusive at one-second resolution: with 100 before and 101 after, a stored 100
    // or 101 passes.
    const qint64 before = nowSecs();
    runTask(db::insertRow(file.db(), whatsAppSettingsTable(), values));
    const qint64 after = nowSecs();
    const auto rows = runTask(db::selectAll(file.db(), whatsAppSettingsTable()));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, 1);
    // The flags were never assigned, so the column default 0 is read back as false.
    EXPECT_FALSE(rows[0].enabled);
    EXPECT_FALSE(rows[0].connectionVerified);
    EXPECT_EQ(rows[0].phoneNumberId, QStringLiteral("1098"));
    EXPECT_EQ(rows[0].lastInboundCursor, std::nullopt);
    EXPECT_GE(rows[0].updatedAt.toSecsSinceEpoch(), before);
    EXPECT_LE(rows[0].updatedAt.toSecsSinceEpoch(), after);

    // A second row is impossible: only id 1 passes the CHECK, and row 1 is taken.
    EXPECT_FALSE(file.accepts(QStringLiteral("INSERT INTO whatsapp_settings (id) VALUES (2)")));
    // Both statements name the id alone, and the other NOT NULL columns have defaults, so a
    // missing value cannot be what refuses them.
    EXPECT_FALSE(file.accepts(QStringLiteral("INSERT INTO whatsapp_settings (id) VALUES (1)")));
}

TEST_F(WhatsappTablesTest, TemplatesAndSentMessagesRoundTripTheirMillisecondsAndDefaults)
{
    WhatsappTemplatesCompanion full = templateNamed(QStringLiteral("0b9f-uuid"), QStringLiteral("es_AR"));
    // The third time ends in 999, distinct from 123 and 456, so each of the three columns can be
    // told apart in the row read back. Kept in whole seconds, all three would collapse to
    // 1767225600000.
    full.lastSyncedAt = std::optional<qint64>(1767225600999);
    full.metaName = std::optional<QString>(QStringLiteral("extracto_cuenta_v1"));
    runTask(db::insertRow(file.db(), whatsappTemplatesTable(), full));
    runTask(db::insertRow(file.db(), whatsappTemplatesTable(), templateNamed(QStringLiteral("other"), QStringLiteral("en_US"))));
    // Without an ORDER BY, SQLite promises no row order. The rowid follows insertion here, so
    // index 0 is the full template and index 1 the minimal one.
    const auto templates = runTask(db::selectAll(file.db(), whatsappTemplatesTable(), QStringLiteral("ORDER BY rowid")));
    ASSERT_EQ(templates.size(), 2u);
    // The row has no member for the rowid, although the table has a slot for it. Unset nullable
    // columns arrive as nullopt, and the 1 after the three times is the default version.
    EXPECT_EQ(templates[0],
              (WhatsappTemplateRow{QStringLiteral("0b9f-uuid"), std::nullopt, QStringLiteral("extracto_cuenta"),
                                   QStringLiteral("UTILITY"), QStringLiteral("es_AR"), QStringLiteral("Hola {{1}}"),
                                   std::nullopt, std::nullopt, std::nullopt, std::nullopt, QStringLiteral("draft"),
                                   std::nullopt, 1767225600999, 1767225600123, 1767225600456, 1,
                                   QStringLiteral("extracto_cuenta_v1")}));
    EXPECT_EQ(templates[1].version, 1);
    EXPECT_EQ(templates[1].lastSyncedAt, std::nullopt);

    auto sent = WhatsappSentMessagesCompanion::insert(QStringLiteral("wamid.A"), QStringLiteral("5491112345678"),
                                                      1767225600777);
    sent.runId = std::optional<qint64>(7);
    // insertRow returns the generated key, which goes into the expected row below so that the test
    // does not assume a particular AUTOINCREMENT value.
    const qint64 id = runTask(db::insertRow(file.db(), whatsappSentMessagesTable(), sent));
    EXPECT_EQ(runTask(db::selectAll(file.db(), whatsappSentMessagesTable())),
              std::vector<WhatsappSentMessageRow>({{id, 7, std::nullopt, QStringLiteral("wamid.A"),
                                                    QStringLiteral("5491112345678"), 1767225600777}}));
}

TEST_F(WhatsappTablesTest, ChatRowsAreWrittenWithSqlAndMappedByTheTable)
{
    // The body and the time are fixed in the statement, so the four attempts vary in the bound
    // values alone. Leaving out created_at and delivery_status exercises a default and a null.
    const QString insert = QStringLiteral("INSERT INTO whatsapp_chat_messages (wamid, client_id, direction, type, body, "
                                          "message_timestamp) VALUES (?, ?, ?, ?, 'Hola', 1767225600)");
    const qint64 before = nowSecs();
    EXPECT_TRUE(file.accepts(insert, {QStringLiteral("wamid.1"), qint64(4), QStringLiteral("outbound"), QStringLiteral("text")}));
    // A default-constructed SqlValue binds SQL null, giving a message without a client.
    EXPECT_TRUE(file.accepts(insert, {QStringLiteral("wamid.2"), db::SqlValue(), QStringLiteral("inbound"), QStringLiteral("button")}));
    // Each refused row has one value not already accepted above: "sideways" as direction, then
    // "image" as type. Client 4, "inbound" and "text" all passed before, so the constraints on
    // those two columns are what is tested.
    EXPECT_FALSE(file.accepts(insert, {QStringLiteral("wamid.3"), qint64(4), QStringLiteral("sideways"), QStringLiteral("text")}));
    EXPECT_FALSE(file.accepts(insert, {QStringLiteral("wamid.4"), qint64(4), QStringLiteral("inbound"), QStringLiteral("image")}));
    const qint64 after = nowSecs();

    // Ids grow with insertion, so index 0 is wamid.1 and index 1 is wamid.2. The size of 2 also
    // confirms that the refused inserts left no row.
    const auto rows = runTask(db::selectAll(file.db(), whatsappChatMessagesTable(), QStringLiteral("ORDER BY id")));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].clientId, 4);
    EXPECT_EQ(rows[1].clientId, std::nullopt);
    // The stored integer counts seconds, unlike the template times. Reading it as milliseconds
    // would give a date in January 1970.
    EXPECT_EQ(rows[0].messageTimestamp, QDateTime::fromSecsSinceEpoch(1767225600, Qt::UTC));
    EXPECT_EQ(rows[0].body, QStringLiteral("Hola"));
    EXPECT_EQ(rows[0].deliveryStatus, std::nullopt);
    EXPECT_GE(rows[0].createdAt.toSecsSinceEpoch(), before);
    EXPECT_LE(rows[0].createdAt.toSecsSinceEpoch(), after);
}

TEST_F(WhatsappTablesTest, ARefusedTemplateNamesItsFieldsAndWritesNothing)
{
    WhatsappTemplatesCompanion values = templateNamed(QStringLiteral("t1"), QStringLiteral("es_AR"));
    // Clearing one field of a complete companion makes bodyText the sole reason for refusal.
    values.bodyText = db::Value<QString>::absent();
    const QString refusal = refusalOf(db::insertRow(file.db(), whatsappTemplatesTable(), values));
    // The message opens with the text form of the whole companion. Checking just the start and the
    // end leaves the fields in between free to change without breaking this test.
    EXPECT_TRUE(refusal.startsWith(QStringLiteral("Sorry, WhatsappTemplatesCompanion(id: Value(t1), ")))
        << refusal.toStdString();
    // The rowid slot closes the companion text, even though no row member exists for it. Because
    // the bodyText line directly follows "because:" and ends the message, a second fault would
    // make this fail.
    EXPECT_TRUE(refusal.endsWith(QStringLiteral(", rowid: Value.absent()) cannot be used for that because: \n"
                                                "• bodyText: ") + kRequired + QLatin1Char('\n')))
        << refusal.toStdString();
    EXPECT_EQ(file.count(QStringLiteral("whatsapp_templates")), 0);
}

TEST_F(WhatsappTablesTest, TextFormsFollowTheCommonForm)
{
    auto sent = WhatsappSentMessagesCompanion::insert(QStringLiteral("wamid.A"), QStringLiteral("549111"), 5);
    sent.runId = std::optional<qint64>(7);
    sent.actionId = std::optional<qint64>(2);
    // Companion text lists the fields in column order and wraps each one, so the unset id appears
    // as Value.absent() and is not dropped.
    EXPECT_EQ(whatsappSentMessagesTable().companionText(sent),
              QStringLiteral("WhatsappSentMessagesCompanion(id: Value.absent(), runId: Value(7), actionId: Value(2), "
                             "wamid: Value(wamid.A), recipientPhone: Value(549111), sentAt: Value(5))"));
    // Row text has no Value() wrapper, since a row read from a table has no absent state; an empty
    // optional prints as null. The row is built by hand, so the database plays no part.
    EXPECT_EQ(whatsappSentMessagesTable().rowText({3, std::nullopt, std::nullopt, QStringLiteral("wamid.A"),
                                                   QStringLiteral("549111"), 5}),
              QStringLiteral("WhatsappSentMessageRow(id: 3, runId: null, actionId: null, wamid: wamid.A, "
                             "recipientPhone: 549111, sentAt: 5)"));
    WhatsAppSettingsCompanion settings;
    settings.enabled = true;
    // This sets the field to null, which prints as Value(null). The untouched phoneNumberId beside
    // it prints as Value.absent(), so the text keeps the two states apart. The flag prints as
    // true, not as the stored 1.
    settings.wabaId = std::optional<QString>();
    EXPECT_EQ(whatsAppSettingsTable().companionText(settings),
              QStringLiteral("WhatsAppSettingsCompanion(id: Value.absent(), enabled: Value(true), "
                             "phoneNumberId: Value.absent(), wabaId: Value(null), displayPhone: Value.absent(), "
                             "connectionVerified: Value.absent(), updatedAt: Value.absent(), "
                             "lastInboundCursor: Value.absent())"));
}
