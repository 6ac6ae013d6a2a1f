/*
 * Builds an argument error by moving its three texts into place, the message going to the base
 * class.
 */
#include "shared/domain/argument_value_error.h"

namespace tallyra {

ArgumentValueError::ArgumentValueError(QString message, QString argumentName, QString invalidValue)
    : ArgumentError(std::move(message))
    , m_argumentName(std::move(argumentName))
    , m_invalidValue(std::move(invalidValue))
{
}

} // namespace tallyra
