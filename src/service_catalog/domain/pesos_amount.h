#pragma once

#include <QString>

namespace tallyra {

// An amount typed in pesos, "." as the decimal separator ("1500.5"). A text that does not
// read as a number gives 0; "Infinity" and "NaN" read as those values.
double readPesos(const QString& text);

// Pesos to cents: times 100 in double precision, nearest whole number, halves away from zero
// (1.005 gives 100). A value that is not finite or does not fit 64-bit cents throws
// ArgumentValueError (named "pesos") instead of converting with undefined behaviour.
qint64 pesosToCents(double pesos);

} // namespace tallyra
