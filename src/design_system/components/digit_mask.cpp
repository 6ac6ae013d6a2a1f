/*
 * Formats digits into a pattern and keeps a line edit in that form while the user types. Each edit
 * is reduced to its bare digits and laid out again from the start, so separators are never edited
 * in place. The cursor is restored by counting digits, not characters.
 */
#include "design_system/components/digit_mask.h"

#include <QLineEdit>

namespace tallyra {

namespace {

QString prefixOf(const QString& pattern)
{
    const qsizetype firstSlot = pattern.indexOf(QLatin1Char('#'));
    return firstSlot < 0 ? pattern : pattern.left(firstSlot);
}

// The digits the user typed, without the pattern's fixed prefix.
QString typedDigits(const QString& pattern, const QString& text)
{
    // Compared without the prefix's trailing space, so with "+54 ## ####-####" both "+54 11" and
    // "+5411" give "11".
    const QString prefix = prefixOf(pattern).trimmed();
    QString rest = text.trimmed();
    if (!prefix.isEmpty() && rest.startsWith(prefix))
        rest = rest.mid(prefix.size());
    QString digits;
    for (const QChar c : rest) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    }
    return digits;
}

} // namespace

QString applyDigitMask(const QString& pattern, const QString& text)
{
    const QString digits = typedDigits(pattern, text);
    QString out;
    qsizetype next = 0;
    // Ends with the last digit, so no separator trails: "20" in "##-####" stays "20".
    for (qsizetype i = 0; i < pattern.size() && next < digits.size(); ++i) {
        if (pattern.at(i) == QLatin1Char('#'))
            out.append(digits.at(next++));
        else
            out.append(pattern.at(i));
    }
    return out;
}

void installDigitMask(QLineEdit* field, const QString& pattern)
{
    // textEdited is not emitted by setText, so the rewrite below does not call this again.
    QObject::connect(field, &QLineEdit::textEdited, field, [field, pattern](const QString& text) {
        // The start of the fixed prefix ("+", "+5", "+54 ") stays while it is being typed.
        if (!text.isEmpty() && prefixOf(pattern).startsWith(text))
            return;
        const QString formatted = applyDigitMask(pattern, text);
        if (formatted == text)
            return;
        // The cursor stays after the same number of typed digits.
        const int digitsBeforeCursor = int(typedDigits(pattern, text.left(field->cursorPosition())).size());
        field->setText(formatted);
        int position = int(prefixOf(pattern).size());
        int seen = 0;
        // Typing "201" in "##-########-#" gives "20-1". Three digits stood before the cursor, so
        // it walks past the '-' to position 4.
        while (position < formatted.size() && seen < digitsBeforeCursor) {
            if (pattern.at(position) == QLatin1Char('#'))
                ++seen;
            ++position;
        }
        field->setCursorPosition(digitsBeforeCursor == 0 ? int(formatted.size()) : position);
    });
}

} // namespace tallyra
