/*
 * Checks the change event table in a SQLite file made for each test. One test compares the
 * declared columns, one shows that an incomplete insert is stopped by the typed layer before it
 * reaches SQLite, and one writes a minimal and a full event and reads both back. The typed path
 * runs from a companion, which marks each field as present or absent, through insertRow to a row
 * struct returned by selectAll.
 */
#include "single_table_file.h"
#include "audit/schema/change_events_table.h"

using namespace tallyra;
using namespace tallyra::test::table_file;
using tallyra::test::runTask;

// Column names and order are compared with the stored table. The default of actor is given as SQL
// text, hence the inner quotes.
TEST(ChangeEventsTables, DeclaresItsTenColumnsWithAnAutoincrementId)
{
    TableFile file(changeEventsTable());
    file.expectColumns(QStringLiteral("change_events"),
                       {
                           {"id", "INTEGER", true, std::nullopt, true},
                           {"timestamp", "TEXT", true, std::nullopt, false},
                           {"actor", "TEXT", true, QStringLiteral("'system'"), false},
                           {"entity_type", "TEXT", true, std::nullopt, false},
                           {"entity_id", "INTEGER", true, std::nullopt, false},
                           {"event_type", "TEXT", true, std::nullopt, false},
                           {"payload_before", "TEXT", false, std::nullopt, false},
                           {"payload_after", "TEXT", false, std::nullopt, false},
                           {"human_description", "TEXT", true, std::nullopt, false},
                           {"source_flow_run_id", "INTEGER", false, std::nullopt, false},
                       });
    EXPECT_TRUE(changeEventsTable().createSql().contains(
        QStringLiteral("\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT")));
}

TEST(ChangeEventsTables, AnInsertNeedsTheFiveDescribingFieldsBeforeAnySql)
{
    const auto& table = changeEventsTable();
    // An empty companion yields the required fields in column order. The id is missing from the
    // list because SQLite assigns it, actor because it has a default, and the payloads and the
    // flow run because they accept NULL.
    EXPECT_EQ(refusedFields(table, table.slotsOf({})),
              QStringList({QStringLiteral("timestamp"), QStringLiteral("entityType"), QStringLiteral("entityId"),
                           QStringLiteral("eventType"), QStringLiteral("humanDescription")}));

    TableFile file(table);
    ChangeEventsCompanion missing = ChangeEventsCompanion::insert(
        QStringLiteral("2026-03-01T10:00:00.000Z"), QStringLiteral("client"), 3, QStringLiteral("created"),
        QStringLiteral("Cliente creado"));
    // Absent differs from an empty string: the field is left out of the value set altogether,
    // which is what the insert check looks for.
    missing.humanDescription = db::Value<QString>::absent();
    missing.actor = QStringLiteral("ana");
    try {
        runTask(db::insertRow(file.db(), table, missing));
        // Reached just when insertRow did not throw, so the test cannot pass silently on an
        // accepted row.
        ADD_FAILURE() << "insert without humanDescription was accepted";
    } catch (const db::InvalidDataException& error) {
        EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QStringLiteral("humanDescription")));
    }
    // The empty table confirms that the refusal happened without writing anything.
    EXPECT_EQ(file.count(QStringLiteral("change_events")), 0);
}

TEST(ChangeEventsTables, RowsRoundTripWithTheSystemActorAndSortInTimeOrderAsText)
{
    const auto& table = changeEventsTable();
    TableFile file(table);

    // Entity id 0 is an ordinary value here and must come back as 0, not as NULL.
    const qint64 first = runTask(db::insertRow(
        file.db(), table,
        ChangeEventsCompanion::insert(QStringLiteral("2026-03-01T10:00:00.120Z"), QStringLiteral("report"), 0,
                                      QStringLiteral("exported"), QStringLiteral("Reporte exportado"))));
    ChangeEventsCompanion full = ChangeEventsCompanion::insert(
        QStringLiteral("2026-03-01T10:00:00.121Z"), QStringLiteral("client"), 42, QStringLiteral("updated"),
        QStringLiteral("Cliente «Pérez» actualizado"));
    full.actor = QStringLiteral("ana@example.com");
    full.payloadBefore = std::optional<QString>(QStringLiteral("{\"name\":\"Perez\"}"));
    full.payloadAfter = std::optional<QString>(QStringLiteral("{\"name\":\"Pérez\"}"));
    full.sourceFlowRunId = std::optional<qint64>(9);
    const qint64 second = runTask(db::insertRow(file.db(), table, full));

    // The timestamps are text of one fixed width in UTC, so comparing characters gives time order.
    // The two differ in the last digit of the milliseconds, .120 against .121, and descending
    // order puts the second event first.
    const std::vector<ChangeEventRow> rows =
        runTask(db::selectAll(file.db(), table, QStringLiteral("ORDER BY timestamp DESC")));
    ASSERT_EQ(rows.size(), 2u);
    const ChangeEventRow expectedFull{second,
                                      QStringLiteral("2026-03-01T10:00:00.121Z"),
                                      QStringLiteral("ana@example.com"),
                                      QStringLiteral("client"),
                                      42,
                                      QStringLiteral("updated"),
                                      QStringLiteral("{\"name\":\"Perez\"}"),
                                      QStringLiteral("{\"name\":\"Pérez\"}"),
                                      QStringLiteral("Cliente «Pérez» actualizado"),
                                      qint64(9)};
    // The actor was never set by the companion, so 'system' comes from the column default; the
    // unset payloads and flow run read back as nullopt.
    const ChangeEventRow expectedMinimal{first,
                                         QStringLiteral("2026-03-01T10:00:00.120Z"),
                                         QStringLiteral("system"),
                                         QStringLiteral("report"),
                                         0,
                                         QStringLiteral("exported"),
                                         std::nullopt,
                                         std::nullopt,
                                         QStringLiteral("Reporte exportado"),
                                         std::nullopt};
    EXPECT_EQ(rows[0], expectedFull);
    EXPECT_EQ(rows[1], expectedMinimal);
}
