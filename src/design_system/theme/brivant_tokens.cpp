#include "design_system/theme/brivant_tokens.h"

#include <algorithm>
#include <cmath>

namespace tallyra {

BrivantTokens BrivantTokens::fromScheme(const ColorScheme& scheme)
{
    BrivantTokens tokens;
    tokens.hairline = scheme.outlineVariant;
    tokens.border = scheme.outline;
    tokens.textMuted = orElse(scheme.onSurfaceVariant, scheme.onSurface);
    tokens.success = orElse(scheme.tertiary, scheme.secondary);
    tokens.successContainer = scheme.tertiaryContainer;
    // A scheme has no role for warnings, so they borrow the error colour, and warningContainer
    // comes out equal to dangerContainer.
    tokens.warning = scheme.error;
    tokens.warningContainer = orElse(scheme.errorContainer, scheme.error);
    tokens.info = scheme.primary;
    tokens.infoContainer = orElse(scheme.primaryContainer, scheme.primary);
    tokens.dangerContainer = orElse(scheme.errorContainer, scheme.error);
    tokens.surfaceSunken = orElse(scheme.surfaceContainerHigh, scheme.surface);
    return tokens;
}

QColor lerpColor(const QColor& a, const QColor& b, double t)
{
    // On the 16-bit channels QColor keeps, so t = 0 and t = 1 give the ends exactly.
    const QRgba64 from = a.rgba64();
    const QRgba64 to = b.rgba64();
    // The quint16 operands promote to int, so a falling channel gives a negative difference rather
    // than wrapping: 65535 to 0 at t = 0.25 gives 49151. The clamp handles t outside 0 to 1: 0 to
    // 65535 at t = 1.2 would be 78642 and stops at 65535.
    const auto channel = [t](quint16 x, quint16 y) {
        return static_cast<quint16>(std::clamp(std::lround(x + (y - x) * t), 0L, 65535L));
    };
    return QColor::fromRgba64(channel(from.red(), to.red()), channel(from.green(), to.green()),
                              channel(from.blue(), to.blue()), channel(from.alpha(), to.alpha()));
}

BrivantTokens BrivantTokens::lerp(const std::optional<BrivantTokens>& other, double t) const
{
    if (!other)
        return *this;
    // Starts with invalid colours, so a field added to the struct needs its own line here or it is
    // lost in the blend.
    BrivantTokens result;
    result.hairline = lerpColor(hairline, other->hairline, t);
    result.border = lerpColor(border, other->border, t);
    result.textMuted = lerpColor(textMuted, other->textMuted, t);
    result.success = lerpColor(success, other->success, t);
    result.successContainer = lerpColor(successContainer, other->successContainer, t);
    result.warning = lerpColor(warning, other->warning, t);
    result.warningContainer = lerpColor(warningContainer, other->warningContainer, t);
    result.info = lerpColor(info, other->info, t);
    result.infoContainer = lerpColor(infoContainer, other->infoContainer, t);
    result.dangerContainer = lerpColor(dangerContainer, other->dangerContainer, t);
    result.surfaceSunken = lerpColor(surfaceSunken, other->surfaceSunken, t);
    return result;
}

} // namespace tallyra
