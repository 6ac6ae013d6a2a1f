/*
 * Equality and log text for a price row, both worked out from the stored fields without changing
 * them.
 */
#include "service_catalog/domain/fee_entry.h"

#include <QTimeZone>

namespace tallyra {

FeeEntry::FeeEntry(qint64 id, qint64 serviceId, qint64 categoriaId, Money amount, QDateTime from)
    : m_id(id), m_serviceId(serviceId), m_categoriaId(categoriaId), m_amount(amount), m_from(std::move(from))
{
}

bool FeeEntry::operator==(const FeeEntry& other) const
{
    // QDateTime compares instants, so the same moment given in two time zones counts as equal.
    return m_id == other.m_id && m_serviceId == other.m_serviceId && m_categoriaId == other.m_categoriaId
        && m_amount == other.m_amount && m_from == other.m_from;
}

QString FeeEntry::toString() const
{
    // Converted to UTC first, because the "Z" is appended as plain text and would be wrong after a
    // local time.
    const QString from = m_from.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + QLatin1Char('Z');
    return QStringLiteral("FeeEntry(id=%1, service=%2, categoriaId=%3, amount=%4c, from=%5)")
        .arg(QString::number(m_id), QString::number(m_serviceId), QString::number(m_categoriaId),
             QString::number(m_amount.cents()), from);
}

} // namespace tallyra
