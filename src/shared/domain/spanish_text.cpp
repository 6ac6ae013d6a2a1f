#include "shared/domain/spanish_text.h"

#include <QCollator>
#include <QLocale>

#include <optional>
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

// A text met by the collation on this thread: how often, and its collation key once it has come
// back. A key costs several comparisons' worth; a sort meets each text many times and gains, a
// first-rows read (ORDER BY ... LIMIT) meets most texts once and would only pay.
struct Seen {
    int times = 0;
    std::optional<QCollatorSortKey> key;
};

using SeenTexts = std::unordered_map<std::string, Seen, TransparentHash, std::equal_to<>>;

SeenTexts& seenTexts()
{
    thread_local SeenTexts texts;
    return texts;
}

// Bounded: a table of names, not every text ever sorted.
Seen& seenOf(SeenTexts& texts, std::string_view text)
{
    if (const auto found = texts.find(text); found != texts.end())
        return found->second;
    return texts.emplace(std::string(text), Seen{}).first->second;
}

QString utf16(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

bool keyed(Seen& seen, std::string_view text)
{
    if (!seen.key && ++seen.times >= 2)
        seen.key.emplace(collator().sortKey(utf16(text)));
    return seen.key.has_value();
}

} // namespace

int compareSpanishUtf8(const char* left, int leftLength, const char* right, int rightLength)
{
    const std::string_view a(left, std::size_t(leftLength));
    const std::string_view b(right, std::size_t(rightLength));
    if (a == b)
        return 0;
    constexpr std::size_t kMaxTexts = 100000;
    SeenTexts& texts = seenTexts();
    if (texts.size() + 2 > kMaxTexts)
        texts.clear();
    // References into the map stay valid while it grows.
    Seen& leftSeen = seenOf(texts, a);
    Seen& rightSeen = seenOf(texts, b);
    const bool leftKeyed = keyed(leftSeen, a);
    const bool rightKeyed = keyed(rightSeen, b);
    // A key compares as the collator does: either way gives the same order.
    const int primary = leftKeyed && rightKeyed ? leftSeen.key->compare(*rightSeen.key)
                                                : collator().compare(utf16(a), utf16(b));
    if (primary != 0)
        return primary;
    return QString::compare(utf16(a), utf16(b), Qt::CaseSensitive);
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
