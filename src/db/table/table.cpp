/*
 * Holds the parts of the table layer that need no row type: reading stored values as C++ types,
 * writing the CREATE TABLE statement, and checking and printing value sets. Table's row mapping
 * calls the fromSql conversions here. ColumnInfo decides for a single column and TableInfo applies
 * it across the table: validate() collects from faults(), which asks refusal() about present
 * values and requiredOnInsert() about absent ones. A slot's index is its column's index, and a
 * rowid slot, if there is one, follows the last column.
 */
#include "db/table/table.h"

#include <cmath>
#include <limits>

namespace tallyra::db {

// An underscore raises the next letter only once something has been written: created_at becomes
// createdAt, but _id becomes id. Other letters keep their case.
QString toLowerCamel(const QString& snake)
{
    QString result;
    result.reserve(snake.size());
    bool upper = false;
    for (const QChar c : snake) {
        if (c == QLatin1Char('_')) {
            upper = !result.isEmpty();
            continue;
        }
        result += upper ? c.toUpper() : c;
        upper = false;
    }
    return result;
}

QString quoteIdentifier(const QString& name)
{
    QString escaped = name;
    // Inside a quoted SQL identifier a double quote is written twice; left single it would end the
    // name early.
    escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

qint64 FieldTraits<qint64>::fromSql(const SqlValue& v)
{
    // The case numbers are positions in the SqlValue variant (1 integer, 2 real, 3 text, 4 blob),
    // here and in the other conversions, so they must change with its order. Null falls to the
    // default and throws.
    switch (v.index()) {
    case 1: return std::get<qint64>(v);
    case 2: {
        const double d = std::get<double>(v);
        // Converting a double that does not fit is undefined in C++, so the bounds stay just
        // inside the qint64 limit of about 9.22e18. Within them the fraction is cut: 2.9 gives 2.
        if (!std::isfinite(d) || d < -9.2e18 || d > 9.2e18)
            throw RowMappingException(QStringLiteral("REAL value out of integer range"));
        return qint64(d);
    }
    case 3: {
        bool ok = false;
        const qint64 n = std::get<QString>(v).toLongLong(&ok);
        if (!ok)
            throw RowMappingException(QStringLiteral("Text \"%1\" is not an integer").arg(std::get<QString>(v)));
        return n;
    }
    default: throw RowMappingException(QStringLiteral("Value is not an integer"));
    }
}

QString FieldTraits<QString>::fromSql(const SqlValue& v)
{
    switch (v.index()) {
    case 1: return QString::number(std::get<qint64>(v));
    // Seventeen significant digits are enough to read the same double back.
    case 2: return QString::number(std::get<double>(v), 'g', 17);
    case 3: return std::get<QString>(v);
    case 4: return QString::fromUtf8(std::get<QByteArray>(v));
    default: throw RowMappingException(QStringLiteral("Value is not a text"));
    }
}

double FieldTraits<double>::fromSql(const SqlValue& v)
{
    switch (v.index()) {
    case 1: return double(std::get<qint64>(v));
    case 2: return std::get<double>(v);
    case 3: {
        bool ok = false;
        const double d = std::get<QString>(v).toDouble(&ok);
        if (!ok)
            throw RowMappingException(QStringLiteral("Text \"%1\" is not a number").arg(std::get<QString>(v)));
        return d;
    }
    default: throw RowMappingException(QStringLiteral("Value is not a number"));
    }
}

QByteArray FieldTraits<QByteArray>::fromSql(const SqlValue& v)
{
    switch (v.index()) {
    case 3: return std::get<QString>(v).toUtf8();
    case 4: return std::get<QByteArray>(v);
    default: throw RowMappingException(QStringLiteral("Value is not a blob"));
    }
}

QString ColumnInfo::sqlType() const
{
    switch (type) {
    case ColumnType::text: return QStringLiteral("TEXT");
    case ColumnType::real: return QStringLiteral("REAL");
    case ColumnType::blob: return QStringLiteral("BLOB");
    // Booleans and date-times are stored as integers too: 0 or 1, and whole Unix seconds.
    default: return QStringLiteral("INTEGER");
    }
}

QString ColumnInfo::definitionSql() const
{
    QString sql = quoteIdentifier(sqlName) + QLatin1Char(' ') + sqlType();
    // A custom definition replaces everything below, including the automatic boolean check, so it
    // must spell out its own nullability, default and checks.
    if (!custom.isEmpty())
        return sql + QLatin1Char(' ') + custom;
    // The clauses follow in a fixed order: a boolean column `active` with default 1 gives "active"
    // INTEGER NOT NULL DEFAULT 1 CHECK ("active" IN (0, 1)).
    sql += nullable ? QStringLiteral(" NULL") : QStringLiteral(" NOT NULL");
    if (!constraint.isEmpty())
        sql += QLatin1Char(' ') + constraint;
    if (!defaultSql.isEmpty())
        sql += QStringLiteral(" DEFAULT ") + defaultSql;
    if (type == ColumnType::boolean)
        sql += QStringLiteral(" CHECK (%1 IN (0, 1))").arg(quoteIdentifier(sqlName));
    if (!check.isEmpty())
        sql += QStringLiteral(" CHECK (%1)").arg(check);
    return sql;
}

bool ColumnInfo::hasDefault() const
{
    // With a custom definition `defaultSql` is not written to the schema, so the answer comes from
    // finding the word in the custom text.
    if (!custom.isEmpty())
        return custom.contains(QStringLiteral("DEFAULT"), Qt::CaseInsensitive);
    return !defaultSql.isEmpty();
}

bool ColumnInfo::requiredOnInsert() const
{
    // Must come before the NOT NULL tests: a NOT NULL column with a default may still be left out
    // of an insert.
    if (integerKey || hasDefault())
        return false;
    if (!custom.isEmpty())
        return custom.contains(QStringLiteral("NOT NULL"), Qt::CaseInsensitive);
    return !nullable;
}

QString ColumnInfo::refusal(const SqlValue& value) const
{
    return refusal(value, Wording::spanish);
}

QString ColumnInfo::refusal(const SqlValue& value, Wording wording) const
{
    const bool english = wording == Wording::english;
    // For a custom column the `nullable` flag has no say; null is refused only if the text
    // contains NOT NULL.
    const bool notNull = custom.isEmpty() ? !nullable : custom.contains(QStringLiteral("NOT NULL"), Qt::CaseInsensitive);
    // A default does not excuse a null here, since SQL applies it to a column that is left out,
    // not to one given NULL.
    if (isNull(value)) {
        if (!notNull)
            return {};
        return english ? QStringLiteral("This column is not nullable and doesn't have a default value. "
                                        "Null fields thus can't be inserted.")
                       : QStringLiteral("no admite un valor nulo");
    }
    // QString::size() counts UTF-16 code units, which is the unit of the bound.
    if (maxLength >= 0 && std::holds_alternative<QString>(value) && std::get<QString>(value).size() > maxLength)
        return english ? QStringLiteral("Must at most be %1 characters long.").arg(maxLength)
                       : QStringLiteral("supera el largo máximo de %1 caracteres").arg(maxLength);
    return {};
}

QString ColumnInfo::valueText(const SqlValue& value, Wording wording) const
{
    // The stored kind is tested along with the column type, so a text found in a boolean column
    // falls through to sqlValueText instead of making std::get throw. A date-time of 0 prints as
    // 1970-01-01T00:00:00.000Z.
    if (wording == Wording::english) {
        if (isNull(value))
            return QStringLiteral("null");
        if (type == ColumnType::boolean && std::holds_alternative<qint64>(value))
            return std::get<qint64>(value) != 0 ? QStringLiteral("true") : QStringLiteral("false");
        if (type == ColumnType::dateTime && std::holds_alternative<qint64>(value))
            return QDateTime::fromSecsSinceEpoch(std::get<qint64>(value), Qt::UTC)
                .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
    }
    return sqlValueText(value);
}

QString TableInfo::createSql() const
{
    // Column definitions go in first because SQL accepts table constraints only after them.
    QStringList parts;
    for (const ColumnInfo& column : columns)
        parts << column.definitionSql();
    const auto quotedList = [](const QStringList& names) {
        QStringList quoted;
        for (const QString& name : names)
            quoted << quoteIdentifier(name);
        return quoted.join(QStringLiteral(", "));
    };
    if (!primaryKey.isEmpty())
        parts << QStringLiteral("PRIMARY KEY (%1)").arg(quotedList(primaryKey));
    for (const QStringList& key : uniqueKeys)
        parts << QStringLiteral("UNIQUE (%1)").arg(quotedList(key));
    for (const QString& constraint : tableConstraints)
        parts << constraint;
    // IF NOT EXISTS leaves a table of that name as it is, even when its columns differ from these.
    QString sql = QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)").arg(quoteIdentifier(sqlName), parts.join(QStringLiteral(", ")));
    if (withoutRowId)
        sql += QStringLiteral(" WITHOUT ROWID");
    return sql;
}

int TableInfo::columnIndex(const QString& name) const
{
    // Matches the exact SQL name, case included, not the camel-case field name; -1 means no such
    // column.
    for (int i = 0; i < int(columns.size()); ++i) {
        if (columns[std::size_t(i)].sqlName == name)
            return i;
    }
    return -1;
}

QStringList TableInfo::faults(const Slots& slots, bool insert) const
{
    QStringList result;
    // Stops at the last column, so a rowid slot is not checked.
    for (std::size_t i = 0; i < columns.size() && i < slots.size(); ++i) {
        const ColumnInfo& column = columns[i];
        // A slot that is present but holds null goes to refusal(). An absent one is a fault only
        // on insert, so an update may name just the columns it changes.
        if (slots[i]) {
            const QString why = column.refusal(*slots[i], wording);
            if (!why.isEmpty())
                result << column.fieldName + QStringLiteral(": ") + why;
        } else if (insert && column.requiredOnInsert()) {
            result << column.fieldName
                    + (wording == Wording::english ? QStringLiteral(": This value was required, but isn't present")
                                                   : QStringLiteral(": falta un valor obligatorio"));
        }
    }
    return result;
}

void TableInfo::validate(const Slots& slots, bool insert) const
{
    const QStringList found = faults(slots, insert);
    if (found.isEmpty())
        return;
    // Stores match on the English texts, so even a change of spacing or line breaks here can break
    // them.
    if (wording == Wording::english) {
        QString message = QStringLiteral("Sorry, ") + slotsText(slots)
            + QStringLiteral(" cannot be used for that because: \n");
        for (const QString& fault : found)
            message += QStringLiteral("• ") + fault + QLatin1Char('\n');
        throw InvalidDataException(message);
    }
    throw InvalidDataException(QStringLiteral("Datos inválidos para %1: %2")
                                   .arg(sqlName, found.join(QStringLiteral("; "))));
}

QString TableInfo::fieldText(std::size_t column, const SqlValue& value) const
{
    // An index past the columns is the rowid slot, which has no ColumnInfo, so only the wording of
    // null is handled for it.
    if (column < columns.size())
        return columns[column].valueText(value, wording);
    return wording == Wording::english && isNull(value) ? QStringLiteral("null") : sqlValueText(value);
}

QString TableInfo::slotsText(const Slots& slots) const
{
    QStringList parts;
    // Unlike faults(), this runs over the slots, so the rowid is printed as well. An absent slot
    // and a null one stay distinct: in English wording, Value.absent() against Value(null).
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const QString name = i < columns.size() ? columns[i].fieldName : QStringLiteral("rowid");
        parts << name + QStringLiteral(": ")
                     + (slots[i] ? QStringLiteral("Value(") + fieldText(i, *slots[i]) + QLatin1Char(')')
                                 : QStringLiteral("Value.absent()"));
    }
    return companionClassName + QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

} // namespace tallyra::db
