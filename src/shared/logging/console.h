#pragma once

#include <QString>

namespace tallyra {

// One line on the standard error stream (the log writer's own failures). Never throws.
void printToStandardError(const QString& line);

// Text on the debug console (Qt's debug output). Never throws.
void printToDebugConsole(const QString& text);

} // namespace tallyra
