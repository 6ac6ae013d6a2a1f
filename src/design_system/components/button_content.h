#pragma once

class QPushButton;

namespace tallyra {

// Makes a push button that holds a layout of its own widgets (an icon, two lines of text) as
// tall as they need. The style sheet gives every button a minimum height of one line, which
// would otherwise win over the layout and cut the lower line.
void fitButtonToContent(QPushButton* button);

} // namespace tallyra
