#pragma once

#include "shared/domain/error.h"

namespace tallyra {

// An upgrade step that would merge rows (or has no valid place for one) stops instead of
// losing data; the message names the rows in conflict.
TALLYRA_DECLARE_ERROR(SchemaUpgradeConflictException, Error)

} // namespace tallyra
