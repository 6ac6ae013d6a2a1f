#pragma once

#include "db/sqlite/sql_value.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace tallyra::db {

enum class ColumnType { integer, text, boolean, dateTime, real, blob };

// How a table words its refusals and text forms: the layer's own Spanish texts, or the fixed
// English texts (null as "null", booleans as "true"/"false", date-times as ISO-8601 UTC) that the
// integration stores match on.
enum class Wording { spanish, english };

// The default of a date-time column that means "now", in whole Unix seconds.
inline constexpr const char* kCurrentTimeDefault = "CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)";

// What the schema fixes about one column.
struct ColumnInfo {
    QString sqlName;
    QString fieldName; // lower camel case of sqlName
    ColumnType type = ColumnType::integer;
    bool nullable = false;
    QString custom;      // whole definition after the SQL type, when set
    QString defaultSql;  // literal or expression (expressions are written in brackets)
    QString constraint;  // PRIMARY KEY AUTOINCREMENT, UNIQUE, REFERENCES ...
    QString check;       // the column's own CHECK expression (booleans get theirs automatically)
    bool integerKey = false; // the autoincrement id or a single-row table's id
    int maxLength = -1;

    QString sqlType() const;
    QString definitionSql() const;
    bool hasDefault() const;
    bool requiredOnInsert() const;
    // Why a present value may not be written, or an empty text.
    QString refusal(const SqlValue& value) const;
    QString refusal(const SqlValue& value, Wording wording) const;
    // The value as the row and value-set text forms print it.
    QString valueText(const SqlValue& value, Wording wording) const;
};

QString toLowerCamel(const QString& snake);

// How each C++ field type maps to a stored value.
template <typename T>
struct FieldTraits;

template <>
struct FieldTraits<qint64> {
    static constexpr ColumnType type = ColumnType::integer;
    static SqlValue toSql(qint64 v) { return v; }
    static qint64 fromSql(const SqlValue& v);
};
template <>
struct FieldTraits<QString> {
    static constexpr ColumnType type = ColumnType::text;
    static SqlValue toSql(const QString& v) { return v; }
    static QString fromSql(const SqlValue& v);
};
template <>
struct FieldTraits<bool> {
    static constexpr ColumnType type = ColumnType::boolean;
    static SqlValue toSql(bool v) { return qint64(v ? 1 : 0); }
    static bool fromSql(const SqlValue& v) { return FieldTraits<qint64>::fromSql(v) != 0; }
};
template <>
struct FieldTraits<QDateTime> {
    static constexpr ColumnType type = ColumnType::dateTime;
    // Whole seconds: the fraction of a second is dropped on write.
    static SqlValue toSql(const QDateTime& v) { return qint64(v.toSecsSinceEpoch()); }
    static QDateTime fromSql(const SqlValue& v)
    {
        return QDateTime::fromSecsSinceEpoch(FieldTraits<qint64>::fromSql(v), Qt::UTC);
    }
};
template <>
struct FieldTraits<double> {
    static constexpr ColumnType type = ColumnType::real;
    static SqlValue toSql(double v) { return v; }
    static double fromSql(const SqlValue& v);
};
template <>
struct FieldTraits<QByteArray> {
    static constexpr ColumnType type = ColumnType::blob;
    static SqlValue toSql(const QByteArray& v) { return v; }
    static QByteArray fromSql(const SqlValue& v);
};

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {
    using Inner = T;
};

} // namespace tallyra::db
