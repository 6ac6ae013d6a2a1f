/*
 * Replaces phone numbers in two passes, Argentine ones first, then other countries', with one
 * marker for both. +54 9 11 1234-5678 falls to the first pass, +1 202 555 0100 to the second.
 */
#include "shared/redaction/phone_ar_rule.h"

#include "shared/redaction/regex_replace.h"

namespace tallyra {

namespace {

QString phoneMarker(const QRegularExpressionMatch&)
{
    return QStringLiteral("+54 9 ***");
}

} // namespace

PhoneArRule::PhoneArRule()
    : m_argentine(detail::compileRedactionPattern(
          QStringLiteral(R"(\+?54[\s\-]?9?[\s\-]?(?:\(?\d{2,4}\)?[\s\-]?)?\d{3,4}[\s\-]?\d{4})"),
          QRegularExpression::CaseInsensitiveOption))
    , m_international(detail::compileRedactionPattern(
          QStringLiteral(R"(\+(?!54\b)\d{1,3}[\s\-]?\(?\d{1,4}\)?[\s\-]?\d{3,5}[\s\-]?\d{4,6})"),
          QRegularExpression::CaseInsensitiveOption))
{
}

RuleResult PhoneArRule::applyWithCount(const QString& text) const
{
    // The marker has only three digits, too few for either pattern, so the second pass leaves it
    // alone.
    const QString argentineDone = detail::replaceEveryMatch(m_argentine, text, phoneMarker);
    return {detail::replaceEveryMatch(m_international, argentineDone, phoneMarker)};
}

} // namespace tallyra
