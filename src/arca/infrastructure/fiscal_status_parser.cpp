#include "arca/infrastructure/fiscal_status_parser.h"

#include "arca/domain/arca_error.h"

#include <QRegularExpression>

#include <limits>
#include <optional>

namespace tallyra {

namespace {

const QString kAmountFormatTag = QStringLiteral("parsePesosToCents: unexpected format ");

// Text of a cell: what lies between its opening tag and its closing "</td", inner tags and
// non-breaking spaces removed; up to the first "</" when the cell is not closed as a cell.
QString cellText(const QString& html, qsizetype contentStart)
{
    qsizetype end = html.indexOf(QLatin1String("</td"), contentStart, Qt::CaseInsensitive);
    if (end < 0)
        end = html.indexOf(QLatin1String("</"), contentStart);
    if (end < 0)
        return {};
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    QString text = html.mid(contentStart, end - contentStart);
    text.remove(tags);
    text.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    text.replace(QLatin1String("&#160;"), QLatin1String(" "));
    return text.trimmed();
}

// The trimmed text of the first `class="value"` span at or after `from`, or none.
std::optional<QString> spanValue(const QString& html, qsizetype from)
{
    const qsizetype attribute = html.indexOf(QLatin1String("class=\"value\""), from);
    if (attribute < 0)
        return std::nullopt;
    const qsizetype open = html.indexOf(QLatin1Char('>'), attribute);
    if (open < 0)
        return std::nullopt;
    const qsizetype close = html.indexOf(QLatin1String("</span>"), open);
    if (close < 0)
        return std::nullopt;
    QString text = html.mid(open + 1, close - open - 1);
    text.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    text.replace(QLatin1String("&#160;"), QLatin1String(" "));
    return text.trimmed();
}

bool saysNoDebt(const QString& html)
{
    const QString lower = html.toLower();
    return lower.contains(QLatin1String("no se registra deuda")) || lower.contains(QLatin1String("no registra deuda"))
        || lower.contains(QLatin1String("sin deuda")) || lower.contains(QLatin1String("no registra saldo deudor"));
}

} // namespace

FiscalStatusParser::FiscalStatusParser(QString authHost, QString constanciaHost)
    : m_authHost(std::move(authHost))
    , m_constanciaHost(std::move(constanciaHost))
{
}

void FiscalStatusParser::rejectLoginAndCaptcha(const QString& html) const
{
    const bool loginPage =
        (!m_authHost.isEmpty() && html.contains(m_authHost + QStringLiteral("/contribuyente_/login.xhtml")))
        || html.contains(QLatin1String("F1:btnSiguiente"))
        || html.contains(QLatin1String("Acceso con Clave Fiscal - ARCA"));
    if (loginPage)
        throw ScrapingError::authFailed(QStringLiteral("Session expired: login page detected"));
    const bool constanciaPage = html.contains(QLatin1String("padron-puc-constancia-internet/ConsultaConstanciaAction"))
        || html.contains(QLatin1String("ConsultaConstanciaAction.do"))
        || (html.contains(QLatin1String("Constancia de Inscripci")) && !m_constanciaHost.isEmpty()
            && html.contains(m_constanciaHost));
    if (constanciaPage)
        throw ScrapingError::captchaDetected();
}

Money FiscalStatusParser::parseCcma(const QString& html) const
{
    rejectLoginAndCaptcha(html);
    if (saysNoDebt(html))
        return Money(0);
    const QString marker = QStringLiteral("Total Saldo Deudor:");
    const qsizetype label = html.indexOf(marker);
    if (label < 0)
        throw ScrapingError::layoutChanged(QStringLiteral("parseCcma: \"") + marker
                                           + QStringLiteral("\" marker not found"));
    const qsizetype cell = html.indexOf(QLatin1String("CeldaTitularResaltado"), label);
    const qsizetype open = cell < 0 ? -1 : html.indexOf(QLatin1Char('>'), cell);
    const qsizetype close = open < 0 ? -1 : html.indexOf(QLatin1String("</"), open);
    if (close < 0)
        throw ScrapingError::layoutChanged(
            QStringLiteral("parseCcma: CeldaTitularResaltado cell not found after debt label"));
    return parsePesosToCents(cellText(html, open + 1));
}

Money FiscalStatusParser::parseTributos(const QString& html) const
{
    rejectLoginAndCaptcha(html);
    if (saysNoDebt(html))
        return Money(0);
    const qsizetype total = html.indexOf(QLatin1String("total_deuda"));
    const qsizetype amount = total < 0 ? -1 : html.indexOf(QLatin1String("tot_amount"), total);
    if (amount >= 0) {
        if (const std::optional<QString> value = spanValue(html, amount))
            return parsePesosToCents(*value);
    }
    static const QString rowMarker = QStringLiteral("row_saldo");
    bool anyRow = false;
    Money sum(0);
    for (qsizetype row = html.indexOf(rowMarker); row >= 0; row = html.indexOf(rowMarker, row + rowMarker.size())) {
        const std::optional<QString> value = spanValue(html, row);
        if (value && !value->isEmpty()) {
            anyRow = true;
            sum = sum + parsePesosToCents(*value);
        }
    }
    if (anyRow)
        return sum;
    if (html.contains(QLatin1String("table_dashboard")) || html.contains(QLatin1String("dashboard")))
        return Money(0);
    throw ScrapingError::layoutChanged(QStringLiteral("parseTributos: no recognizable tributos dashboard structure"));
}

Money FiscalStatusParser::parsePesosToCents(const QString& text)
{
    QString compact;
    compact.reserve(text.size());
    for (const QChar c : text) {
        if (!c.isSpace() && c != QLatin1Char('$'))
            compact.append(c);
    }
    if (compact.isEmpty())
        return Money(0);
    bool negative = false;
    if (compact.startsWith(QLatin1Char('-')) || compact.startsWith(QChar(0x2212))) {
        negative = true;
        compact.remove(0, 1);
    }
    // Pages write "9.120,00" as well as "1,234.56" and "500.00": a separator followed by the last
    // one or two digits is the decimal point, and the other one groups thousands in threes.
    // Without decimals only the Argentine grouping ("1.234") reads; "1,234" is refused.
    static const QRegularExpression argentine(QStringLiteral("^(\\d{1,3}(?:\\.\\d{3})+|\\d+)(?:,(\\d{1,2}))?$"));
    static const QRegularExpression pointDecimal(QStringLiteral("^(\\d{1,3}(?:,\\d{3})+|\\d+)\\.(\\d{1,2})$"));
    QRegularExpressionMatch match = argentine.match(compact);
    if (!match.hasMatch())
        match = pointDecimal.match(compact);
    bool ok = match.hasMatch();
    QString pesosDigits = match.captured(1);
    pesosDigits.remove(QLatin1Char('.'));
    pesosDigits.remove(QLatin1Char(','));
    // Far beyond any debt, and safe from overflow once turned into cents.
    ok = ok && pesosDigits.size() <= 15;
    if (!ok)
        throw ScrapingError::layoutChanged(kAmountFormatTag + QLatin1Char('"') + text + QLatin1Char('"'));
    const qint64 pesos = pesosDigits.toLongLong();
    QString centsDigits = match.captured(2);
    if (centsDigits.size() == 1)
        centsDigits.append(QLatin1Char('0'));
    const qint64 cents = pesos * 100 + (centsDigits.isEmpty() ? 0 : centsDigits.toLongLong());
    return Money(negative ? -cents : cents);
}

} // namespace tallyra
