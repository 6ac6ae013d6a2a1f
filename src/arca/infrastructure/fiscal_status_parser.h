#pragma once

#include "shared/domain/money.h"

#include <QString>

namespace tallyra {

// Reads the two debt figures out of the portal's pages by their text markers. A page that is the
// login page raises ScrapingError.authFailed, a constancia page ScrapingError.captchaDetected,
// unknown markers or amounts ScrapingError.layoutChanged.
class FiscalStatusParser {
public:
    // The host names (without scheme) whose pages mean an expired session and a CAPTCHA.
    FiscalStatusParser(QString authHost, QString constanciaHost);

    // The balance owed on the current-account ("CCMA") page.
    Money parseCcma(const QString& html) const;
    // The total owed on the "tributos" dashboard: its total, or the sum of its rows.
    Money parseTributos(const QString& html) const;

    // An amount as the portal writes it: "9.120,00" or "1,234.56" (the separator before the last
    // one or two digits starts the cents), with an optional "$" and a leading "-" or "−" that
    // signs the whole amount, up to the program's largest amount. Empty text, a larger amount and any
    // other shape are the layout error.
    static Money parsePesosToCents(const QString& text);

private:
    void rejectLoginAndCaptcha(const QString& html) const;

    QString m_authHost;
    QString m_constanciaHost;
};

} // namespace tallyra
