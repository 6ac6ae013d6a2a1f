#pragma once

#include "db/sqlite/sql_value.h"

namespace tallyra::db {

// A row refused by a constraint (NOT NULL, CHECK, UNIQUE, a foreign key, a trigger's RAISE): the
// one failure a batch written as one statement may answer by going row by row.
bool isConstraintViolation(const SqliteException& error);

} // namespace tallyra::db
