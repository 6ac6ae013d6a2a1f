#pragma once

#include <QString>

class QLineEdit;

namespace tallyra {

// `text` laid into `pattern`, where '#' takes a digit and any other character is a separator
// written once a digit follows it ("##-########-#" turns "20123456789" into "20-12345678-9").
// Anything but digits is dropped, digits past the pattern too. A pattern that opens with fixed
// digits ("+54 ## ####-####") does not read them again from a text that already starts with them.
QString applyDigitMask(const QString& pattern, const QString& text);

// Keeps what the user types in `field` in the pattern's form, separators inserted as they type.
// A text set by the program is left as it is.
void installDigitMask(QLineEdit* field, const QString& pattern);

} // namespace tallyra
