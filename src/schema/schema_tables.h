#pragma once

#include "db/table/table.h"

namespace tallyra {

// Every table of every area, in the order a new file creates them.
const db::TableList& allTablesInCreationOrder();

} // namespace tallyra
