#include "arca/infrastructure/fiscal_status_parser.h"

#include "arca/domain/arca_error.h"
#include "shared/domain/typed_pesos.h"

#include <QRegularExpression>

#include <limits>
#include <optional>

namespace tallyra {

namespace {

const QString kAmountFormatTag = QStringLiteral("parsePesosToCents: unexpected format ");

// Removes every tag ("<" up to the next ">") in one pass; a "<" never closed ends the text.
QString withoutTags(QStringView text)
{
    QString plain;
    plain.reserve(text.size());
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype open = text.indexOf(QLatin1Char('<'), at);
        if (open < 0) {
            plain += text.sliced(at);
            break;
        }
        plain += text.sliced(at, open - at);
        const qsizetype close = text.indexOf(QLatin1Char('>'), open + 1);
        if (close < 0)
            break;
        at = close + 1;
    }
    return plain;
}

QString withPlainSpaces(QString text)
{
    text.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    text.replace(QLatin1String("&#160;"), QLatin1String(" "));
    return text.trimmed();
}

// Text of a cell: what lies between its opening tag and its closing "</td", inner tags and
// non-breaking spaces removed; up to the first "</" when the cell is not closed as a cell.
QString cellText(const QString& html, qsizetype contentStart)
{
    qsizetype end = html.indexOf(QLatin1String("</td"), contentStart, Qt::CaseInsensitive);
    if (end < 0)
        end = html.indexOf(QLatin1String("</"), contentStart);
    if (end < 0)
        return {};
    return withPlainSpaces(withoutTags(QStringView(html).sliced(contentStart, end - contentStart)));
}

// A `class="value"` span: where its text is, and where the search goes on after it.
struct SpanValue {
    QString text;
    qsizetype attribute = -1;
    qsizetype end = -1;
};

// The first `class="value"` span at or after `from`, its text trimmed; none when the attribute,
// the ">" after it or the "</span>" after that is missing.
std::optional<SpanValue> spanValue(const QString& html, qsizetype from)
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
    return SpanValue{withPlainSpaces(html.mid(open + 1, close - open - 1)), attribute, close + 7};
}

// Adds a row's amount to the sum; a sum leaving the program's range is the layout error, never a
// wrapped figure.
Money checkedSum(Money sum, Money amount)
{
    // Both are inside ±kMaxAmountCents, far from the 64-bit limits.
    const qint64 total = sum.cents() + amount.cents();
    if (!isAmountInRange(total))
        throw ScrapingError::layoutChanged(
            QStringLiteral("parseTributos: the rows add up to more than the largest amount the program holds"));
    return Money(total);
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
        if (const std::optional<SpanValue> value = spanValue(html, amount))
            return parsePesosToCents(value->text);
    }
    // One pass: each row's value is the first value span after its marker and before the next
    // marker. A marker without one is a page we do not understand, never a row without debt.
    static const QLatin1String rowMarker("row_saldo");
    const auto noValue = [] {
        return ScrapingError::layoutChanged(QStringLiteral("parseTributos: a row_saldo row carries no value"));
    };
    bool anyRow = false;
    Money sum(0);
    qsizetype row = html.indexOf(rowMarker);
    while (row >= 0) {
        const qsizetype next = html.indexOf(rowMarker, row + rowMarker.size());
        const std::optional<SpanValue> value = spanValue(html, row + rowMarker.size());
        if (!value || value->text.isEmpty() || (next >= 0 && value->end > next))
            throw noValue();
        sum = checkedSum(sum, parsePesosToCents(value->text));
        anyRow = true;
        row = next;
    }
    if (anyRow)
        return sum;
    if (html.contains(QLatin1String("table_dashboard")) || html.contains(QLatin1String("dashboard")))
        return Money(0);
    throw ScrapingError::layoutChanged(QStringLiteral("parseTributos: no recognizable tributos dashboard structure"));
}

Money FiscalStatusParser::parsePesosToCents(const QString& text)
{
    // The longest amount the program holds, "-$ 999.999.999.999,99", with room for blanks; a longer
    // text is refused before it is looked at (and only its start goes into the error).
    constexpr qsizetype kLongestText = 64;
    const auto refuse = [&text] {
        const QString shown = text.size() > kLongestText ? text.left(kLongestText) + QStringLiteral("…") : text;
        return ScrapingError::layoutChanged(kAmountFormatTag + QLatin1Char('"') + shown + QLatin1Char('"'));
    };
    if (text.size() > kLongestText)
        throw refuse();
    QString compact;
    compact.reserve(text.size());
    for (const QChar c : text) {
        if (!c.isSpace() && c != QLatin1Char('$'))
            compact.append(c);
    }
    // An empty cell is a page we do not understand, not an amount of 0.
    if (compact.isEmpty())
        throw refuse();
    bool negative = false;
    if (compact.startsWith(QLatin1Char('-')) || compact.startsWith(QChar(0x2212))) {
        negative = true;
        compact.remove(0, 1);
    }
    // Pages write "9.120,00" as well as "1,234.56" and "500.00": a separator followed by the last
    // one or two digits is the decimal point, and the other one groups thousands in threes.
    // Without decimals only the Argentine grouping ("1.234") reads; "1,234" is refused.
    // Built per call: pages may be read on several pool threads at once.
    const QRegularExpression argentine(QStringLiteral("^(\\d{1,3}(?:\\.\\d{3})+|\\d+)(?:,(\\d{1,2}))?$"));
    const QRegularExpression pointDecimal(QStringLiteral("^(\\d{1,3}(?:,\\d{3})+|\\d+)\\.(\\d{1,2})$"));
    QRegularExpressionMatch match = argentine.match(compact);
    if (!match.hasMatch())
        match = pointDecimal.match(compact);
    QString pesosDigits = match.captured(1);
    pesosDigits.remove(QLatin1Char('.'));
    pesosDigits.remove(QLatin1Char(','));
    // Short enough to turn into cents without overflow; the range check below is the real bound.
    if (!match.hasMatch() || pesosDigits.size() > 15)
        throw refuse();
    const qint64 pesos = pesosDigits.toLongLong();
    QString centsDigits = match.captured(2);
    if (centsDigits.size() == 1)
        centsDigits.append(QLatin1Char('0'));
    const qint64 cents = pesos * 100 + (centsDigits.isEmpty() ? 0 : centsDigits.toLongLong());
    // No figure the program could not hold anywhere else is taken from a page.
    if (!isAmountInRange(cents))
        throw refuse();
    return Money(negative ? -cents : cents);
}

} // namespace tallyra
