/*
 * Builds the message labels and closing button row that entry dialogs share, and reads amounts
 * typed in them. Labels start hidden and are parented to the widget or dialog passed in, so Qt
 * deletes them with it. The caller keeps the returned pointers and passes them back to change
 * text, visibility or enabled state.
 */
#include "client/presentation/dialog_parts.h"

#include "design_system/theme/styling.h"
#include "shared/domain/typed_pesos.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tallyra {

QLabel* fieldErrorLabel(const QString& objectName, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    setTextRole(label, TextRole::bodySmall);
    setTextTone(label, TextTone::error);
    label->setWordWrap(true);
    label->hide();
    return label;
}

void showFieldMessage(QLabel* label, QWidget* field, const std::optional<QString>& message)
{
    label->setText(message.value_or(QString()));
    label->setVisible(message.has_value());
    setFieldError(field, message.has_value());
}

QLabel* addDialogError(QDialog* dialog, QVBoxLayout* column, const QString& objectName)
{
    auto* error = new QLabel(dialog);
    error->setObjectName(objectName);
    error->setWordWrap(true);
    setTextTone(error, TextTone::error);
    error->hide();
    column->addWidget(error);
    return error;
}

DialogButtons addDialogButtons(QDialog* dialog, QVBoxLayout* column, const QString& confirmText,
                               const QString& confirmObjectName, const QString& cancelObjectName)
{
    DialogButtons made;
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    made.cancel = new QPushButton(QStringLiteral("Cancelar"), dialog);
    made.cancel->setObjectName(cancelObjectName);
    setButtonVariant(made.cancel, ButtonVariant::text);
    made.confirm = new QPushButton(confirmText, dialog);
    made.confirm->setObjectName(confirmObjectName);
    setButtonVariant(made.confirm, ButtonVariant::filled);
    made.confirm->setDefault(true);
    row->addWidget(made.cancel);
    row->addWidget(made.confirm);
    column->addLayout(row);
    // Confirm is left unconnected here: the caller must connect it, since a click on it closes
    // nothing by itself.
    QObject::connect(made.cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    keepEnterForDefaultButton(dialog);
    return made;
}

// The ellipsis overwrites the confirm text, so the call that ends the busy state must pass the
// original text again to restore it.
void setDialogButtonsBusy(const DialogButtons& buttons, bool busy, const QString& confirmText)
{
    buttons.cancel->setEnabled(!busy);
    buttons.confirm->setEnabled(!busy);
    buttons.confirm->setText(busy ? QStringLiteral("…") : confirmText);
}

std::optional<qint64> positiveTypedAmount(QLineEdit* field, const QString& notPositive, QString* error)
{
    const QString typedText = field->text().trimmed();
    const TypedPesos typed = parseTypedPesos(typedText);
    if (typed.ok() && *typed.cents > 0)
        return *typed.cents;
    // Reached for a zero such as "0" too: it parses, so the message is notPositive and not the
    // parser's. On success neither the field's mark nor error is touched, so a mark from an
    // earlier attempt stays until the caller clears it.
    setFieldError(field, true);
    *error = !typedText.isEmpty() && !typed.ok() ? typed.error : notPositive;
    return std::nullopt;
}

} // namespace tallyra
