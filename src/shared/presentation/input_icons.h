#pragma once

#include <QColor>
#include <QIcon>

namespace tallyra {

// A small calendar glyph drawn in the given colour, so it follows the theme's text colour and
// needs no icon theme on the machine.
QIcon calendarIcon(const QColor& color, int size = 18);

} // namespace tallyra
