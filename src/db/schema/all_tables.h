#pragma once

#include "db/table/table.h"

#include <vector>

namespace tallyra {

// The 34 tables in the order a new file creates them.
const std::vector<const db::TableInfo*>& allTablesInCreationOrder();

} // namespace tallyra
