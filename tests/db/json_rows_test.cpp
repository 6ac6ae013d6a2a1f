/*
 * Writes rows of number, optional text and number into one JSON array, binds it as the single
 * parameter of a query on an in-memory SQLite database, and compares what json_each and
 * json_extract return with what went in. The same list of texts drives the writing and the reading
 * loop, so a result is matched to its source by position.
 */
#include "db/sqlite/sqlite_connection.h"
#include "db/table/json_rows.h"

#include <gtest/gtest.h>

#include <optional>

using namespace tallyra;
using namespace tallyra::db;

// What goes in as rows comes out of SQLite's json_each and json_extract as it was written, whatever
// the text holds.
TEST(JsonRowsTest, SqliteReadsBackEveryCellAsWritten)
{
    // QString() is a value and must come back as empty text; only std::nullopt becomes NULL.
    const std::optional<QString> texts[] = {
        QString(),
        QStringLiteral("Panadería \"La Espiga\" S.R.L."),
        QStringLiteral("C:\\Documentos\\2025"),
        QStringLiteral("línea 1\nlínea 2\r\n\tfin"),
        QString(QChar(0x01)) + QStringLiteral("x") + QChar(0x1F) + QChar(0x7F),
        QStringLiteral("{\"type\":\"body\",\"parameters\":[{\"type\":\"text\",\"text\":\"$ 1.050,00\"}]}"),
        QStringLiteral("😀 ñ ü ß €"),
        std::nullopt,
    };
    JsonRows rows;
    qint64 n = 0;
    for (const std::optional<QString>& text : texts)
        rows.row().integer(n++).optionalText(text).integer(-9223372036854775807LL - 1);
    const QString array = rows.finish();

    SqliteConnection c;
    c.openInMemory();
    // The key of json_each is the array index, so ordering by it keeps the writing order.
    SqliteRows read = c.rows(QStringLiteral("SELECT json_extract(value, '$[0]'), json_extract(value, '$[1]'), "
                                            "json_extract(value, '$[2]'), json_array_length(value) "
                                            "FROM json_each(?1) ORDER BY key"),
                             {array});
    qint64 i = 0;
    for (const std::optional<QString>& text : texts) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(read.next());
        EXPECT_EQ(read.integer(0), i);
        if (text) {
            EXPECT_EQ(read.type(1), SqlType::text);
            EXPECT_EQ(read.text(1), *text);
        } else {
            // json_extract gives NULL for a missing cell as well as for a JSON null; the array
            // length of 3 checked below shows the cell was written.
            EXPECT_TRUE(read.isNull(1));
        }
        EXPECT_EQ(read.integer(2), -9223372036854775807LL - 1);
        EXPECT_EQ(read.integer(3), 3);
        ++i;
    }
    EXPECT_FALSE(read.next());
    EXPECT_FALSE(rows.holdsNul());
    EXPECT_EQ(JsonRows().finish(), QStringLiteral("[]"));

    // SQLite's JSON ends a text at U+0000: the writer says so, for its caller to bind the rows.
    JsonRows cut;
    cut.row().text(QString(QStringLiteral("antes") + QChar(0) + QStringLiteral("después")));
    EXPECT_TRUE(cut.holdsNul());
}
