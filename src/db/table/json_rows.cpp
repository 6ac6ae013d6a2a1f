/*
 * Builds the JSON by appending to one string, with two flags choosing the separators. row() closes
 * the row before it and opens the next, the cell methods get their comma from cell(), and finish()
 * closes what is open. The order must be row(), its cells, and finish() last: row, integer 1, row,
 * integer 2, finish gives [[1],[2]].
 */
#include "db/table/json_rows.h"

namespace tallyra::db {

JsonRows::JsonRows(qsizetype expectedChars)
{
    // The two extra characters are the outer brackets.
    m_text.reserve(expectedChars + 2);
    m_text += QLatin1Char('[');
}

JsonRows& JsonRows::row()
{
    m_text += m_rowOpen ? QLatin1String("],[") : QLatin1String("[");
    m_rowOpen = true;
    m_firstCell = true;
    return *this;
}

void JsonRows::cell()
{
    if (!m_firstCell)
        m_text += QLatin1Char(',');
    m_firstCell = false;
}

JsonRows& JsonRows::integer(qint64 value)
{
    cell();
    m_text += QString::number(value);
    return *this;
}

JsonRows& JsonRows::text(QStringView value)
{
    static constexpr char kHex[] = "0123456789abcdef";
    cell();
    m_text += QLatin1Char('"');
    // Only what JSON requires is escaped: the quote, the backslash and the control characters.
    qsizetype plain = 0;
    // `plain` is the start of the stretch not yet copied, so ordinary text is appended in runs
    // rather than one character at a time.
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t c = value[i].unicode();
        if (c >= 0x20 && c != u'"' && c != u'\\')
            continue;
        m_text += value.sliced(plain, i - plain);
        plain = i + 1;
        m_nul = m_nul || c == 0;
        if (c == u'"' || c == u'\\') {
            m_text += QLatin1Char('\\');
            m_text += QChar(c);
        } else {
            const char escaped[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
            m_text += QLatin1String(escaped, sizeof escaped);
        }
    }
    m_text += value.sliced(plain);
    m_text += QLatin1Char('"');
    return *this;
}

JsonRows& JsonRows::optionalText(const std::optional<QString>& value)
{
    if (value)
        return text(QStringView(*value));
    cell();
    m_text += QLatin1String("null");
    return *this;
}

QString JsonRows::finish()
{
    if (m_rowOpen)
        m_text += QLatin1Char(']');
    m_text += QLatin1Char(']');
    m_rowOpen = false;
    // The opening bracket, written only by the constructor, moves out with the text, so a builder
    // serves for one result.
    return std::move(m_text);
}

} // namespace tallyra::db
