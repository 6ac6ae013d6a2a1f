#pragma once

#include "whatsapp/domain/message_template.h"

#include <optional>
#include <variant>

class QRegularExpression;

namespace tallyra {

struct InvalidTemplateNameFailure {
    QString message;
};
struct EmptyBodyFailure {};
struct BodyTooLongFailure {
    int limit = 1024;
};
struct VariablesMissingStartFailure {};
struct VariableSequenceGapFailure {};
struct HeaderTextTooLongFailure {};
struct HeaderTooManyVariablesFailure {};
struct FooterTooLongFailure {
    int limit = 60;
};
struct TooManyButtonsFailure {};
struct ProhibitedWordFailure {};

// What one validator found wrong; each validator gives one of these or nothing.
using ValidationFailure =
    std::variant<InvalidTemplateNameFailure, EmptyBodyFailure, BodyTooLongFailure, VariablesMissingStartFailure,
                 VariableSequenceGapFailure, HeaderTextTooLongFailure, HeaderTooManyVariablesFailure,
                 FooterTooLongFailure, TooManyButtonsFailure, ProhibitedWordFailure>;
using ValidationResult = std::optional<ValidationFailure>;

// The text the template editor shows beside its field; empty for a failure that only stops a
// submission (too many buttons).
QString validationFailureMessage(const ValidationFailure& failure);

// Lengths are UTF-16 code units of the text as given.
namespace TemplateNameValidator {
inline constexpr int maxLength = 512;
ValidationResult validate(const QString& name);
} // namespace TemplateNameValidator

namespace TemplateBodyValidator {
inline constexpr int maxLength = 1024;
ValidationResult validate(const QString& body);
} // namespace TemplateBodyValidator

// Variables {{n}} must be 1, 2, ... without gaps; repeats are fine.
namespace VariableSequenceValidator {
ValidationResult validate(const QString& text);
} // namespace VariableSequenceValidator

namespace TemplateHeaderValidator {
inline constexpr int maxLength = 60;
ValidationResult validate(const QString& header);
} // namespace TemplateHeaderValidator

namespace TemplateFooterValidator {
inline constexpr int maxLength = 60;
ValidationResult validate(const QString& footer);
} // namespace TemplateFooterValidator

namespace TemplateButtonsValidator {
inline constexpr int maxButtons = 3;
ValidationResult validate(const QList<TemplateButton>& buttons);
} // namespace TemplateButtonsValidator

// Utility templates may not hold promotional words, not even inside longer words.
namespace ProhibitedWordsValidator {
ValidationResult validate(const QString& body, TemplateCategory category,
                          const std::optional<QString>& header = std::nullopt);
} // namespace ProhibitedWordsValidator

// The one definition of a template variable: {{digits}}, the digits captured as group 1 and read
// as a decimal integer.
const QRegularExpression& templateVariablePattern();

// The numbers of the {{n}} variables of a text, in order of appearance with repeats. A number
// too large for 64 bits reads as the largest value, so it fails the sequence rule instead of
// throwing.
QList<qint64> templateVariableNumbers(const QString& text);

} // namespace tallyra
