/*
 * Matches a system name exactly, case included, against the three names kept for tax-agency rows.
 */
#include "vault/domain/credential.h"

namespace tallyra {

bool isTaxAgencySystem(const QString& system)
{
    return system == QLatin1String(kTaxAgencyStudioKeySystem) || system == QLatin1String(kTaxAgencyPendingKeySystem)
           || system == QLatin1String(kTaxAgencyPortalPasswordSystem);
}

} // namespace tallyra
