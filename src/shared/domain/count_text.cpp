/*
 * Groups the decimal digits of a whole number by threes from the right, writing the sign first so
 * that it is not counted as a digit.
 */
#include "shared/domain/count_text.h"

namespace tallyra {

QString formatCount(qint64 value)
{
    // Written on integers, independent of the platform's locale data.
    const quint64 magnitude = value < 0 ? quint64(0) - quint64(value) : quint64(value);
    const QString plain = QString::number(magnitude);
    QString grouped;
    grouped.reserve(plain.size() + plain.size() / 3 + 1);
    if (value < 0)
        grouped += QLatin1Char('-');
    for (qsizetype i = 0; i < plain.size(); ++i) {
        // A dot goes where a multiple of three digits remains: 10000 gets one at i = 2. The test i
        // > 0 keeps 100000 from starting with a dot.
        if (i > 0 && (plain.size() - i) % 3 == 0)
            grouped += QLatin1Char('.');
        grouped += plain.at(i);
    }
    return grouped;
}

} // namespace tallyra
