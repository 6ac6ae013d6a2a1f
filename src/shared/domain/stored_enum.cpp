/*
 * Raises ArgumentValueError for the argument "code", carrying the rejected text as an owned
 * QString.
 */
#include "shared/domain/stored_enum.h"

#include "shared/domain/argument_value_error.h"

namespace tallyra::detail {

void throwUnknownCode(const QString& message, QStringView code)
{
    throw ArgumentValueError(message, QStringLiteral("code"), code.toString());
}

} // namespace tallyra::detail
