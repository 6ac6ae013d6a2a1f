#pragma once

#include <QByteArray>
#include <QString>

#include <string_view>

namespace tallyra {

// Order of names the Spanish way: case and accents do not decide the order ("Álvarez" beside
// "Alvarez"), "ñ" comes after "n". Negative, zero or positive like strcmp. Safe on any thread.
int compareSpanish(const QString& left, const QString& right);

// The same order over UTF-8 texts, for a database collation. Negative, zero or positive.
int compareSpanishUtf8(const char* left, int leftLength, const char* right, int rightLength);

// The order of compareSpanish as bytes, for a stored key and an index over it: two keys compare
// byte by byte (a key that is the start of another first) as their texts do.
QByteArray spanishSortKey(const QString& text);

// What every key made here begins with: it changes with the collation's rules (a new ICU
// release), so keys stored under other rules can be found and made again.
QByteArray spanishSortKeyPrefix();

// A text as search compares it: lower case, accents and the tilde of "ñ" dropped, so
// "gonzalez" finds "González" and "pena" finds "Peña".
QString foldForSearch(const QString& text);

// Whether `needle` (folded) occurs in `haystack` (folded). When the needle holds digits only
// (after dropping "-", "." and spaces) it is also looked for among the haystack's digits, so
// "20123456789" finds "20-12345678-9".
bool matchesSearch(const QString& haystack, const QString& needle);

// A text prepared once for many searches (a list's rows are prepared when loaded, not on every
// keystroke).
struct SearchText {
    QString folded;
    QString digits;
};
SearchText prepareSearchText(const QString& text);

// A prepared text seen where it lies (a buffer that holds a whole list's), so a search over many
// allocates nothing per text.
struct SearchTextView {
    std::u16string_view folded;
    std::u16string_view digits;
};

// A typed search prepared once per keystroke; matches like matchesSearch. With
// `keepBlanks` the blanks around the text count once there is something else ("juan " does not
// find "Juana"); a search of blanks only still matches everything.
class SearchNeedle {
public:
    explicit SearchNeedle(const QString& typed, bool keepBlanks = false);

    bool isEmpty() const { return m_empty; }
    bool matches(const SearchText& haystack) const;
    bool matches(SearchTextView haystack) const;
    bool matches(const QString& haystack) const { return matches(prepareSearchText(haystack)); }

private:
    QString m_folded;
    QString m_digits; // set when the search is digits with separators only
    bool m_empty = true;
};

} // namespace tallyra
