#pragma once

#include "settings/domain/studio_settings.h"

#include <optional>

namespace tallyra {

// The studio lines of an export header, each present only when its data exist and its header
// toggle is on (the name follows no toggle).
struct FiscalHeaderData {
    std::optional<QString> name{};
    std::optional<Cuit> cuit{};
    std::optional<QString> address{};
    std::optional<QString> phone{}; // the stored international digits, without "+"
    std::optional<QString> email{};
    std::optional<QString> condicionIva{};

    bool operator==(const FiscalHeaderData&) const = default;
};

class FiscalHeaderBuilder {
public:
    static FiscalHeaderData build(const StudioSettings& settings, const FiscalHeaderToggles& toggles);
};

} // namespace tallyra
