/*
 * Turns the studio's settings and the header toggles into the optional lines of an export header,
 * treating blank text the same as missing text.
 */
#include "reports/export/fiscal_header.h"

namespace tallyra {

namespace {

std::optional<QString> trimmedOrNone(const std::optional<QString>& text, bool shown)
{
    if (!shown || !text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

} // namespace

FiscalHeaderData FiscalHeaderBuilder::build(const StudioSettings& settings, const FiscalHeaderToggles& toggles)
{
    FiscalHeaderData data;
    data.name = trimmedOrNone(settings.name, true);
    // The CUIT is a typed value and not free text, so it is copied as stored, without the trimming
    // and blank check that the other lines get.
    if (toggles.showCuit)
        data.cuit = settings.cuit;
    data.address = trimmedOrNone(settings.address, toggles.showAddress);
    data.phone = trimmedOrNone(settings.phone ? std::optional<QString>(settings.phone->digits()) : std::nullopt,
                               toggles.showPhone);
    data.email = trimmedOrNone(settings.email ? std::optional<QString>(settings.email->address()) : std::nullopt,
                               toggles.showEmail);
    data.condicionIva = trimmedOrNone(settings.condicionIva, toggles.showIva);
    return data;
}

} // namespace tallyra
