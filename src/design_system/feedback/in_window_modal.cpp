/*
 * Turns a dialog into a layer inside its window: a child widget that covers the whole window and
 * keeps input from what lies beneath. Each layer object belongs to its dialog and works through
 * event filters. The dialog's Show and Hide switch it on and off, the window's Resize makes it
 * cover again, and while it is on, a filter on the application swallows input meant for the rest
 * of the window. Shown layers share one list, and only the last in it blocks input and holds the
 * focus.
 */
#include "design_system/feedback/in_window_modal.h"

#include "design_system/components/form_dialog_parts.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QShortcut>

#include <algorithm>

namespace tallyra {

namespace {

// The shown layers, oldest first; only the newest takes the input.
QList<InWindowModal*>& shownLayers()
{
    // One list for all windows, created at first use.
    static QList<InWindowModal*> layers;
    return layers;
}

bool isInputEvent(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        return true;
    default:
        return false;
    }
}

bool takesFocus(const QWidget* widget)
{
    // isVisibleTo() ignores whether the window itself is shown yet. Widgets that take the focus
    // only by a click do not count.
    return widget->isVisibleTo(widget->window()) && widget->isEnabled()
        && (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
}

} // namespace

void InWindowModal::embed(QDialog* dialog, QWidget* window)
{
    // Not leaked: the constructor makes the dialog its QObject parent, which deletes it.
    new InWindowModal(dialog, window);
}

InWindowModal::InWindowModal(QDialog* dialog, QWidget* window)
    : QObject(dialog)
    , m_dialog(dialog)
    , m_window(window)
{
    // Reparenting drops the window flags and hides the dialog, so it has to be shown afterwards;
    // that Show event is what activates the layer.
    dialog->setParent(window, Qt::Widget);
    dialog->setAttribute(Qt::WA_TranslucentBackground, false);
    dialog->setAutoFillBackground(false);
    // Escape and the dialog's own keys need the focus somewhere inside it.
    if (dialog->focusPolicy() == Qt::NoFocus)
        dialog->setFocusPolicy(Qt::StrongFocus);
    dialog->installEventFilter(this);
    window->installEventFilter(this);
    cover();
    // Enter presses the layer's default button or nothing; the guard's filter, installed last,
    // settles the buttons before this one hands the focus in.
    keepEnterForDefaultButton(dialog);
}

// Qt drops a destroyed object from the application's event filters by itself, so only the list
// needs care.
InWindowModal::~InWindowModal()
{
    // A layer destroyed while shown (its window closing) stops taking the input.
    shownLayers().removeAll(this);
}

void InWindowModal::cover()
{
    if (!m_window)
        return;
    // The dialog is now a child of the window, so the window's own rectangle is already in the
    // right coordinates.
    m_dialog->setGeometry(m_window->rect());
    m_dialog->raise();
}

bool InWindowModal::isTopmost() const
{
    return !shownLayers().isEmpty() && shownLayers().constLast() == this;
}

bool InWindowModal::insideDialog(const QWidget* widget) const
{
    return widget && (widget == m_dialog || m_dialog->isAncestorOf(widget));
}

void InWindowModal::activate()
{
    if (m_active)
        return;
    m_active = true;
    shownLayers().append(this);
    QWidget* focused = QApplication::focusWidget();
    // Remembered only if it lies in this window and outside the dialog, as that is the focus the
    // layer takes away.
    if (focused && !insideDialog(focused) && m_window && focused->window() == m_window)
        m_previousFocus = focused;
    qApp->installEventFilter(this);
    cover();
    focusDialog();
}

void InWindowModal::deactivate()
{
    // While active, the layer filters both the application and the dialog, so one Hide arrives
    // twice; the second call ends here.
    if (!m_active)
        return;
    m_active = false;
    shownLayers().removeAll(this);
    qApp->removeEventFilter(this);
    // The page under the layer gets its keyboard back where it was.
    if (m_previousFocus && m_previousFocus->isVisible() && shownLayers().isEmpty())
        m_previousFocus->setFocus(Qt::OtherFocusReason);
    m_previousFocus = nullptr;
}

void InWindowModal::focusDialog()
{
    if (insideDialog(QApplication::focusWidget()))
        return;
    const QList<QWidget*> children = m_dialog->findChildren<QWidget*>();
    // The search goes through nested children too. If none qualifies, the dialog takes the focus
    // itself, which the constructor made possible.
    const auto first = std::find_if(children.begin(), children.end(), [](QWidget* w) { return takesFocus(w); });
    if (first != children.end())
        (*first)->setFocus(Qt::OtherFocusReason);
    else
        m_dialog->setFocus(Qt::OtherFocusReason);
}

bool InWindowModal::blocks(QObject* target) const
{
    const QWidget* widget = nullptr;
    if (target->isWidgetType()) {
        widget = static_cast<QWidget*>(target);
    } else if (auto* shortcut = qobject_cast<QShortcut*>(target)) {
        widget = qobject_cast<QWidget*>(shortcut->parent());
    } else if (auto* action = qobject_cast<QAction*>(target)) {
        // An action can sit in several widgets. One of them outside the dialog in this window is
        // enough to block it, even if another is inside.
        for (QObject* owner : action->associatedObjects()) {
            if (auto* ownerWidget = qobject_cast<QWidget*>(owner); ownerWidget && !insideDialog(ownerWidget)
                && ownerWidget->window() == m_window)
                return true;
        }
        return false;
    }
    // Other windows (a drop-down's list, a nested dialog) keep their input.
    return widget && m_window && widget->window() == m_window && !insideDialog(widget);
}

bool InWindowModal::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // Comes before the check for the topmost layer, as a layer that is not shown yet must still
    // see its Show event.
    if (watched == m_dialog) {
        if (type == QEvent::Show)
            activate();
        else if (type == QEvent::Hide)
            deactivate();
        return false;
    }
    if (watched == m_window && !m_window.isNull() && (type == QEvent::Resize || type == QEvent::LayoutRequest)) {
        if (type == QEvent::Resize)
            cover();
        return false;
    }
    if (!m_active || !isTopmost())
        return false;
    if (isInputEvent(type))
        return blocks(watched);
    if (type == QEvent::FocusIn && watched->isWidgetType() && blocks(watched)) {
        // Tab walked out of the layer: back in.
        focusDialog();
        return false;
    }
    return false;
}

} // namespace tallyra
