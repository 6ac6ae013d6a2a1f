/*
 * Turns a typed peso amount into cents in two steps: a lenient parse that falls back to 0, then a
 * rounding that throws when the result cannot be stored.
 */
#include "service_catalog/domain/pesos_amount.h"

#include "shared/domain/argument_value_error.h"

#include <cmath>
#include <limits>

namespace tallyra {

double readPesos(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed == QLatin1String("Infinity") || trimmed == QLatin1String("+Infinity"))
        return std::numeric_limits<double>::infinity();
    if (trimmed == QLatin1String("-Infinity"))
        return -std::numeric_limits<double>::infinity();
    if (trimmed == QLatin1String("NaN"))
        return std::numeric_limits<double>::quiet_NaN();
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    // A number too large for a double also clears ok, so "1e999" gives 0 and not infinity.
    return ok ? value : 0.0;
}

qint64 pesosToCents(double pesos)
{
    // -0.125 pesos becomes -12.5 and rounds to -13 cents.
    const double cents = std::round(pesos * 100.0);
    // 2^63 is exactly representable; every double below it (and at or above -2^63) fits qint64.
    constexpr double limit = 9223372036854775808.0;
    // NaN fails both comparisons, so isfinite is what catches it.
    if (!std::isfinite(cents) || cents >= limit || cents < -limit)
        throw ArgumentValueError(QStringLiteral("amount out of range"), QStringLiteral("pesos"),
                                 QString::number(pesos));
    return static_cast<qint64>(cents);
}

} // namespace tallyra
