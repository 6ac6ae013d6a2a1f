#include "shared/domain/spanish_text.h"

#include <unicode/ucol.h>

#include <cstring>

namespace tallyra {

namespace {

// The Spanish rules as ICU has them, set as Qt's QCollator sets them for es_AR, case-insensitive,
// numbers by value and punctuation kept: secondary strength (case never decides), normalised input.
// The same collator compares texts and makes their stored keys, so the two orders are one.
// One per thread: a collator is not meant to be shared between threads. Without the rules (never on
// a system whose Qt has ICU) every text ties and the exact comparison below orders them.
UCollator* collator()
{
    struct Owned {
        UCollator* collator = nullptr;
        Owned()
        {
            UErrorCode status = U_ZERO_ERROR;
            collator = ucol_open("es_AR", &status);
            if (U_FAILURE(status)) {
                collator = nullptr;
                return;
            }
            ucol_setAttribute(collator, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
            ucol_setAttribute(collator, UCOL_STRENGTH, UCOL_SECONDARY, &status);
            ucol_setAttribute(collator, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
            ucol_setAttribute(collator, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
            if (U_FAILURE(status)) {
                ucol_close(collator);
                collator = nullptr;
            }
        }
        ~Owned()
        {
            if (collator)
                ucol_close(collator);
        }
        Owned(const Owned&) = delete;
        Owned& operator=(const Owned&) = delete;
    };
    thread_local Owned owned;
    return owned.collator;
}

std::u16string_view units16(const QString& text)
{
    return {reinterpret_cast<const char16_t*>(text.utf16()), std::size_t(text.size())};
}

const UChar* units(const QString& text)
{
    return reinterpret_cast<const UChar*>(text.utf16());
}

// The collator's order alone: 0 where only case, or nothing, tells two texts apart.
int collatorOrder(const QString& left, const QString& right)
{
    UCollator* rules = collator();
    if (!rules)
        return 0;
    return int(ucol_strcoll(rules, units(left), int32_t(left.size()), units(right), int32_t(right.size())));
}

// What every key of this collation begins with: the layout of our keys, then ICU's version of the
// rules (its keys change between versions).
constexpr char kKeyLayout = 1;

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
    const int primary = collatorOrder(left, right);
    if (primary != 0)
        return primary;
    // Equal for the collator: keep a stable, total order.
    return QString::compare(left, right, Qt::CaseSensitive);
}

int compareSpanishUtf8(const char* left, int leftLength, const char* right, int rightLength)
{
    if (leftLength == rightLength && std::memcmp(left, right, std::size_t(leftLength)) == 0)
        return 0;
    return compareSpanish(QString::fromUtf8(left, leftLength), QString::fromUtf8(right, rightLength));
}

QByteArray spanishSortKeyPrefix()
{
    QByteArray prefix(1, kKeyLayout);
    UVersionInfo version{};
    if (UCollator* rules = collator())
        ucol_getVersion(rules, version);
    prefix.append(reinterpret_cast<const char*>(version), sizeof version);
    return prefix;
}

QByteArray spanishSortKey(const QString& text)
{
    QByteArray key = spanishSortKeyPrefix();
    bool ended = false;
    if (UCollator* rules = collator()) {
        // ICU's key ends with a zero byte and holds none before it, so whatever follows decides
        // only between texts the collator finds equal.
        QByteArray rulesKey(16 + text.size() * 3, Qt::Uninitialized);
        int32_t size = ucol_getSortKey(rules, units(text), int32_t(text.size()),
                                       reinterpret_cast<uint8_t*>(rulesKey.data()), int32_t(rulesKey.size()));
        if (size > rulesKey.size()) {
            rulesKey.resize(size);
            size = ucol_getSortKey(rules, units(text), int32_t(text.size()),
                                   reinterpret_cast<uint8_t*>(rulesKey.data()), int32_t(rulesKey.size()));
        }
        if (size > 0 && rulesKey.at(size - 1) == '\0') {
            key.append(rulesKey.constData(), size);
            ended = true;
        }
    }
    if (!ended)
        key.append('\0');
    // Then the text's UTF-16 units, most significant byte first: bytes compare as the units do.
    key.reserve(key.size() + text.size() * 2);
    for (const QChar unit : text) {
        key.append(char(unit.unicode() >> 8));
        key.append(char(unit.unicode() & 0xff));
    }
    return key;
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
    return matches(SearchTextView{units16(haystack.folded), units16(haystack.digits)});
}

bool SearchNeedle::matches(SearchTextView haystack) const
{
    if (m_empty)
        return true;
    if (haystack.folded.find(units16(m_folded)) != std::u16string_view::npos)
        return true;
    return !m_digits.isEmpty() && haystack.digits.find(units16(m_digits)) != std::u16string_view::npos;
}

} // namespace tallyra
