#pragma once

#include "shared/domain/money.h"

#include <QDateTime>
#include <QString>

namespace tallyra {

// One dated price row of a service's master fee. An immutable value.
class FeeEntry {
public:
    FeeEntry(qint64 id, qint64 serviceId, qint64 categoriaId, Money amount, QDateTime from);

    qint64 id() const { return m_id; }
    qint64 serviceId() const { return m_serviceId; }
    // The categoría the price applies to; 0 when the stored row names none.
    qint64 categoriaId() const { return m_categoriaId; }
    Money amount() const { return m_amount; }
    // 00:00 UTC of the first day on which the price applies.
    const QDateTime& from() const { return m_from; }

    bool operator==(const FeeEntry& other) const;

    // "FeeEntry(id=…, service=…, categoriaId=…, amount=…c, from=2024-03-01 00:00:00.000Z)"
    QString toString() const;

private:
    qint64 m_id;
    qint64 m_serviceId;
    qint64 m_categoriaId;
    Money m_amount;
    QDateTime m_from;
};

} // namespace tallyra
