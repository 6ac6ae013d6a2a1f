#pragma once

#include "whatsapp/domain/template_variable_text.h"

#include <QWidget>

#include <functional>

class QToolButton;

namespace tallyra {

class FlowLayout;

// What the variables manager reports; the editor owns the body and the labels.
struct VariablesManagerCallbacks {
    // A variable chosen from the menu: the token to insert ("{{3}}") and the kind's label.
    std::function<void(const QString& token, const QString& label)> insert;
    // The body after a deletion.
    std::function<void(const QString& body)> replaceBody;
    // A variable is about to be deleted (called before replaceBody).
    std::function<void(qint64 number)> deleted;
};

// The variables of the body as chips, in a wrapping row: one per number ("{{1}} · Nombre del
// cliente" when labelled), each with a close icon that deletes it, then the "Insertar variable"
// chip with the menu of the seven kinds of value.
// Children: "variableChip" (each, with "variableChipText" and "variableChipDelete"),
// "insertVariableChip" (its menu holds one action per kind).
class VariablesManager final : public QWidget {
    Q_OBJECT
public:
    explicit VariablesManager(VariablesManagerCallbacks callbacks, QWidget* parent = nullptr);

    // Draws the chips again for this body and these labels.
    void setContent(const QString& body, const VariableLabels& labels);

private:
    void chooseOption(const QString& label);
    void deleteNumber(qint64 number);
    void refreshIcons();

    VariablesManagerCallbacks m_callbacks;
    FlowLayout* m_flow;
    QToolButton* m_insert;
    QList<QWidget*> m_chips;
    QString m_body;
    VariableLabels m_labels;
};

} // namespace tallyra
