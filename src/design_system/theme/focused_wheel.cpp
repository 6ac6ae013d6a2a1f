#include "design_system/theme/focused_wheel.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QScrollBar>

namespace tallyra {

namespace {

bool isValueField(const QWidget* widget)
{
    if (qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget))
        return true;
    // A scroll bar is what the wheel is for.
    return qobject_cast<const QAbstractSlider*>(widget) && !qobject_cast<const QScrollBar*>(widget);
}

// The focus may sit on the field's own line edit (an editable drop-down, a spin box's text).
bool focusedWithin(const QWidget* widget)
{
    const QWidget* focused = QApplication::focusWidget();
    return widget->hasFocus() || (focused && widget->isAncestorOf(focused));
}

} // namespace

void FocusedWheelGuard::guard(QWidget* widget)
{
    if (!widget || !isValueField(widget))
        return;
    if ((widget->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus)
        widget->setFocusPolicy(Qt::StrongFocus);
    widget->installEventFilter(this);
}

void FocusedWheelGuard::release(QWidget* widget)
{
    if (widget)
        widget->removeEventFilter(this);
}

bool FocusedWheelGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Wheel || !watched->isWidgetType() || focusedWithin(static_cast<QWidget*>(watched)))
        return false;
    // Filtered but not accepted: QApplication hands the wheel on to the parent.
    event->ignore();
    return true;
}

} // namespace tallyra
