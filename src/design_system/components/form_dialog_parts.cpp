/*
 * Assembles the common parts of a form dialog: a heading over a scrolling form, a row with a
 * cancelling and a confirming button, and field captions. The caller first makes the frame, puts
 * its fields in `content`, and then usually passes `outer` as the column for the actions, which
 * places the row under the scrolling area. Adding the actions also installs an event filter on the
 * dialog that keeps Enter for the default button.
 */
#include "design_system/components/form_dialog_parts.h"

#include "design_system/feedback/refusal_in_view.h"
#include "design_system/theme/styling.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tallyra {

namespace {

// Turns the dialog's push buttons other than its default into plain ones whenever it shows:
// buttons made after the call (a footer rebuilt, a row added) are covered at the next show.
class EnterKeyGuard final : public QObject {
public:
    // As a child of the dialog the guard lives exactly as long as it, and
    // keepEnterForDefaultButton() can find it again among the children.
    explicit EnterKeyGuard(QDialog* dialog)
        : QObject(dialog)
        , m_dialog(dialog)
    {
        dialog->installEventFilter(this);
        settle();
    }

    void settle() const
    {
        // The search is recursive, so buttons nested inside the scrolling form are reached too.
        for (QPushButton* button : m_dialog->findChildren<QPushButton*>()) {
            if (!button->isDefault())
                button->setAutoDefault(false);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Before Qt picks a default among the auto-default buttons and before the focus lands.
        if (watched == m_dialog && event->type() == QEvent::Show)
            settle();
        // The event is only observed; returning true would keep the dialog from handling its own
        // show event.
        return false;
    }

private:
    QDialog* m_dialog;
};

} // namespace

void keepEnterForDefaultButton(QDialog* dialog)
{
    // One guard per dialog is enough: a repeated call settles the present buttons and adds no
    // second filter. The class has no Q_OBJECT, so dynamic_cast tells it apart where qobject_cast
    // could not.
    for (QObject* child : dialog->children()) {
        if (auto* guard = dynamic_cast<EnterKeyGuard*>(child)) {
            guard->settle();
            return;
        }
    }
    new EnterKeyGuard(dialog);
}

FormDialogFrame addFormDialogFrame(QDialog* dialog, const QString& title, int formWidth)
{
    dialog->setWindowTitle(title);
    FormDialogFrame frame;
    frame.outer = new QVBoxLayout(dialog);
    frame.outer->setContentsMargins(24, 20, 24, 16);
    frame.outer->setSpacing(12);
    auto* heading = new QLabel(title, dialog);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    setTextRole(heading, TextRole::titleLarge);
    frame.outer->addWidget(heading);

    auto* scroll = new QScrollArea(dialog);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The vertical bar's width is added so that the fields keep `formWidth` when the bar appears:
    // 400 with a bar of 14 gives a minimum of 414. This matters because the horizontal bar is off
    // and could not reveal a cut edge.
    scroll->setMinimumWidth(formWidth + scroll->verticalScrollBar()->sizeHint().width());
    frame.content = new QWidget(scroll);
    scroll->setWidget(frame.content);
    keepFocusedFieldInView(scroll);
    // The stretch gives spare height to the form, while the heading and a row added later without
    // stretch keep their own.
    frame.outer->addWidget(scroll, 1);
    return frame;
}

FormDialogActions addFormDialogActions(QDialog* dialog, QBoxLayout* column, const QString& confirmText,
                                       const QString& cancelName, const QString& confirmName)
{
    FormDialogActions made;
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    made.cancel = new QPushButton(QStringLiteral("Cancelar"), dialog);
    made.cancel->setObjectName(cancelName);
    setButtonVariant(made.cancel, ButtonVariant::text);
    made.cancel->setAutoDefault(false);
    made.confirm = new QPushButton(confirmText, dialog);
    made.confirm->setObjectName(confirmName);
    setButtonVariant(made.confirm, ButtonVariant::filled);
    // Set before the guard is installed below, whose first pass clears auto-default on the buttons
    // that are not the default.
    made.confirm->setDefault(true);
    row->addWidget(made.cancel);
    row->addWidget(made.confirm);
    column->addLayout(row);
    QObject::connect(made.cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    keepEnterForDefaultButton(dialog);
    return made;
}

QLabel* fieldCaption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    setTextRole(label, TextRole::labelLarge);
    label->setWordWrap(true);
    return label;
}

} // namespace tallyra
