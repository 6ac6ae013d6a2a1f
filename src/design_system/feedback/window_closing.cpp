/*
 * Keeps the closing state as a dynamic property on the window itself, so the functions here share
 * only the property's name.
 */
#include "design_system/feedback/window_closing.h"

#include <QDynamicPropertyChangeEvent>
#include <QWidget>

namespace tallyra {

namespace {
constexpr char kClosing[] = "tallyraWindowClosing";
}

void markWindowClosing(QWidget* window)
{
    if (window && !window->property(kClosing).toBool())
        window->setProperty(kClosing, true);
}

bool windowClosing(const QWidget* widget)
{
    // parentWidget() leads past a window to the one it was opened over, so a dialog over a closing
    // window counts too.
    for (const QWidget* at = widget; at; at = at->parentWidget()) {
        if (at->isWindow() && at->property(kClosing).toBool())
            return true;
    }
    return false;
}

bool isClosingMark(const QEvent* event)
{
    return event->type() == QEvent::DynamicPropertyChange
           && static_cast<const QDynamicPropertyChangeEvent*>(event)->propertyName() == kClosing;
}

} // namespace tallyra
