/*
 * Gives derived kinds the same printed prefix, whatever their typeName().
 */
#include "onboarding/domain/update_errors.h"

namespace tallyra {

QString UpdateException::toString() const
{
    return QStringLiteral("UpdateException: ") + message();
}

} // namespace tallyra
