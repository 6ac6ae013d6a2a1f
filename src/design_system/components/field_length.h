#pragma once

#include <QString>

class QLineEdit;
class QPlainTextEdit;
class QWidget;

namespace tallyra {

// The longest one-line text a form takes: names, addresses, e-mails, web sites, reasons. 200 is
// the bound of the longest text any value set checks (a ticket's subject).
inline constexpr int kLineTextMaxLength = 200;
inline constexpr int kAssignmentReasonMaxLength = kLineTextMaxLength;
// Notes and PDF legends: a few paragraphs.
inline constexpr int kNotesMaxLength = 2000;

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
