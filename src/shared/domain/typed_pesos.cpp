/*
 * Turns typed peso amounts into whole cents and back, in integer arithmetic throughout so that no
 * rounding enters. Parsing strips decoration, takes off the sign, splits the text at its decimal
 * mark, checks both halves and only then converts; each rejection returns at once with a Spanish
 * message and no cents. Formatting writes the comma form, which the parser accepts.
 */
#include "shared/domain/typed_pesos.h"

namespace tallyra {

namespace {

const QString kUnreadable = QStringLiteral("Monto inválido: escribilo como 1.500,50.");

TypedPesos failure(QString message)
{
    return TypedPesos{std::nullopt, std::move(message)};
}

// Accepts ASCII digits only, so digits of other scripts are refused. An empty text passes, which
// lets an amount without decimals through.
bool allDigits(QStringView text)
{
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// "1.500.000" (groups of three after a first group of one to three digits) or plain digits.
// Gives the digits without the dots, or nothing when the grouping is off.
std::optional<QString> integerDigits(QStringView text)
{
    // An empty integer part is legal here: ",50" reads as 50 cents. The caller has already refused
    // a text where both parts are empty.
    if (text.isEmpty())
        return QString();
    if (!text.contains(QLatin1Char('.')))
        return allDigits(text) ? std::optional<QString>(text.toString()) : std::nullopt;
    const QList<QStringView> groups = text.split(QLatin1Char('.'));
    QString digits;
    for (qsizetype i = 0; i < groups.size(); ++i) {
        const QStringView group = groups.at(i);
        // A grouped number never starts with a zero ("0.004" is no amount).
        const bool sizeOk = i == 0 ? (group.size() >= 1 && group.size() <= 3 && group.at(0) != QLatin1Char('0'))
                                   : group.size() == 3;
        if (!sizeOk || !allDigits(group))
            return std::nullopt;
        digits += group;
    }
    return digits;
}

} // namespace

QString amountOutOfRangeMessage()
{
    return QStringLiteral("El monto no puede superar 999.999.999.999,99 $.");
}

TypedPesos parseTypedPesos(const QString& text)
{
    QString s = text;
    // These go before the sign test, so "$ -5" still reads as negative. Spaces are removed
    // anywhere in the text, while trimmed() takes other white space, such as tabs, from the ends
    // only.
    s.remove(QLatin1Char('$'));
    s.remove(QChar(0x00A0));
    s.remove(QChar(0x202F));
    s.remove(QLatin1Char(' '));
    s = s.trimmed();
    if (s.isEmpty())
        return failure(QStringLiteral("Ingresá un monto."));

    bool negative = false;
    if (s.startsWith(QLatin1Char('-')) || s.startsWith(QLatin1Char('+'))) {
        negative = s.startsWith(QLatin1Char('-'));
        s.remove(0, 1);
    }

    QStringView integerPart;
    QStringView decimalPart;
    const qsizetype comma = s.indexOf(QLatin1Char(','));
    if (comma >= 0) {
        if (s.indexOf(QLatin1Char(','), comma + 1) >= 0)
            return failure(kUnreadable);
        integerPart = QStringView(s).left(comma);
        decimalPart = QStringView(s).mid(comma + 1);
    } else {
        // Without a comma, a lone dot is decimal when one or two characters follow it: "1500.5"
        // gives 150050 cents. "1.500" has three after the dot, so it goes on whole to the grouping
        // check and gives 150000 cents.
        const qsizetype dot = s.lastIndexOf(QLatin1Char('.'));
        const qsizetype afterDot = dot >= 0 ? s.size() - dot - 1 : -1;
        if (dot >= 0 && s.count(QLatin1Char('.')) == 1 && (afterDot == 1 || afterDot == 2)) {
            integerPart = QStringView(s).left(dot);
            decimalPart = QStringView(s).mid(dot + 1);
        } else {
            integerPart = QStringView(s);
        }
    }

    if (integerPart.isEmpty() && decimalPart.isEmpty())
        return failure(kUnreadable);
    if (!allDigits(decimalPart))
        return failure(kUnreadable);
    if (decimalPart.size() > 2)
        return failure(QStringLiteral("El monto admite hasta dos decimales."));
    const std::optional<QString> digits = integerDigits(integerPart);
    if (!digits)
        return failure(kUnreadable);

    // Leading zeros do not count towards the size; anything longer than the bound's 12 digits
    // of pesos is out of range without converting (no overflow for a pasted 22-digit CBU).
    QString whole = *digits;
    while (whole.size() > 1 && whole.startsWith(QLatin1Char('0')))
        whole.remove(0, 1);
    if (whole.size() > 12)
        return failure(amountOutOfRangeMessage());

    // At most 12 digits reach this point, so neither the conversion nor the product with 100 can
    // overflow 64 bits.
    const qint64 pesos = whole.isEmpty() ? 0 : whole.toLongLong();
    qint64 cents = pesos * 100;
    if (!decimalPart.isEmpty()) {
        const qint64 fraction = decimalPart.toString().toLongLong();
        // A single decimal digit counts tens of cents: "3,5" gives 300 + 50 = 350, while "3,05"
        // gives 300 + 5 = 305.
        cents += decimalPart.size() == 1 ? fraction * 10 : fraction;
    }
    if (negative)
        cents = -cents;
    if (!isAmountInRange(cents))
        return failure(amountOutOfRangeMessage());
    return TypedPesos{cents, QString()};
}

QString centsToTypedPesos(qint64 cents)
{
    // Negating as unsigned is defined even for the smallest qint64. Splitting the magnitude also
    // keeps the sign of small amounts: -5 / 100 is 0, yet -5 must print as "-0,05".
    const quint64 magnitude = cents < 0 ? quint64(0) - quint64(cents) : quint64(cents);
    return QStringLiteral("%1%2,%3")
        .arg(cents < 0 ? QStringLiteral("-") : QString())
        .arg(magnitude / 100)
        .arg(magnitude % 100, 2, 10, QLatin1Char('0'));
}

} // namespace tallyra
