#pragma once

#include <QString>

namespace tallyra {

// Turns user data (a business name) into a file or folder name that Windows
// accepts: reserved characters and device names, dots, at most 50 UTF-16 units.
// Never fails; gives "_" when nothing usable is left.
QString sanitizeForFilename(const QString& text);

} // namespace tallyra
