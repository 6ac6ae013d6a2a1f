/*
 * Turns a range check on cents into an exception that keeps the refused amount beside its
 * user-facing message.
 */
#include "shared/domain/amount_range.h"

namespace tallyra {

AmountOutOfRangeException::AmountOutOfRangeException(qint64 cents)
    : ArgumentError(amountOutOfRangeMessage()), m_cents(cents)
{
}

void requireAmountInRange(qint64 cents)
{
    if (!isAmountInRange(cents))
        throw AmountOutOfRangeException(cents);
}

} // namespace tallyra
