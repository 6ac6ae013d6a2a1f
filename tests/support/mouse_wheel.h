#pragma once

#include <QApplication>
#include <QPointer>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

#include <cstdlib>

namespace tallyra::test {

// Turns the mouse wheel `notches` steps (positive: towards the user, the page moves down) with the
// pointer held where the centre of `target` is now, as the window system delivers it: to the
// window, which finds the widget under the pointer, and as a spontaneous event, so Qt gives the
// focus a wheel gives and passes an event nobody takes on to the parents. What is under the pointer
// may change between notches as the form scrolls.
inline void turnWheelOver(QWidget* target, int notches)
{
    QPointer<QWidget> top = target->window();
    const QPointF inWindow = target->mapTo(top.data(), target->rect().center());
    const QPointF global = target->mapToGlobal(target->rect().center());
    for (int i = 0; i < std::abs(notches) && top && top->windowHandle(); ++i) {
        QWheelEvent event(inWindow, global, QPoint(), QPoint(0, notches > 0 ? -120 : 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&event);
        // As QTest sends its key and mouse events: through notify, which keeps the event spontaneous.
        qApp->notify(top->windowHandle(), &event);
        QCoreApplication::processEvents();
    }
}

} // namespace tallyra::test
