#pragma once

#include <QString>

#include <optional>

namespace tallyra {

// Which of the studio's lines the headers of exported reports show.
struct FiscalHeaderToggles {
    bool showCuit = true;
    bool showAddress = true;
    bool showPhone = true;
    bool showEmail = true;
    bool showLogo = true;
    bool showLegend = true;
    bool showWebsite = true;
    bool showIva = true;

    // Each given field replaces the current one.
    struct Changes {
        std::optional<bool> showCuit{};
        std::optional<bool> showAddress{};
        std::optional<bool> showPhone{};
        std::optional<bool> showEmail{};
        std::optional<bool> showLogo{};
        std::optional<bool> showLegend{};
        std::optional<bool> showWebsite{};
        std::optional<bool> showIva{};
    };
    FiscalHeaderToggles copyWith(const Changes& changes) const;

    // "FiscalHeaderToggles(cuit=true, addr=true, phone=..., email=..., logo=..., legend=..., website=..., iva=...)".
    QString toString() const;
    bool operator==(const FiscalHeaderToggles&) const = default;
};

} // namespace tallyra
