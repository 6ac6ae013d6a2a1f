#include "portal_pages.h"

#include "arca/domain/arca_error.h"
#include "arca/infrastructure/fiscal_status_parser.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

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
        // Without a total, rows add up; a row whose value cell is empty is not a row without debt.
        {"tributos_rows.html", false, std::nullopt, "ScrapingLayoutChanged: parseTributos: a row_saldo row carries no value"},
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
        // The largest amount the program holds, either sign.
        {"999.999.999.999,99", 99999999999999},
        {"-$ 999.999.999.999,99", -99999999999999},
        // An empty cell, or one over that bound, is a page not understood.
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"\u00a0", std::nullopt},
        {"1.000.000.000.000,00", std::nullopt},
        {"999999999999999", std::nullopt},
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

TEST(FiscalStatusParserTest, TributosRowsEachCarryTheirOwnValueAndAddUpChecked)
{
    const auto row = [](const char* value) {
        return QStringLiteral("<tr class=\"row_saldo\"><td>Impuesto</td><td><span class=\"value\">%1</span></td></tr>")
            .arg(QString::fromUtf8(value));
    };
    const QString noValue = QStringLiteral("ScrapingLayoutChanged: parseTributos: a row_saldo row carries no value");
    const struct {
        const char* name;
        QString html;
        std::optional<qint64> cents;
        QString failure;
    } cases[] = {
        {"two rows", row("100,00") + row("50,5"), 15050, {}},
        {"rows of either sign", row("1.000,00") + row("-250,00"), 75000, {}},
        {"every row blank", row("") + row("&nbsp;"), std::nullopt, noValue},
        {"one blank row among others", row("100,00") + row(" ") + row("1,00"), std::nullopt, noValue},
        // Two markers before one value: the value is not read twice.
        {"a marker without a value of its own",
         QStringLiteral("<tr class=\"row_saldo\"></tr>") + row("100,00"), std::nullopt, noValue},
        {"markers and no value at all", QStringLiteral("<div class=\"row_saldo\"></div> dashboard"), std::nullopt,
         noValue},
        {"rows beyond the largest amount", row("999.999.999.999,99") + row("0,01"), std::nullopt,
         QStringLiteral("ScrapingLayoutChanged: parseTributos: the rows add up to more than the largest amount the "
                        "program holds")},
        {"a total left empty",
         QStringLiteral("<section class=\"total_deuda\"><div class=\"tot_amount\"><span class=\"value\"> </span></div>"
                        "</section>"),
         std::nullopt, QStringLiteral("ScrapingLayoutChanged: parsePesosToCents: unexpected format \"\"")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PageOutcome outcome = readPage([&] { return portalParser().parseTributos(c.html); });
        EXPECT_EQ(outcome.cents, c.cents);
        EXPECT_EQ(outcome.failure, c.failure);
    }
}

namespace {

// 4 MiB of one repeated piece, then `tail`.
QString repeated(const QString& piece, const QString& tail = {})
{
    constexpr qsizetype kPage = 4 * 1024 * 1024;
    QString page;
    page.reserve(kPage + tail.size());
    while (page.size() + piece.size() <= kPage)
        page.append(piece);
    page.append(tail);
    return page;
}

} // namespace

TEST(FiscalStatusParserTest, CraftedPagesAreReadInLinearTime)
{
    // Each page is 4 MiB of one repeated piece; the old reading searched from every marker to the
    // end of the page (minutes) or stripped tags cell-wide with a backtracking pattern.
    const struct {
        const char* name;
        QString html;
        bool ccma;
        QString failure;
    } cases[] = {
        {"markers without values", repeated(QStringLiteral("row_saldo ")), false,
         QStringLiteral("ScrapingLayoutChanged: parseTributos: a row_saldo row carries no value")},
        {"markers, then one value at the end",
         repeated(QStringLiteral("row_saldo "), QStringLiteral("<span class=\"value\">1,00</span>")), false,
         QStringLiteral("ScrapingLayoutChanged: parseTributos: a row_saldo row carries no value")},
        {"value attributes never closed", repeated(QStringLiteral("row_saldo class=\"value\">")), false,
         QStringLiteral("ScrapingLayoutChanged: parseTributos: a row_saldo row carries no value")},
        {"a debt cell of unclosed tags",
         QStringLiteral("Total Saldo Deudor: <td class=\"CeldaTitularResaltado\">") + repeated(QStringLiteral("<"))
             + QStringLiteral("</td>"),
         true, QStringLiteral("ScrapingLayoutChanged: parsePesosToCents: unexpected format \"\"")},
        {"a debt cell of one huge number",
         QStringLiteral("Total Saldo Deudor: <td class=\"CeldaTitularResaltado\">") + repeated(QStringLiteral("9"))
             + QStringLiteral("</td>"),
         true,
         QStringLiteral("ScrapingLayoutChanged: parsePesosToCents: unexpected format \"%1…\"").arg(QString(64, QLatin1Char('9')))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QElapsedTimer timer;
        timer.start();
        const PageOutcome outcome = c.ccma ? readPage([&] { return portalParser().parseCcma(c.html); })
                                           : readPage([&] { return portalParser().parseTributos(c.html); });
        const qint64 elapsed = timer.elapsed();
        EXPECT_EQ(outcome.failure, c.failure);
        // Tens of milliseconds on one core; the quadratic reading took minutes.
        EXPECT_LT(elapsed, 20000);
        RecordProperty(c.name, int(elapsed));
    }
}
