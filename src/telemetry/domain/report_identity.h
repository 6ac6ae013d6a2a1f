#pragma once

#include <QString>

namespace tallyra {

// What every error report says about the application that made it.
QString reportProductSlug();   // "tallyra"
QString reportAppVersion();    // the program's own version (core/version.h)

} // namespace tallyra
