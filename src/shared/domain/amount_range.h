#pragma once

#include "core/error.h"
#include "shared/domain/typed_pesos.h"

namespace tallyra {

// An amount outside ±kMaxAmountCents reached a service. The message is the Spanish text of
// amountOutOfRangeMessage(), ready for the form that sent it.
class AmountOutOfRangeException : public ArgumentError {
public:
    explicit AmountOutOfRangeException(qint64 cents);
    qint64 cents() const { return m_cents; }
    QString typeName() const override { return QStringLiteral("AmountOutOfRangeException"); }

private:
    qint64 m_cents;
};

// Refuses (AmountOutOfRangeException) an amount no studio's sums could hold safely.
void requireAmountInRange(qint64 cents);

} // namespace tallyra
