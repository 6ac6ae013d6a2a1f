#pragma once

#include <QString>

namespace tallyra {

// A rate, cap or similar float as the categorías feature prints it: the shortest decimal
// that reads back to the same value, always with a point (21 -> "21.0", 10.5 -> "10.5").
QString decimalText(double value);

} // namespace tallyra
