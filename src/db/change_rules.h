#pragma once

#include "db/sqlite/sql_value.h"

#include <QSet>

namespace tallyra {

// Widens the reported changes by the cascades the schema declares (ON DELETE CASCADE /
// SET NULL), so watchers of a dependent table re-run too.
QSet<QString> widenTableChanges(const db::TableChanges& reported);

} // namespace tallyra
