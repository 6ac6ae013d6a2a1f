#include "shared/domain/spanish_text.h"

#include <QCollator>
#include <QLocale>

namespace tallyra {

namespace {

QCollator& collator()
{
    // One per thread: a collator is not meant to be shared between threads.
    thread_local QCollator instance = [] {
        QCollator c{QLocale(QLocale::Spanish, QLocale::Argentina)};
        c.setCaseSensitivity(Qt::CaseInsensitive);
        c.setNumericMode(true);
        c.setIgnorePunctuation(false);
        return c;
    }();
    return instance;
}

QString digitsOf(const QString& text)
{
    QString digits;
    digits.reserve(text.size());
    for (QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    return digits;
}

bool isDigitsWithSeparators(const QString& text)
{
    bool anyDigit = false;
    for (QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            anyDigit = true;
        else if (c != QLatin1Char('-') && c != QLatin1Char('.') && c != QLatin1Char(' '))
            return false;
    }
    return anyDigit;
}

} // namespace

int compareSpanish(const QString& left, const QString& right)
{
    const int primary = collator().compare(left, right);
    if (primary != 0)
        return primary;
    // Equal for the collator: keep a stable, total order.
    return QString::compare(left, right, Qt::CaseSensitive);
}

QString foldForSearch(const QString& text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString folded;
    folded.reserve(decomposed.size());
    for (QChar c : decomposed) {
        if (c.category() == QChar::Mark_NonSpacing)
            continue;
        folded += c.toCaseFolded();
    }
    return folded;
}

bool matchesSearch(const QString& haystack, const QString& needle)
{
    const QString trimmed = needle.trimmed();
    if (trimmed.isEmpty())
        return true;
    if (foldForSearch(haystack).contains(foldForSearch(trimmed)))
        return true;
    if (isDigitsWithSeparators(trimmed)) {
        const QString digits = digitsOf(trimmed);
        return digitsOf(haystack).contains(digits);
    }
    return false;
}

} // namespace tallyra
