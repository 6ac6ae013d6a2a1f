#pragma once

// A table's columns are written once, as a list
//     #define TALLYRA_<ROW>_COLUMNS(X) X(type, field, "sql_name", row default, declaration) ...
// from which the row's fields, the value set's slots and the table's column bindings are all made,
// so the three cannot fall out of step. "declaration" is the column builder's calls
// (.primaryKeyAutoIncrement(), .references(...), .custom(...)); the SQL a table creates is theirs.

// A field of the row class.
#define TALLYRA_ROW_FIELD(type, field, sql, init, ...) type field init;
// A slot of the value set.
#define TALLYRA_VALUE_SLOT(type, field, sql, init, ...) ::tallyra::db::Value<type> field;
// A column bound to the row's field and the value set's slot (inside a Table's constructor).
#define TALLYRA_TABLE_COLUMN(type, field, sql, init, ...) \
    column<&RowType::field, &CompanionType::field>(QStringLiteral(sql)) __VA_ARGS__,
// A column of a table without value set, bound to the row's field only.
#define TALLYRA_ROW_COLUMN(type, field, sql, init, ...) column<&RowType::field>(QStringLiteral(sql)) __VA_ARGS__,
