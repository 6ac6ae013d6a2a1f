#include "portal_pages.h"

#include "arca/domain/arca_error.h"
#include "arca/infrastructure/fiscal_status_parser.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace tallyra;
using tallyra::arca_test::portalPage;

namespace {

const FiscalStatusParser& portalParser()
{
    static const FiscalStatusParser parser(QStringLiteral("auth.afip.gob.ar"), QStringLiteral("seti.afip.gob.ar"));
    return parser;
}

// The figure a page gives, or the technical detail of the ScrapingError it raises.
struct PageOutcome {
    std::optional<qint64> cents;
    QString failure;
};

template <typename Read>
PageOutcome readPage(Read read)
{
    try {
        return {read().cents(), {}};
    } catch (const ScrapingError& error) {
        return {std::nullopt, error.technicalDetail()};
    }
}

struct SavedPageCase {
    const char* page;
    bool ccma;
    std::optional<qint64> cents;
    const char* failure;
};

} // namespace

TEST(FiscalStatusParserTest, SavedPortalPagesReadByTheirMarkers)
{
    const SavedPageCase cases[] = {
        // The debtor total, not the creditor total that comes first, through the cell's inner tags.
        {"ccma_with_debt.html", true, 1234567, ""},
        // Saying there is no debt wins over a total written on the same page.
        {"ccma_no_debt.html", true, 0, ""},
        {"ccma_unknown_layout.html", true, std::nullopt,
         "ScrapingLayoutChanged: parseCcma: \"Total Saldo Deudor:\" marker not found"},
        {"login_page.html", true, std::nullopt, "ScrapingAuthFailed: Session expired: login page detected"},
        {"constancia_captcha.html", true, std::nullopt,
         "ScrapingCaptchaDetected: CAPTCHA detected on SETI constancia page"},
        // The dashboard's total wins over its rows.
        {"tributos_total.html", false, 9876543, ""},
        // Without a total, the non-empty rows add up: 100,00 + (empty) + 50,5.
        {"tributos_rows.html", false, 15050, ""},
        {"tributos_empty_dashboard.html", false, 0, ""},
        {"tributos_no_debt.html", false, 0, ""},
        {"ccma_unknown_layout.html", false, std::nullopt,
         "ScrapingLayoutChanged: parseTributos: no recognizable tributos dashboard structure"},
        {"login_page.html", false, std::nullopt, "ScrapingAuthFailed: Session expired: login page detected"},
        {"constancia_captcha.html", false, std::nullopt,
         "ScrapingCaptchaDetected: CAPTCHA detected on SETI constancia page"},
    };
    for (const SavedPageCase& c : cases) {
        SCOPED_TRACE(std::string(c.page) + (c.ccma ? " as CCMA" : " as tributos"));
        const QString html = portalPage(QString::fromLatin1(c.page));
        const PageOutcome outcome = c.ccma ? readPage([&] { return portalParser().parseCcma(html); })
                                           : readPage([&] { return portalParser().parseTributos(html); });
        EXPECT_EQ(outcome.cents, c.cents);
        EXPECT_EQ(outcome.failure, QString::fromUtf8(c.failure));
    }
}

TEST(FiscalStatusParserTest, PagesThatAreNotTheDebtPages)
{
    const QString login = QStringLiteral("ScrapingAuthFailed: Session expired: login page detected");
    const QString captcha = QStringLiteral("ScrapingCaptchaDetected: CAPTCHA detected on SETI constancia page");
    const struct {
        QString html;
        QString ccmaFailure;
        // Empty: the tributos page reads 0.
        QString tributosFailure;
    } cases[] = {
        // The login page's address on the configured authentication host.
        {QStringLiteral("<a href=\"https://auth.afip.gob.ar/contribuyente_/login.xhtml\">Ingresar</a>"), login, login},
        // The constancia title alone is not a CAPTCHA; with the constancia host it is.
        {QStringLiteral("<h1>Constancia de Inscripción</h1> dashboard"),
         QStringLiteral("ScrapingLayoutChanged: parseCcma: \"Total Saldo Deudor:\" marker not found"),
         {}},
        {QStringLiteral("<h1>Constancia de Inscripción</h1><img src=\"https://seti.afip.gob.ar/captcha\"/>"), captcha,
         captcha},
        // A debt label with no highlighted cell after it.
        {QStringLiteral("<td>Total Saldo Deudor:</td><td class=\"Celda\">1,00</td> dashboard"),
         QStringLiteral("ScrapingLayoutChanged: parseCcma: CeldaTitularResaltado cell not found after debt label"),
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html.toStdString());
        EXPECT_EQ(readPage([&] { return portalParser().parseCcma(c.html); }).failure, c.ccmaFailure);
        const PageOutcome tributos = readPage([&] { return portalParser().parseTributos(c.html); });
        EXPECT_EQ(tributos.failure, c.tributosFailure);
        if (c.tributosFailure.isEmpty()) {
            EXPECT_EQ(tributos.cents, 0);
        }
    }
}

TEST(FiscalStatusParserTest, AmountsAreReadWithEitherDecimalSeparator)
{
    const struct {
        const char* text;
        std::optional<qint64> cents;
    } cases[] = {
        {"9.120,00", 912000},
        {"1.234,56", 123456},
        {"12.345.678,90", 1234567890},
        {"$ 1.234,5", 123450},
        {"$\u00a098.765,43", 9876543},
        {"1234", 123400},
        {"1.234", 123400},
        {"1234,5", 123450},
        {"0,07", 7},
        // The decimal point written as a point, with or without thousands.
        {"1,234.56", 123456},
        {"500.00", 50000},
        {"12,345,678.90", 1234567890},
        {"$ 1,234.5", 123450},
        {"1.23", 123},
        {"0.07", 7},
        {"", 0},
        {"   ", 0},
        // The sign belongs to the whole amount, cents included.
        {"-1.234,56", -123456},
        {"-1,234.56", -123456},
        {"- $ 10,25", -1025},
        {"$ -0,50", -50},
        {"\u22121.000,01", -100001},
        // Thousands out of place, both separators alike, three decimals: refused, never guessed.
        {"12.34.567", std::nullopt},
        {"12,345", std::nullopt},
        {"1.234.56", std::nullopt},
        {"1,234,56", std::nullopt},
        {"1.234,567", std::nullopt},
        {"1,234.567", std::nullopt},
        {"1.234.567,8.9", std::nullopt},
        {"12,34.56", std::nullopt},
        {"1,2,3", std::nullopt},
        {"500.", std::nullopt},
        {",50", std::nullopt},
        {"-", std::nullopt},
        {"USD 10", std::nullopt},
        {"9999999999999999", std::nullopt},
        {"9,999,999,999,999,999.00", std::nullopt},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        SCOPED_TRACE(c.text);
        try {
            const Money money = FiscalStatusParser::parsePesosToCents(text);
            EXPECT_EQ(std::optional<qint64>(money.cents()), c.cents);
        } catch (const ScrapingError& error) {
            EXPECT_EQ(c.cents, std::nullopt) << "refused";
            EXPECT_EQ(error.technicalDetail(),
                      QStringLiteral("ScrapingLayoutChanged: parsePesosToCents: unexpected format \"") + text
                          + QLatin1Char('"'));
            EXPECT_EQ(error.userMessage(),
                      QStringLiteral("ARCA cambió el diseño de su sitio y no podemos leer los "
                                     "datos por el momento. Contactá al soporte para "
                                     "actualizaciones."));
        }
    }
}
