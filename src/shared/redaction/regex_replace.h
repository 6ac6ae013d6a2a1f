#pragma once

#include <QRegularExpression>
#include <QString>

#include <functional>

namespace tallyra::detail {

// Compiles a redaction pattern. CR, LF and CRLF all end a line, so "." and "$" behave
// the same on text written on any platform.
QRegularExpression compileRedactionPattern(const QString& pattern, QRegularExpression::PatternOptions options);

// Every match, left to right and without overlap, replaced by what `replacement` gives for it.
// Lone surrogates become U+FFFD first: the matcher refuses invalid UTF-16 outright, which
// would let such a text through unredacted.
QString replaceEveryMatch(const QRegularExpression& pattern, const QString& text,
                          const std::function<QString(const QRegularExpressionMatch&)>& replacement);

} // namespace tallyra::detail
