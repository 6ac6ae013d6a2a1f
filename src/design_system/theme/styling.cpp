/*
 * Connects widgets to the theme's style sheet by setting dynamic properties and having the style
 * match its selectors again. The setters go through setStyleProperty(), which stores the value and
 * then calls repolish(). The property names and values are a contract with the strings in
 * Theme::styleSheet(): a mismatch raises no error, the rule just does not match.
 */
#include "design_system/theme/styling.h"

#include <QAbstractButton>
#include <QFrame>
#include <QStyle>
#include <QWidget>

namespace tallyra {

namespace {
void setStyleProperty(QWidget* widget, const char* name, const QVariant& value)
{
    widget->setProperty(name, value);
    repolish(widget);
}
} // namespace

void repolish(QWidget* widget)
{
    // A widget not yet polished picks up the property when it is first polished, so there is
    // nothing to redo.
    if (!widget->testAttribute(Qt::WA_WState_Polished))
        return;
    // Qt does not re-evaluate property selectors when a property changes; unpolishing and
    // polishing again forces it.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

void setTextRole(QWidget* widget, TextRole role)
{
    setStyleProperty(widget, "brivantTextRole", textRoleName(role));
}

void setTextTone(QWidget* widget, TextTone tone)
{
    // Indexed by the enum's value, so the order must follow TextTone.
    static const char* const names[] = {"variant", "muted", "primary", "error", "success", "warning", "info"};
    setStyleProperty(widget, "brivantTone", QString::fromLatin1(names[static_cast<int>(tone)]));
}

void setButtonVariant(QAbstractButton* button, ButtonVariant variant)
{
    static const char* const names[] = {"outlined", "filled", "tonal", "text", "danger"};
    setStyleProperty(button, "brivantVariant", QString::fromLatin1(names[static_cast<int>(variant)]));
}

void setCard(QFrame* frame)
{
    setStyleProperty(frame, "brivantCard", true);
}

void setChip(QWidget* widget)
{
    setStyleProperty(widget, "brivantChip", true);
}

void setFieldError(QWidget* field, bool error)
{
    setStyleProperty(field, "brivantError", error);
}

QFrame* makeDivider(Qt::Orientation orientation, QWidget* parent)
{
    auto* divider = new QFrame(parent);
    // Set directly, without repolish(), because a newly made frame has not been polished yet.
    divider->setProperty("brivantDivider", true);
    if (orientation == Qt::Horizontal) {
        divider->setFixedHeight(1);
        divider->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        divider->setFixedWidth(1);
        divider->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
    return divider;
}

} // namespace tallyra
