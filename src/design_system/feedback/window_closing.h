#pragma once

class QEvent;
class QWidget;

namespace tallyra {

// Once a window has begun to close (a termination signal, the session's end, its close button,
// the program's end) nothing new is built in it: a screen that follows a state (the vault's
// lock, an update's progress, an answer from a remote service) only drops what it shows. The
// window's owner marks the start; a screen asks before it builds.

// Marks `window` as closing. The window gets a QEvent::DynamicPropertyChange for the mark, so
// an event filter on it learns the moment (isClosingMark).
void markWindowClosing(QWidget* window);

// Whether `widget`'s window, or a window it was opened over, has begun to close.
bool windowClosing(const QWidget* widget);

// Whether `event` is the mark of markWindowClosing arriving.
bool isClosingMark(const QEvent* event);

} // namespace tallyra
