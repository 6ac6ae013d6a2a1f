#pragma once

#include <QColor>

#include <cmath>

namespace tallyra {

// `overlay`'s colour at `opacity` laid over an opaque `base`, as one opaque colour: what the two
// painted one over the other show (hover and press states, a translucent line over a surface).
inline QColor blendOver(const QColor& base, const QColor& overlay, double opacity)
{
    const auto mix = [opacity](int b, int o) { return static_cast<int>(std::lround(b + (o - b) * opacity)); };
    return QColor(mix(base.red(), overlay.red()), mix(base.green(), overlay.green()),
                  mix(base.blue(), overlay.blue()), base.alpha());
}

} // namespace tallyra
