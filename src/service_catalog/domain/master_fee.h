#pragma once

#include "service_catalog/domain/fee_entry.h"
#include "service_catalog/domain/service.h"

#include <QList>

#include <optional>

namespace tallyra {

// A service's price history, in the order the store gives it (categoría ascending, then date).
class MasterFee {
public:
    explicit MasterFee(QList<FeeEntry> entries = {}) : m_entries(std::move(entries)) {}

    const QList<FeeEntry>& entries() const { return m_entries; }

    // The row in force for a client of `clientCategoriaId` on `day` (UTC instant): the latest
    // `from` not after the day, among the service's rows (of the client's categoría only when
    // the service depends on it). Equal dates: the first row in list order wins. Nothing when
    // no row applies; the client's subcategoría plays no part.
    std::optional<FeeEntry> priceAtFor(const Service& service, qint64 clientCategoriaId, const QDateTime& day) const;

    bool operator==(const MasterFee& other) const { return m_entries == other.m_entries; }

private:
    QList<FeeEntry> m_entries;
};

} // namespace tallyra
