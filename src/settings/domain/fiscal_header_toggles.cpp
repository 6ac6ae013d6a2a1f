/*
 * Derives changed copies of the header toggles and writes them as text. The original is left as it
 * was.
 */
#include "settings/domain/fiscal_header_toggles.h"

namespace tallyra {

FiscalHeaderToggles FiscalHeaderToggles::copyWith(const Changes& changes) const
{
    FiscalHeaderToggles result = *this;
    // An unset change falls back to this object's value, while a set false counts as a change:
    // with only showLogo given as false, the logo goes off and the other seven stay. A new toggle
    // needs its own line here, or its change is ignored.
    result.showCuit = changes.showCuit.value_or(showCuit);
    result.showAddress = changes.showAddress.value_or(showAddress);
    result.showPhone = changes.showPhone.value_or(showPhone);
    result.showEmail = changes.showEmail.value_or(showEmail);
    result.showLogo = changes.showLogo.value_or(showLogo);
    result.showLegend = changes.showLegend.value_or(showLegend);
    result.showWebsite = changes.showWebsite.value_or(showWebsite);
    result.showIva = changes.showIva.value_or(showIva);
    return result;
}

QString FiscalHeaderToggles::toString() const
{
    const auto text = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    return QStringLiteral("FiscalHeaderToggles(cuit=") + text(showCuit) + QStringLiteral(", addr=") + text(showAddress)
        + QStringLiteral(", phone=") + text(showPhone) + QStringLiteral(", email=") + text(showEmail)
        + QStringLiteral(", logo=") + text(showLogo) + QStringLiteral(", legend=") + text(showLegend)
        + QStringLiteral(", website=") + text(showWebsite) + QStringLiteral(", iva=") + text(showIva)
        + QLatin1Char(')');
}

} // namespace tallyra
