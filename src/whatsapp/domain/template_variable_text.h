#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace tallyra {

// The labels the editor keeps for the variables the user inserted: variable number → the label of
// the kind of value chosen. Never stored with the template.
using VariableLabels = QMap<qint64, QString>;

// One kind of value the user can insert as a variable, with what the preview shows for it.
struct SemanticVariableOption {
    QString label;
    QString sample;
};

// The seven kinds, in menu order.
const QList<SemanticVariableOption>& semanticVariableOptions();

// Every function below reads variables as templateVariablePattern() does; a token whose digits do
// not fit a 64-bit integer is left as written and does not count.

// The distinct variable numbers of the text, ascending.
QList<qint64> parseVariableIndices(const QString& text);
// "{{n}}" with n one above the highest number of the text, or 1 when it has none.
QString nextVariableToken(const QString& text);
// Each variable renumbered 1, 2, ... in order of first appearance; a text without variables
// comes back unchanged.
QString renumberVariables(const QString& text);
// The text without every "{{number}}" token (what stood around it stays), then renumbered.
QString deleteVariable(const QString& text, qint64 number);
// The labels after deleteVariable(text, number), `text` being the body before the deletion: each
// label stays on its variable through the renumbering; labels of numbers not in the text go.
VariableLabels renumberLabelsAfterDelete(const QString& text, qint64 number, const VariableLabels& labels);
// The text with every variable replaced by its sample: the labelled kind's sample, else the
// positional one (1 to 3), else "Variable {{n}}".
QString resolveMockVariables(const QString& text, const VariableLabels& labels);

} // namespace tallyra
