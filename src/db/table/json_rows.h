#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace tallyra::db {

// Rows for a statement that takes a batch as one JSON array of arrays (read back with json_each
// and json_extract): written straight as text, a run's thousands of rows without a JSON value
// per cell.
class JsonRows {
public:
    explicit JsonRows(qsizetype expectedChars = 0);

    // Starts the next row; the cells that follow are its own.
    JsonRows& row();
    JsonRows& integer(qint64 value);
    JsonRows& text(QStringView value);
    // NULL when there is none.
    JsonRows& optionalText(const std::optional<QString>& value);

    // The array of every row so far.
    QString finish();

    // Whether a text held U+0000: SQLite's JSON reads such a text only up to it, so those rows
    // must go in with bound values instead.
    bool holdsNul() const { return m_nul; }

private:
    void cell();

    QString m_text;
    bool m_rowOpen = false;
    bool m_firstCell = true;
    bool m_nul = false;
};

} // namespace tallyra::db
