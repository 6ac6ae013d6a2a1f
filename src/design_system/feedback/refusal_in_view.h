#pragma once

class QScrollArea;
class QWidget;

namespace tallyra {

// A refusal is seen where it happened: every scroll area around `field` and `message` scrolls so
// that both are in sight (the field first when they do not fit together), and `field` takes the
// focus. `message` is the refusal's text, already set and shown by the caller, wherever the form
// shows it (under the field, under the form); either may be null. Called at the end of a form's
// check, after every message of that check is in place.
void bringRefusalIntoView(QWidget* field, QWidget* message = nullptr);

// A form that scrolls in `area`: its fields are the Tab stops (the area itself is none), and a
// field that takes the focus from the keyboard or the program is scrolled whole into sight, as a
// refused one is. A click focuses what the user already sees and moves nothing.
void keepFocusedFieldInView(QScrollArea* area);

} // namespace tallyra
