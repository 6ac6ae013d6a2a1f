/*
 * Compiles the patterns of the redaction rules and does their replacing. The text is first made
 * valid UTF-16, then rebuilt from the stretches between matches and the replacement for each
 * match.
 */
#include "shared/redaction/regex_replace.h"

namespace tallyra::detail {

namespace {

QString withoutLoneSurrogates(const QString& text)
{
    QString result = text;
    const qsizetype size = result.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = result.at(i);
        // A proper pair is skipped as a whole; otherwise its low half would be taken for a lone
        // one in the next round.
        if (c.isHighSurrogate() && i + 1 < size && result.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate())
            result[i] = QChar::ReplacementCharacter;
    }
    return result;
}

bool hasSurrogates(const QString& text)
{
    for (const QChar c : text) {
        if (c.isSurrogate())
            return true;
    }
    return false;
}

} // namespace

QRegularExpression compileRedactionPattern(const QString& pattern, QRegularExpression::PatternOptions options)
{
    // The matcher accepts this option only at the very start, so it must come before the pattern.
    return QRegularExpression(QStringLiteral("(*ANYCRLF)") + pattern, options);
}

QString replaceEveryMatch(const QRegularExpression& pattern, const QString& text,
                          const std::function<QString(const QRegularExpressionMatch&)>& replacement)
{
    const QString subject = hasSurrogates(text) ? withoutLoneSurrogates(text) : text;
    QString result;
    qsizetype copiedUpTo = 0;
    bool matched = false;
    QRegularExpressionMatchIterator it = pattern.globalMatch(subject);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        matched = true;
        // With \d+ replaced by # in a1b22c, the rounds add a# and b#, copiedUpTo goes to 2 and
        // then 5, and the tail c follows after the loop.
        result += QStringView(subject).mid(copiedUpTo, match.capturedStart() - copiedUpTo);
        result += replacement(match);
        copiedUpTo = match.capturedEnd();
    }
    if (!matched)
        return subject;
    result += QStringView(subject).mid(copiedUpTo);
    return result;
}

} // namespace tallyra::detail
