#pragma once

#include "core/error.h"

namespace tallyra {

// An upgrade step that would merge rows (or has no valid place for one) stops instead of
// losing data; the message names the rows in conflict.
TALLYRA_DECLARE_ERROR(SchemaUpgradeConflictException, Error)

// The file declares a schema version above this program's: it was written by a newer Tallyra.
TALLYRA_DECLARE_ERROR(SchemaTooNewException, Error)

} // namespace tallyra
