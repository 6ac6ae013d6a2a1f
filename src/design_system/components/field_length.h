#pragma once

#include "shared/domain/text_limits.h"

#include <QString>

class QLineEdit;
class QPlainTextEdit;
class QWidget;

namespace tallyra {

// "Máximo 200 caracteres".
QString fieldLengthHint(int maxLength);

// Refuses an edit that would make the field longer than `maxLength` (a paste included, which is
// refused whole rather than cut), and shows fieldLengthHint() at the field when it does. A text
// set by the program (a stored value already longer) is kept and may only get shorter.
void limitFieldLength(QLineEdit* field, int maxLength);
void limitFieldLength(QPlainTextEdit* field, int maxLength);

// The hint last shown by a refusal at this field, empty when none was (for tests and screen readers).
QString lastLengthRefusal(const QWidget* field);

} // namespace tallyra
