/*
 * Decides whether the published terms must be accepted again, and prints an acceptance as one
 * line.
 */
#include "onboarding/domain/terms.h"

namespace tallyra {

QString TermsAcceptance::toString() const
{
    return QStringLiteral("TermsAcceptance(version=") + version + QStringLiteral(", at=")
           + at.toString(Qt::ISODateWithMs) + QLatin1Char(')');
}

bool termsNeedAcceptance(const CurrentTerms& current, const std::optional<TermsAcceptance>& accepted)
{
    if (!accepted)
        return true;
    const QString acceptedVersion = accepted->version.trimmed().toLower();
    const QString currentVersion = current.version.trimmed().toLower();
    // A blank version on either side cannot be compared, so nothing is asked.
    if (acceptedVersion.isEmpty() || currentVersion.isEmpty())
        return false;
    return acceptedVersion != currentVersion;
}

} // namespace tallyra
