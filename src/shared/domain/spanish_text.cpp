#include "shared/domain/spanish_text.h"

#include <QCollator>
#include <QLocale>

#include <string>
#include <string_view>
#include <unordered_map>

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

namespace {

struct TransparentHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

// The keys of the texts seen on this thread. Bounded: a table of names, not every text ever sorted.
const QCollatorSortKey& keyOf(std::string_view text)
{
    constexpr std::size_t kMaxKeys = 100000;
    thread_local std::unordered_map<std::string, QCollatorSortKey, TransparentHash, std::equal_to<>> keys;
    if (const auto found = keys.find(text); found != keys.end())
        return found->second;
    if (keys.size() >= kMaxKeys)
        keys.clear();
    QCollatorSortKey key = collator().sortKey(QString::fromUtf8(text.data(), qsizetype(text.size())));
    return keys.emplace(std::string(text), std::move(key)).first->second;
}

} // namespace

int compareSpanishUtf8(const char* left, int leftLength, const char* right, int rightLength)
{
    const std::string_view a(left, std::size_t(leftLength));
    const std::string_view b(right, std::size_t(rightLength));
    if (a == b)
        return 0;
    // Copied: the second lookup may clear the cache.
    const QCollatorSortKey leftKey = keyOf(a);
    const int primary = leftKey.compare(keyOf(b));
    if (primary != 0)
        return primary;
    return QString::compare(QString::fromUtf8(left, leftLength), QString::fromUtf8(right, rightLength),
                            Qt::CaseSensitive);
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
    return SearchNeedle(needle).matches(haystack);
}

SearchText prepareSearchText(const QString& text)
{
    return SearchText{foldForSearch(text), digitsOf(text)};
}

SearchNeedle::SearchNeedle(const QString& typed, bool keepBlanks)
{
    const QString trimmed = typed.trimmed();
    m_empty = trimmed.isEmpty();
    if (m_empty)
        return;
    m_folded = foldForSearch(keepBlanks ? typed : trimmed);
    if (isDigitsWithSeparators(trimmed))
        m_digits = digitsOf(trimmed);
}

bool SearchNeedle::matches(const SearchText& haystack) const
{
    if (m_empty)
        return true;
    if (haystack.folded.contains(m_folded))
        return true;
    return !m_digits.isEmpty() && haystack.digits.contains(m_digits);
}

} // namespace tallyra
