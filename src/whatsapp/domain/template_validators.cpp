/*
 * Checks the parts of a template before use and words each failure in Spanish. Each validator
 * looks at one part and returns its first failure, or nothing when the part passes; they share no
 * state and can run in any order. Variables are found through one pattern, used for both the
 * numbering check and the header's count. Lengths are counted in UTF-16 units, so an emoji outside
 * the basic plane takes two.
 */
#include "whatsapp/domain/template_validators.h"

#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace tallyra {

namespace {

const QRegularExpression& namePattern()
{
    // Anchoring makes the whole name match; without it "Abc" would pass through its part "bc".
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[a-z][a-z0-9_]*")));
    return pattern;
}

const QRegularExpression& prohibitedWordsPattern()
{
    static const QRegularExpression pattern = [] {
        const QStringList words{QStringLiteral("oferta"),    QStringLiteral("promo"),  QStringLiteral("promoción"),
                                QStringLiteral("descuento"), QStringLiteral("gratis"), QStringLiteral("limitado")};
        // Each word is escaped before joining, so a word added later with a special character is
        // still matched literally.
        QStringList escaped;
        for (const QString& word : words)
            escaped.append(QRegularExpression::escape(word));
        // No word boundaries are set, so the words are also found inside longer ones: "Ofertas"
        // matches through "oferta".
        return QRegularExpression(QStringLiteral("(") + escaped.join(QLatin1Char('|')) + QStringLiteral(")"),
                                  QRegularExpression::CaseInsensitiveOption);
    }();
    return pattern;
}

} // namespace

const QRegularExpression& templateVariablePattern()
{
    // The digits are the only captured group, which templateVariableNumbers reads as group 1. "{{
    // 1 }}" and "{{nombre}}" are not variables here.
    static const QRegularExpression pattern(QStringLiteral("\\{\\{(\\d+)\\}\\}"));
    return pattern;
}

QList<qint64> templateVariableNumbers(const QString& text)
{
    // Numbers keep the order of the text, repeats included: "{{2}} {{1}} {{2}}" gives 2, 1, 2.
    QList<qint64> numbers;
    QRegularExpressionMatchIterator it = templateVariablePattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        bool ok = false;
        const qint64 number = match.capturedView(1).toLongLong(&ok);
        // Digits too many for 64 bits become the largest value instead of being dropped, so the
        // sequence check still rejects them.
        numbers.append(ok ? number : std::numeric_limits<qint64>::max());
    }
    return numbers;
}

QString validationFailureMessage(const ValidationFailure& failure)
{
    if (const auto* name = std::get_if<InvalidTemplateNameFailure>(&failure))
        return name->message;
    if (std::holds_alternative<EmptyBodyFailure>(failure))
        return QStringLiteral("El cuerpo es obligatorio");
    if (const auto* body = std::get_if<BodyTooLongFailure>(&failure))
        return QStringLiteral("El cuerpo no puede superar %1 caracteres").arg(body->limit);
    if (std::holds_alternative<VariablesMissingStartFailure>(failure)
        || std::holds_alternative<VariableSequenceGapFailure>(failure))
        return QStringLiteral("Las variables deben ser consecutivas comenzando en {{1}}");
    if (const auto* footer = std::get_if<FooterTooLongFailure>(&failure))
        return QStringLiteral("El pie no puede superar %1 caracteres").arg(footer->limit);
    if (std::holds_alternative<HeaderTextTooLongFailure>(failure)
        || std::holds_alternative<HeaderTooManyVariablesFailure>(failure))
        return QStringLiteral("El encabezado excede el límite o tiene más de una variable");
    if (std::holds_alternative<ProhibitedWordFailure>(failure))
        return QStringLiteral("Las plantillas de tipo UTILITY no pueden contener palabras promocionales");
    // A failure type added without a branch above would also end here, with an empty text.
    return {}; // too many buttons: it only stops a submission
}

ValidationResult TemplateNameValidator::validate(const QString& name)
{
    if (name.isEmpty())
        return InvalidTemplateNameFailure{QStringLiteral("El nombre no puede estar vacío")};
    if (name.size() > maxLength)
        return InvalidTemplateNameFailure{QStringLiteral("El nombre no puede superar 512 caracteres")};
    // Comes after the empty and length checks, so those two cases get their own more exact
    // message.
    if (!namePattern().match(name).hasMatch())
        return InvalidTemplateNameFailure{
            QStringLiteral("El nombre solo puede contener letras minúsculas, números y guiones bajos, y debe "
                           "comenzar con una letra minúscula")};
    return std::nullopt;
}

ValidationResult TemplateBodyValidator::validate(const QString& body)
{
    // Trimming serves this test only; the length below counts outer blanks too.
    if (body.trimmed().isEmpty())
        return EmptyBodyFailure{};
    if (body.size() > maxLength)
        return BodyTooLongFailure{maxLength};
    return std::nullopt;
}

ValidationResult VariableSequenceValidator::validate(const QString& text)
{
    QList<qint64> numbers = templateVariableNumbers(text);
    if (numbers.isEmpty())
        return std::nullopt;
    // Sorting comes first because unique drops only neighbouring repeats. 2, 1, 2 becomes 1, 2 and
    // passes; with the repeat kept, the third place would look like a gap.
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    // Catches "{{0}}" as well as a text that starts at "{{2}}".
    if (numbers.front() != 1)
        return VariablesMissingStartFailure{};
    for (qsizetype k = 0; k < numbers.size(); ++k) {
        // Position k must hold k + 1: for 1, 3 the second place holds 3 instead of 2, which is a
        // gap.
        if (numbers[k] != k + 1)
            return VariableSequenceGapFailure{};
    }
    return std::nullopt;
}

ValidationResult TemplateHeaderValidator::validate(const QString& header)
{
    if (header.size() > maxLength)
        return HeaderTextTooLongFailure{};
    QRegularExpressionMatchIterator it = templateVariablePattern().globalMatch(header);
    int count = 0;
    while (it.hasNext()) {
        it.next();
        // Counts occurrences, not distinct numbers, so "{{1}} {{1}}" is already too many; the scan
        // stops at the second.
        if (++count > 1)
            return HeaderTooManyVariablesFailure{};
    }
    return std::nullopt;
}

ValidationResult TemplateFooterValidator::validate(const QString& footer)
{
    if (footer.size() > maxLength)
        return FooterTooLongFailure{maxLength};
    return std::nullopt;
}

ValidationResult TemplateButtonsValidator::validate(const QList<TemplateButton>& buttons)
{
    if (buttons.size() > maxButtons)
        return TooManyButtonsFailure{};
    return std::nullopt;
}

ValidationResult ProhibitedWordsValidator::validate(const QString& body, TemplateCategory category,
                                                    const std::optional<QString>& header)
{
    // Marketing templates may use these words, so they pass unread.
    if (category != TemplateCategory::utility)
        return std::nullopt;
    if (prohibitedWordsPattern().match(body).hasMatch())
        return ProhibitedWordFailure{};
    // An absent header is skipped; a match in it gives the same failure as one in the body,
    // without telling which part held the word.
    if (header && prohibitedWordsPattern().match(*header).hasMatch())
        return ProhibitedWordFailure{};
    return std::nullopt;
}

} // namespace tallyra
