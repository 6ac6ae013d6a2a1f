#include "service_catalog/domain/master_fee.h"

namespace tallyra {

std::optional<FeeEntry> MasterFee::priceAtFor(const Service& service, qint64 clientCategoriaId,
                                              const QDateTime& day) const
{
    const FeeEntry* candidate = nullptr;
    for (const FeeEntry& entry : m_entries) {
        if (entry.serviceId() != service.id())
            continue;
        if (service.dependeDeCategoria() && entry.categoriaId() != clientCategoriaId)
            continue;
        if (entry.from() > day)
            continue;
        // Strictly later only: among equal dates the first row in list order stays.
        if (!candidate || entry.from() > candidate->from())
            candidate = &entry;
    }
    if (!candidate)
        return std::nullopt;
    return *candidate;
}

} // namespace tallyra
