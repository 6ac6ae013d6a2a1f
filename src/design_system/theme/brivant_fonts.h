#pragma once

#include <QString>

namespace tallyra {

// The design's typeface. The build embeds IBM Plex Sans when the set-up step could fetch it;
// otherwise the platform's general font stands in, silently.
inline constexpr const char* kBrivantFontFamily = "IBM Plex Sans";

// Registers the embedded font files with the application's font database (once; later calls
// only answer). True when IBM Plex Sans is available afterwards. Needs a QGuiApplication; any
// thread may call it, as Qt's font database takes every thread.
bool registerBrivantFonts();

// The family the text styles use: IBM Plex Sans when available, else the platform's general font.
// Plex Sans draws its default figures at one width (tabular), so the digits of amounts line up
// without the OpenType "tnum" switch, which Qt 6.4 cannot set per font.
QString brivantFontFamily();

} // namespace tallyra
