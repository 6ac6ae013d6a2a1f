#pragma once

#include "audit/presentation/audit_field_changes.h"

namespace tallyra {

class Providers;

// The diff view's names for ids (categoría, subcategoría, client, service) read from the stores
// that own them, and the Spanish texts of the stored codes.
AuditDiffNames auditDiffNames(Providers& providers);

} // namespace tallyra
