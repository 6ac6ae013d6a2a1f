#pragma once

class QPushButton;

namespace tallyra {

// Makes a push button that holds a layout of its own widgets (an icon, two lines of text) as
// tall as they need, and keeps it so. The style sheet gives every button a minimum height of one
// line and sets it again whenever it polishes the button (when the button is put in its row, when
// the theme or the interface size changes); that height would otherwise win over the layout and
// cut the lower line.
void fitButtonToContent(QPushButton* button);

} // namespace tallyra
