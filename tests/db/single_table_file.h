#pragma once

#include "integration_tables_support.h"

namespace tallyra::test::table_file {

using integration_tables::ExpectedColumn;
using integration_tables::kNow;

// A fresh file holding one table (see TablesFile).
class TableFile : public integration_tables::TablesFile {
public:
    explicit TableFile(const db::TableInfo& table) : TablesFile({&table}) {}
};

// The field names an insert of `values` is refused for.
inline QStringList refusedFields(const db::TableInfo& table, const db::Slots& values)
{
    QStringList names;
    for (const QString& fault : table.faults(values, true))
        names << fault.section(QStringLiteral(": "), 0, 0);
    return names;
}

} // namespace tallyra::test::table_file
