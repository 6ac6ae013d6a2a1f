#pragma once

#include "design_system/theme/color_scheme.h"

#include <QColor>

#include <optional>

namespace tallyra {

// The semantic colours the standard scheme lacks: lines, muted text, the status colours with
// their soft backgrounds and a sunken surface.
struct BrivantTokens {
    QColor hairline;
    QColor border;
    QColor textMuted;
    QColor success;
    QColor successContainer;
    QColor warning;
    QColor warningContainer;
    QColor info;
    QColor infoContainer;
    QColor dangerContainer;
    QColor surfaceSunken;

    bool operator==(const BrivantTokens&) const = default;

    // Tokens derived from a scheme, for a theme that carries no token set of its own.
    static BrivantTokens fromScheme(const ColorScheme& scheme);

    // Each colour interpolated linearly towards `other` by t (0 gives this set, 1 the other);
    // nothing to interpolate towards gives this set unchanged.
    BrivantTokens lerp(const std::optional<BrivantTokens>& other, double t) const;
};

// Channel-wise linear interpolation of two colours, alpha included.
QColor lerpColor(const QColor& a, const QColor& b, double t);

} // namespace tallyra
