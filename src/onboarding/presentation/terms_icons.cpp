/*
 * Turns a glyph of the account screens into an icon name and lets the design system draw it in the
 * given size, colour and pixel ratio.
 */
#include "onboarding/presentation/terms_icons.h"

#include "design_system/components/design_icon.h"

namespace tallyra {

namespace {

// The Material Symbol each glyph of the account screens is.
QString glyphName(TermsGlyph glyph)
{
    // Without a default case, compilers that check switches can report an enumerator that has no
    // name here; a value outside the enum ends in the empty string below.
    switch (glyph) {
    case TermsGlyph::document:
        return QStringLiteral("description");
    case TermsGlyph::warning:
        return QStringLiteral("warning");
    case TermsGlyph::update:
        return QStringLiteral("update");
    case TermsGlyph::backup:
        return QStringLiteral("backup");
    case TermsGlyph::systemUpdate:
        return QStringLiteral("install_desktop");
    }
    return {};
}

} // namespace

QPixmap renderTermsGlyph(TermsGlyph glyph, int size, const QColor& color, qreal devicePixelRatio)
{
    return designPixmap(glyphName(glyph), size, color, devicePixelRatio);
}

} // namespace tallyra
