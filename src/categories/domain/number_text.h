#pragma once

#include <QString>

#include <optional>

namespace tallyra {

// A rate, cap or similar float as the categorías feature prints it: the shortest decimal
// that reads back to the same value, always with a point (21 -> "21.0", 10.5 -> "10.5").
QString decimalText(double value);

// A typed rate or cap: an optional sign, digits and at most one point as the decimal separator
// ("21.5", "-1", ".5"), blanks around it ignored. A comma, an exponent, letters, an empty text
// or a value too large for a double read as none.
std::optional<double> readDecimalText(const QString& text);

// A typed order: an optional sign and digits, blanks around it ignored; none for anything else
// ("2.5", "abc", empty) and for a value outside 64 bits.
std::optional<qint64> readWholeNumberText(const QString& text);

} // namespace tallyra
