#pragma once

class QWidget;

namespace tallyra {

// Takes a replaced part of a screen out at once (hidden, no parent: no lookup finds it any more)
// and deletes it once its own events are done, as a reload often starts inside one of its
// handlers. Nothing for none.
void retireWidget(QWidget* part);

} // namespace tallyra
