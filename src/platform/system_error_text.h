#pragma once

#include <QString>

namespace tallyra {

// A failed system call's cause as a Spanish phrase for the user ("una parte de la ruta es un
// archivo, no una carpeta"); an unusual cause keeps the system's own text after a general phrase.
QString systemErrorText(int code);

} // namespace tallyra
