/*
 * Redacts with one pattern and one fixed text for each rule. The base class compiles the pattern
 * once, on construction, and hands it to the shared replace function on every call; the subclasses
 * only supply pattern, marker and case option.
 */
#include "shared/redaction/regex_redaction_rule.h"

#include "shared/redaction/regex_replace.h"

namespace tallyra {

namespace {
constexpr auto kCaseInsensitive = QRegularExpression::CaseInsensitiveOption;
constexpr auto kNoFlag = QRegularExpression::NoPatternOption;
} // namespace

// m_regex is compiled from the member because the parameter has been moved from by then. This
// relies on m_pattern being declared before m_regex.
RegexRedactionRule::RegexRedactionRule(QString pattern, QString replacement,
                                       QRegularExpression::PatternOptions options)
    : m_pattern(std::move(pattern))
    , m_replacement(std::move(replacement))
    , m_regex(detail::compileRedactionPattern(m_pattern, options))
{
}

RuleResult RegexRedactionRule::applyWithCount(const QString& text) const
{
    // Not QString::replace: the replacement must be taken literally, backslashes included.
    const QString& replacement = m_replacement;
    return {detail::replaceEveryMatch(m_regex, text,
                                      [&replacement](const QRegularExpressionMatch&) { return replacement; })};
}

// Case counts here: eyJ is how base64url writes an opening brace, a quote and a letter, the usual
// start of a JSON header.
JwtRule::JwtRule()
    : RegexRedactionRule(QStringLiteral(R"(eyJ[\w\-]{10,}\.[\w\-]{10,}\.[\w\-]{10,})"), QStringLiteral("<jwt>"), kNoFlag)
{
}

// Each dash is optional by itself, and the word boundaries keep eleven digits within a longer run
// of digits from matching.
CuitRule::CuitRule()
    : RegexRedactionRule(QStringLiteral(R"(\b(?:20|23|24|27|30|33|34)-?\d{8}-?\d\b)"), QStringLiteral("<cuit>"),
                         kCaseInsensitive)
{
}

EmailRule::EmailRule()
    : RegexRedactionRule(QStringLiteral(R"([A-Za-z0-9._%+\-]+@[A-Za-z0-9.\-]+\.[A-Za-z]{2,})"),
                         QStringLiteral("<email>"), kCaseInsensitive)
{
}

TenantUuidRule::TenantUuidRule()
    : RegexRedactionRule(
          QStringLiteral(R"(\b[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}\b)"),
          QStringLiteral("<tenant-***>"), kCaseInsensitive)
{
}

CuidRule::CuidRule()
    : RegexRedactionRule(QStringLiteral(R"(\bc[a-z0-9]{24}\b)"), QStringLiteral("<id-***>"), kNoFlag)
{
}

// At least two groups of three digits must follow the first: $ 1.234.567,89 matches whole, while $
// 999.999 has one group and stays.
MoneyLargeRule::MoneyLargeRule()
    : RegexRedactionRule(QStringLiteral(R"(\$\s?\d{1,3}(?:[.,]\d{3}){2,}(?:[.,]\d{1,2})?)"),
                         QStringLiteral("<monto-***>"), kCaseInsensitive)
{
}

FingerprintRule::FingerprintRule()
    : RegexRedactionRule(QStringLiteral(R"(\b[a-f0-9]{32,}\b)"), QStringLiteral("<hash-***>"), kCaseInsensitive)
{
}

} // namespace tallyra
