#pragma once

class QLabel;

namespace tallyra {

// Gives a label the error colour and the dynamic property role = "error", by which the theme
// can restyle every error text of the inputs at once (the standard palette has no error role).
void markAsErrorText(QLabel* label);

} // namespace tallyra
