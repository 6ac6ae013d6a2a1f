/*
 * Writes whole numbers with a dot between thousands, independent of the system locale.
 */
#include "shared/domain/number_text.h"

namespace tallyra {

QString groupedDigits(quint64 value)
{
    const QString plain = QString::number(value);
    QString grouped;
    grouped.reserve(plain.size() + plain.size() / 3);
    for (qsizetype i = 0; i < plain.size(); ++i) {
        // A dot goes in when the digits left, this one included, are a multiple of three: 12345
        // gets it at i = 2, giving "12.345".
        if (i > 0 && (plain.size() - i) % 3 == 0)
            grouped += QLatin1Char('.');
        grouped += plain.at(i);
    }
    return grouped;
}

QString formatCount(qint64 count)
{
    // The magnitude without overflow for the most negative value.
    const quint64 magnitude = count < 0 ? quint64(0) - quint64(count) : quint64(count);
    return count < 0 ? QLatin1Char('-') + groupedDigits(magnitude) : groupedDigits(magnitude);
}

} // namespace tallyra
