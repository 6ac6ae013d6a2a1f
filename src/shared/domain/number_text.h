#pragma once

#include <QString>
#include <QtGlobal>

namespace tallyra {

// The digits grouped by three with the thousands dot: "5.002", "92.233.720".
QString groupedDigits(quint64 value);

// A count as the user reads it: "5.002 clientes", "-1.000", "12".
QString formatCount(qint64 count);

} // namespace tallyra
