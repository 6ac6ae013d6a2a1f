/*
 * Builds the shared text form, dropping the colon when there is no message.
 */
#include "shared/domain/format_exception.h"

namespace tallyra {

QString FormatException::toString() const
{
    if (message().isEmpty())
        return QStringLiteral("FormatException");
    return QStringLiteral("FormatException: ") + message();
}

} // namespace tallyra
