/*
 * Replaces message bodies by their length in three passes over the same text: body= fields, quoted
 * text fields, then flatBody lines. Every pattern captures the label as group 1 and the body as
 * group 2, and bodyLengthMarker depends on that numbering.
 */
#include "shared/redaction/whatsapp_body_rule.h"

#include "shared/redaction/regex_replace.h"

namespace tallyra {

namespace {

QString bodyLengthMarker(const QRegularExpressionMatch& match)
{
    // body=hello to=5 becomes body=[body-length=5] to=5. The length counts UTF-16 units, so a
    // character stored as a surrogate pair counts as two.
    return match.captured(1) + QStringLiteral("[body-length=") + QString::number(match.capturedLength(2)) +
           QLatin1Char(']');
}

} // namespace

WhatsappBodyRule::WhatsappBodyRule()
    : m_bodyField(detail::compileRedactionPattern(
          QStringLiteral(R"((body=)(.+?)(?=\s+\w+=|$))"),
          QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption))
    , m_quotedTextField(detail::compileRedactionPattern(QStringLiteral(R"re((text=")([^"]*)")re"),
                                                        QRegularExpression::CaseInsensitiveOption))
    , m_flatBodyField(detail::compileRedactionPattern(
          QStringLiteral(R"((flatBody:\s*)(.+)$)"),
          QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption))
{
}

RuleResult WhatsappBodyRule::applyWithCount(const QString& text) const
{
    QString result = detail::replaceEveryMatch(m_bodyField, text, bodyLengthMarker);
    result = detail::replaceEveryMatch(m_quotedTextField, result, [](const QRegularExpressionMatch& match) -> QString {
        // The match includes the closing quote, but neither group holds it, so it is put back
        // here.
        return bodyLengthMarker(match) + QLatin1Char('"');
    });
    result = detail::replaceEveryMatch(m_flatBodyField, result, bodyLengthMarker);
    return {result};
}

} // namespace tallyra
