/*
 * Converts between numbers and their text with a point as decimal separator whatever the system
 * locale, checking typed input against a strict pattern before the toolkit parses it.
 */
#include "categories/domain/number_text.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace tallyra {

QString decimalText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    const double magnitude = std::fabs(value);
    // Outside this range fixed notation would become a long run of zeros, so 1e21 and above, or
    // nonzero values below 1e-6, take an exponent and skip the ".0" below.
    const bool plain = magnitude == 0.0 || (magnitude >= 1e-6 && magnitude < 1e21);
    QString text = QString::number(value, plain ? 'f' : 'e', QLocale::FloatingPointShortest);
    if (plain && !text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

std::optional<double> readDecimalText(const QString& text)
{
    // Spelled out so that the toolkit's wider reading (exponents, "inf", "nan") never applies.
    static const QRegularExpression decimal(QStringLiteral("^[+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)$"));
    const QString trimmed = text.trimmed();
    if (!decimal.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(trimmed, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<qint64> readWholeNumberText(const QString& text)
{
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    const QString trimmed = text.trimmed();
    if (!whole.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    // The pattern sets no limit on length, so overflow shows up here: 9223372036854775808 matches
    // but clears ok and reads as none.
    const qint64 value = QLocale::c().toLongLong(trimmed, &ok);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace tallyra
