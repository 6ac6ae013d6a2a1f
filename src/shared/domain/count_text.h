#pragma once

#include <QString>
#include <QtGlobal>

namespace tallyra {

// A whole number as the user reads it, thousands grouped with dots: "10.000", "-1.234", "7".
QString formatCount(qint64 value);

} // namespace tallyra
