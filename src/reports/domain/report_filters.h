#pragma once

#include "client/domain/client_tipo.h"
#include "reports/domain/report_period.h"

#include <optional>
#include <set>

namespace tallyra {

// What the monthly and balances reports cover. An empty set means "every"; sets are ordered so
// that a query binds its values the same way every time.
struct ReportFilters {
    MonthRange months;
    std::set<qint64> clientIds{};
    std::set<ClientTipo> tipos{};
    std::set<qint64> categoriaIds{};
    // Entries of these catalogue services; a reversal counts with the service of what it reverts.
    std::set<qint64> serviceIds{};
    bool debtorsOnly = false;   // wins when both flags are set
    bool creditorsOnly = false;

    struct Changes {
        std::optional<MonthRange> months{};
        std::optional<std::set<qint64>> clientIds{};
        std::optional<std::set<ClientTipo>> tipos{};
        std::optional<std::set<qint64>> categoriaIds{};
        std::optional<std::set<qint64>> serviceIds{};
        std::optional<bool> debtorsOnly{};
        std::optional<bool> creditorsOnly{};
    };
    // Each given field replaces its own; the others are kept.
    ReportFilters copyWith(const Changes& changes) const;

    bool operator==(const ReportFilters&) const = default;
};

size_t qHash(const ReportFilters& filters, size_t seed = 0) noexcept;

// The current local month, every set empty and both flags off.
ReportFilters defaultFilters(const QDate& localToday);

} // namespace tallyra
