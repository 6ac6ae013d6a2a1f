#pragma once

#include "db/table/column.h"
#include "db/table/value.h"
#include "core/error.h"

#include <QStringList>

#include <concepts>
#include <functional>
#include <optional>
#include <vector>

namespace tallyra::db {

// A value set refused before any SQL ran; the message names each offending field.
class InvalidDataException : public Error {
public:
    using Error::Error;
    QString typeName() const override { return QStringLiteral("InvalidDataException"); }
};

// A stored row that does not fit its row class (e.g. NULL in a NOT NULL column).
class RowMappingException : public Error {
public:
    using Error::Error;
    QString typeName() const override { return QStringLiteral("RowMappingException"); }
};

using Slots = std::vector<std::optional<SqlValue>>; // one per column (+ rowid), absent = nullopt

// The value set of a table written only with explicit SQL: it has none, and its columns are
// bound to row fields alone (Table::column<&Row::field>).
struct NoCompanion {};

// What the schema fixes about one table, independent of its C++ row type.
class TableInfo {
public:
    QString sqlName;
    QString alias;
    QString rowClassName;
    QString companionClassName;
    std::vector<ColumnInfo> columns;
    QStringList primaryKey;      // written as a table constraint (empty when a column carries it)
    std::vector<QStringList> uniqueKeys;
    QStringList tableConstraints;
    bool rowidSlot = false;      // value sets of tables without an integer key have a rowid slot
    bool withoutRowId = false;
    Wording wording = Wording::english; // of refusals and text forms

    QString nameInStatements() const { return alias.isEmpty() ? sqlName : alias; }
    QString createSql() const;
    int columnIndex(const QString& sqlName) const;
    // The faults of a value set (empty when it may be written).
    QStringList faults(const Slots& slots, bool insert) const;
    // Throws InvalidDataException listing the faults, if any.
    void validate(const Slots& slots, bool insert) const;
    QString slotsText(const Slots& slots) const;
    // One value as the text forms print it (index = column, or the rowid slot after them).
    QString fieldText(std::size_t column, const SqlValue& value) const;
    bool operator==(const TableInfo& other) const
    {
        return sqlName == other.sqlName && nameInStatements() == other.nameInStatements();
    }
};

// The tables one area declares, in the order its upgrade steps created them.
using TableList = std::vector<const TableInfo*>;

QString quoteIdentifier(const QString& name);

// A row field and a value-set slot of one column hold the same type (the slot wraps it in a
// Value), so a column bound to fields of different types does not compile.
template <typename Row, typename Companion, auto RowField, auto CompanionField>
concept SameFieldAndSlot = requires(const Row& row, const Companion& values) {
    requires std::same_as<std::remove_cvref_t<decltype(row.*RowField)>,
                          std::remove_cvref_t<decltype((values.*CompanionField).value())>>;
};

// Typed access: the row class, the value set and the bindings between fields and columns.
template <typename Row, typename Companion>
class Table : public TableInfo {
public:
    using RowType = Row;
    using CompanionType = Companion;

    struct Binding {
        void (*read)(Row&, const SqlValue&, bool present, const ColumnInfo&);
        std::optional<SqlValue> (*write)(const Companion&);
        SqlValue (*get)(const Row&);
    };

    // Builder of one column, bound to a field of the row and a slot of the value set.
    class ColumnBuilder {
    public:
        ColumnBuilder(ColumnInfo info, Binding binding) : m_info(std::move(info)), m_binding(binding) {}
        ColumnBuilder& primaryKeyAutoIncrement()
        {
            m_info.constraint = QStringLiteral("PRIMARY KEY AUTOINCREMENT");
            m_info.integerKey = true;
            return *this;
        }
        // The id of a single-row table: CHECK (id = 1), key written as a table constraint.
        ColumnBuilder& singleRowId()
        {
            m_info.check = QStringLiteral("id = 1");
            m_info.integerKey = true;
            return *this;
        }
        ColumnBuilder& unique() { return append(QStringLiteral("UNIQUE")); }
        ColumnBuilder& references(const QString& table, const QString& column, const QString& onDelete = {})
        {
            QString text = QStringLiteral("REFERENCES %1 (%2)").arg(table, column);
            if (!onDelete.isEmpty())
                text += QStringLiteral(" ON DELETE ") + onDelete;
            return append(text);
        }
        ColumnBuilder& defaultsTo(const QString& literal)
        {
            m_info.defaultSql = literal;
            return *this;
        }
        ColumnBuilder& defaultsToNow()
        {
            m_info.defaultSql = QStringLiteral("(%1)").arg(QLatin1String(kCurrentTimeDefault));
            return *this;
        }
        ColumnBuilder& check(const QString& expression)
        {
            m_info.check = expression;
            return *this;
        }
        // The whole definition after the SQL type (nullability, default and checks included).
        ColumnBuilder& custom(const QString& definition)
        {
            m_info.custom = definition;
            return *this;
        }
        ColumnBuilder& maxLength(int length)
        {
            m_info.maxLength = length;
            return *this;
        }
        const ColumnInfo& info() const { return m_info; }
        const Binding& binding() const { return m_binding; }

    private:
        ColumnBuilder& append(const QString& text)
        {
            m_info.constraint = m_info.constraint.isEmpty() ? text : m_info.constraint + QLatin1Char(' ') + text;
            return *this;
        }
        ColumnInfo m_info;
        Binding m_binding;
    };

    // A column bound to `Row::*RowField` and `Companion::*CompanionField`.
    template <auto RowField, auto CompanionField>
        requires SameFieldAndSlot<Row, Companion, RowField, CompanionField>
    static ColumnBuilder column(const QString& sqlName)
    {
        Binding binding{&readField<RowField>, &writeSlot<CompanionField>, &getField<RowField>};
        return ColumnBuilder(fieldInfo<RowField>(sqlName), binding);
    }

    // A column of a table without value set, bound to `Row::*RowField` only.
    template <auto RowField>
        requires std::is_same_v<Companion, NoCompanion>
    static ColumnBuilder column(const QString& sqlName)
    {
        Binding binding{&readField<RowField>, &noSlot, &getField<RowField>};
        return ColumnBuilder(fieldInfo<RowField>(sqlName), binding);
    }

    Table(QString sqlName, QString rowClass, QString companionClass, std::vector<ColumnBuilder> columns)
    {
        this->sqlName = std::move(sqlName);
        rowClassName = std::move(rowClass);
        companionClassName = std::move(companionClass);
        for (auto& column : columns) {
            this->columns.push_back(column.info());
            m_bindings.push_back(column.binding());
        }
    }

    // The same table under an alias (the only one used is "excluded" inside an upsert).
    Table aliased(const QString& name) const
    {
        Table copy = *this;
        copy.alias = name;
        return copy;
    }

    Slots slotsOf(const Companion& values) const
    {
        Slots result;
        result.reserve(m_bindings.size() + 1);
        for (const Binding& binding : m_bindings)
            result.push_back(binding.write(values));
        if (m_rowid)
            result.push_back(m_rowid(values));
        return result;
    }

    void setRowidSlot(std::optional<SqlValue> (*rowid)(const Companion&))
    {
        rowidSlot = true;
        m_rowid = rowid;
    }

    // Maps every row of a result; columns are looked up by label (prefix + "." + name).
    std::vector<Row> mapAll(const QueryResult& result, const QString& prefix = {}) const
    {
        const std::vector<int> indexes = labelIndexes(result, prefix);
        std::vector<Row> rows;
        rows.reserve(result.rows.size());
        for (const auto& values : result.rows)
            rows.push_back(mapValues(values, indexes));
        return rows;
    }

    Row mapRow(const QueryResult& result, std::size_t row, const QString& prefix = {}) const
    {
        return mapValues(result.rows.at(row), labelIndexes(result, prefix));
    }

    QString rowText(const Row& row) const
    {
        QStringList parts;
        for (std::size_t i = 0; i < m_bindings.size(); ++i)
            parts << columns[i].fieldName + QStringLiteral(": ") + fieldText(i, m_bindings[i].get(row));
        return rowClassName + QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
    }

    QString companionText(const Companion& values) const { return slotsText(slotsOf(values)); }

private:
    template <auto RowField>
    static ColumnInfo fieldInfo(const QString& sqlName)
    {
        using Field = std::remove_cvref_t<decltype(std::declval<Row>().*RowField)>;
        ColumnInfo info;
        info.sqlName = sqlName;
        info.fieldName = toLowerCamel(sqlName);
        if constexpr (IsOptional<Field>::value) {
            using Inner = typename IsOptional<Field>::Inner;
            info.type = FieldTraits<Inner>::type;
            info.nullable = true;
        } else {
            info.type = FieldTraits<Field>::type;
        }
        return info;
    }

    static std::optional<SqlValue> noSlot(const Companion&) { return std::nullopt; }

    std::vector<int> labelIndexes(const QueryResult& result, const QString& prefix) const
    {
        std::vector<int> indexes;
        indexes.reserve(columns.size());
        for (const ColumnInfo& column : columns)
            indexes.push_back(result.indexOf(prefix.isEmpty() ? column.sqlName
                                                              : prefix + QLatin1Char('.') + column.sqlName));
        return indexes;
    }

    Row mapValues(const std::vector<SqlValue>& values, const std::vector<int>& indexes) const
    {
        static const SqlValue null;
        Row row{};
        for (std::size_t i = 0; i < m_bindings.size(); ++i) {
            const int index = indexes[i];
            const bool present = index >= 0 && index < int(values.size());
            m_bindings[i].read(row, present ? values[std::size_t(index)] : null, present, columns[i]);
        }
        return row;
    }

    template <auto RowField>
    static void readField(Row& row, const SqlValue& value, bool present, const ColumnInfo& column)
    {
        using Field = std::remove_cvref_t<decltype(row.*RowField)>;
        if constexpr (IsOptional<Field>::value) {
            using Inner = typename IsOptional<Field>::Inner;
            if (isNull(value))
                row.*RowField = std::nullopt;
            else
                row.*RowField = FieldTraits<Inner>::fromSql(value);
        } else {
            if (isNull(value))
                throw RowMappingException(QStringLiteral("Column %1 is NOT NULL but the row holds %2")
                                              .arg(column.sqlName, present ? QStringLiteral("NULL")
                                                                           : QStringLiteral("no value")));
            row.*RowField = FieldTraits<Field>::fromSql(value);
        }
    }

    template <auto CompanionField>
    static std::optional<SqlValue> writeSlot(const Companion& values)
    {
        const auto& slot = values.*CompanionField;
        if (!slot.present())
            return std::nullopt;
        using Field = std::remove_cvref_t<decltype(slot.value())>;
        if constexpr (IsOptional<Field>::value) {
            using Inner = typename IsOptional<Field>::Inner;
            if (!slot.value())
                return SqlValue{};
            return FieldTraits<Inner>::toSql(*slot.value());
        } else {
            return FieldTraits<Field>::toSql(slot.value());
        }
    }

    template <auto RowField>
    static SqlValue getField(const Row& row)
    {
        using Field = std::remove_cvref_t<decltype(row.*RowField)>;
        if constexpr (IsOptional<Field>::value) {
            using Inner = typename IsOptional<Field>::Inner;
            if (!(row.*RowField))
                return SqlValue{};
            return FieldTraits<Inner>::toSql(*(row.*RowField));
        } else {
            return FieldTraits<Field>::toSql(row.*RowField);
        }
    }

    std::vector<Binding> m_bindings;
    std::optional<SqlValue> (*m_rowid)(const Companion&) = nullptr;
};

} // namespace tallyra::db
