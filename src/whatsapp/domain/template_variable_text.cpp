/*
 * Finds the {{n}} variables of a template text and rewrites them: renumbering, deleting, offering
 * the next number and filling in samples for a preview. Reading goes through firstAppearanceOrder
 * and rewriting through replaceTokens; both match templateVariablePattern() and skip what
 * tokenNumber cannot read, so they agree on which tokens count. The fixed option list is the only
 * state kept here. When a variable with labels is deleted, renumberLabelsAfterDelete needs the
 * text from before deleteVariable, since it works out the new numbers from the old order.
 */
#include "whatsapp/domain/template_variable_text.h"

#include "whatsapp/domain/template_validators.h"

#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace tallyra {

namespace {

// Null when the digits exceed 9223372036854775807, which makes both callers skip the token.
// Leading zeros are lost: {{007}} reads as 7.
std::optional<qint64> tokenNumber(const QRegularExpressionMatch& match)
{
    bool ok = false;
    const qint64 number = match.capturedView(1).toLongLong(&ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

// The numbers of the text in order of first appearance.
QList<qint64> firstAppearanceOrder(const QString& text)
{
    QList<qint64> order;
    QRegularExpressionMatchIterator it = templateVariablePattern().globalMatch(text);
    while (it.hasNext()) {
        const std::optional<qint64> number = tokenNumber(it.next());
        // Only the first sighting counts: "{{3}} {{1}} {{3}}" gives 3, 1.
        if (number && !order.contains(*number))
            order.append(*number);
    }
    return order;
}

QString token(const QString& number)
{
    return QStringLiteral("{{") + number + QStringLiteral("}}");
}

// The text with each token replaced by what `replace` gives for its number (a token it does not
// read stays as written).
template <typename Replace>
QString replaceTokens(const QString& text, Replace replace)
{
    QString result;
    // End of the last replaced token in the source. A skipped token does not move it, so that
    // token is copied out together with the text around it.
    qsizetype copied = 0;
    QRegularExpressionMatchIterator it = templateVariablePattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const std::optional<qint64> number = tokenNumber(match);
        if (!number)
            continue;
        result += QStringView(text).mid(copied, match.capturedStart() - copied);
        result += replace(*number);
        copied = match.capturedEnd();
    }
    result += QStringView(text).mid(copied);
    return result;
}

std::optional<QString> positionalSample(qint64 number)
{
    switch (number) {
    case 1:
        return QStringLiteral("Ganrel Ivo Tarso");
    case 2:
        return QStringLiteral("$50.000");
    case 3:
        return QStringLiteral("01/06/2026");
    default:
        return std::nullopt;
    }
}

} // namespace

const QList<SemanticVariableOption>& semanticVariableOptions()
{
    static const QList<SemanticVariableOption> options{
        {QStringLiteral("Nombre del cliente"), QStringLiteral("Ganrel Ivo Tarso")},
        {QStringLiteral("CUIT del cliente"), QStringLiteral("20-12345678-9")},
        {QStringLiteral("Fecha de hoy"), QStringLiteral("02/05/2026")},
        {QStringLiteral("Fecha de vencimiento"), QStringLiteral("10/05/2026")},
        {QStringLiteral("Monto adeudado"), QStringLiteral("$50.000")},
        {QStringLiteral("Período actual"), QStringLiteral("mayo 2026")},
        {QStringLiteral("Período anterior"), QStringLiteral("abril 2026")},
    };
    return options;
}

QList<qint64> parseVariableIndices(const QString& text)
{
    QList<qint64> numbers = firstAppearanceOrder(text);
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

// Goes by the highest number and does not fill gaps: "{{1}} {{4}}" gives {{5}}.
QString nextVariableToken(const QString& text)
{
    const QList<qint64> numbers = parseVariableIndices(text);
    if (numbers.isEmpty())
        return token(QStringLiteral("1"));
    // Unsigned: one above the largest 64-bit number still has a text.
    return token(QString::number(static_cast<quint64>(numbers.last()) + 1));
}

QString renumberVariables(const QString& text)
{
    const QList<qint64> order = firstAppearanceOrder(text);
    if (order.isEmpty())
        return text;
    // The place in the order, counted from 1, is the new number: "{{5}} {{2}} {{5}}" has the order
    // 5, 2 and becomes "{{1}} {{2}} {{1}}". indexOf finds each number because the order was built
    // from the same tokens.
    return replaceTokens(text, [&order](qint64 number) -> QString { return token(QString::number(order.indexOf(number) + 1)); });
}

QString deleteVariable(const QString& text, qint64 number)
{
    QString without = text;
    without.remove(token(QString::number(number)));
    return renumberVariables(without);
}

VariableLabels renumberLabelsAfterDelete(const QString& text, qint64 number, const VariableLabels& labels)
{
    QList<qint64> order = firstAppearanceOrder(text);
    if (!order.removeOne(number))
        return labels;
    VariableLabels renumbered;
    // The position left after the removal gives the new number: deleting 2 from "{{1}} {{2}}
    // {{3}}" leaves 1, 3, so the label of 3 moves to 2. Variables without a label add no entry.
    for (qsizetype i = 0; i < order.size(); ++i) {
        const auto label = labels.constFind(order.at(i));
        if (label != labels.constEnd())
            renumbered.insert(i + 1, *label);
    }
    return renumbered;
}

QString resolveMockVariables(const QString& text, const VariableLabels& labels)
{
    return replaceTokens(text, [&labels](qint64 number) -> QString {
        const auto label = labels.constFind(number);
        if (label != labels.constEnd()) {
            for (const SemanticVariableOption& option : semanticVariableOptions()) {
                if (option.label == *label)
                    return option.sample;
            }
        }
        // Reached without a label and also with a label that matches no option: 2 then shows
        // "$50.000", while 7 shows "Variable {{7}}". That last text is not expanded again, because
        // replaceTokens matches the source and not its result.
        if (const std::optional<QString> sample = positionalSample(number))
            return *sample;
        return QStringLiteral("Variable ") + token(QString::number(number));
    });
}

} // namespace tallyra
