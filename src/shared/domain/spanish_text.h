#pragma once

#include <QString>

namespace tallyra {

// Order of names the Spanish way: case and accents do not decide the order ("Álvarez" beside
// "Alvarez"), "ñ" comes after "n". Negative, zero or positive like strcmp. Safe on any thread.
int compareSpanish(const QString& left, const QString& right);

// A text as search compares it: lower case, accents and the tilde of "ñ" dropped, so
// "gonzalez" finds "González" and "pena" finds "Peña".
QString foldForSearch(const QString& text);

// Whether `needle` (folded) occurs in `haystack` (folded). When the needle holds digits only
// (after dropping "-", "." and spaces) it is also looked for among the haystack's digits, so
// "20123456789" finds "20-12345678-9".
bool matchesSearch(const QString& haystack, const QString& needle);

} // namespace tallyra
