/*
 * Renders a certificate request in progress as text and builds the error raised when one already
 * exists. Neither text shows the request PEM, only whether there is one.
 */
#include "arca/domain/csr_onboarding.h"

#include "shared/domain/iso_time.h"

namespace tallyra {

QString CsrOnboardingRecord::toString() const
{
    return QStringLiteral("CsrOnboardingRecord(environment: ArcaEnvironment.%1, pendingKeyVaultId: %2, createdAt: %3, "
                          "hasCsrPem: %4)")
        .arg(arcaEnvironmentText(environment))
        .arg(pendingKeyVaultId)
        .arg(isoUtcText(createdAt), csrPem ? QStringLiteral("true") : QStringLiteral("false"));
}

// The base message is built first, while `existing` still holds its values; only then is the
// record moved into m_existing.
CsrOnboardingConflictException::CsrOnboardingConflictException(CsrOnboardingRecord existing)
    : Error(QStringLiteral("vaultId=%1").arg(existing.pendingKeyVaultId))
    , m_existing(std::move(existing))
{
    m_existing.csrPem.reset();
}

QString CsrOnboardingConflictException::toString() const
{
    return QStringLiteral("CsrOnboardingConflictException(vaultId=%1)").arg(m_existing.pendingKeyVaultId);
}

} // namespace tallyra
