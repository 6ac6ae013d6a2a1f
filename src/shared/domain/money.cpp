#include "shared/domain/money.h"

#include "shared/domain/number_text.h"

namespace tallyra {

namespace {

// Magnitude without overflow for the most negative value.
quint64 magnitude(qint64 cents)
{
    return cents < 0 ? quint64(0) - quint64(cents) : quint64(cents);
}

QString twoDigits(quint64 value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

QString Money::toString() const
{
    const quint64 abs = magnitude(m_cents);
    return (m_cents < 0 ? QStringLiteral("-ARS ") : QStringLiteral("ARS ")) + QString::number(abs / 100)
        + QLatin1Char('.') + twoDigits(abs % 100);
}

// Written by hand on integers: exact for every int64, and independent of the
// platform's locale data (whose es_AR pattern puts the symbol first).
QString formatPesos(Money amount)
{
    const qint64 cents = amount.cents();
    const quint64 abs = magnitude(cents);
    QString text;
    if (cents < 0)
        text += QLatin1Char('-');
    text += groupedDigits(abs / 100);
    text += QLatin1Char(',');
    text += twoDigits(abs % 100);
    text += QChar(0x00A0);
    text += QLatin1Char('$');
    return text;
}

} // namespace tallyra
