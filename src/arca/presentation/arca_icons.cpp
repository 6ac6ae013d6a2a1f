/*
 * Gives the agency screens their icons and two warning colours. Both icon functions translate an
 * ArcaIcon into a Material Symbol name through glyphName and let the design system draw it, so a
 * new glyph needs an enumerator and a name there.
 */
#include "arca/presentation/arca_icons.h"

#include "design_system/components/design_icon.h"

namespace tallyra {

namespace {

// The Material Symbol each glyph of the agency screens is.
QString glyphName(ArcaIcon arcaIcon)
{
    // The names are spelled out because some differ from the enumerators: flask is "science" and
    // copy is "content_copy". Having no default lets a compiler with switch warnings point at an
    // enumerator left without a name.
    switch (arcaIcon) {
    case ArcaIcon::shield:
        return QStringLiteral("shield");
    case ArcaIcon::flask:
        return QStringLiteral("science");
    case ArcaIcon::cloudDone:
        return QStringLiteral("cloud_done");
    case ArcaIcon::verified:
        return QStringLiteral("verified");
    case ArcaIcon::addCircle:
        return QStringLiteral("add_circle");
    case ArcaIcon::fileUpload:
        return QStringLiteral("upload_file");
    case ArcaIcon::download:
        return QStringLiteral("download");
    case ArcaIcon::folder:
        return QStringLiteral("folder");
    case ArcaIcon::pending:
        return QStringLiteral("pending");
    case ArcaIcon::warning:
        return QStringLiteral("warning");
    case ArcaIcon::copy:
        return QStringLiteral("content_copy");
    case ArcaIcon::chevronRight:
        return QStringLiteral("chevron_right");
    case ArcaIcon::refresh:
        return QStringLiteral("refresh");
    case ArcaIcon::checkCircle:
        return QStringLiteral("check_circle");
    case ArcaIcon::error:
        return QStringLiteral("error");
    case ArcaIcon::close:
        return QStringLiteral("close");
    case ArcaIcon::visibility:
        return QStringLiteral("visibility");
    case ArcaIcon::visibilityOff:
        return QStringLiteral("visibility_off");
    case ArcaIcon::group:
        return QStringLiteral("group");
    }
    // Reached for a value outside the enumeration; the caller then passes on an empty name.
    return {};
}

} // namespace

// Draws at one fixed size, so the caller supplies the pixel ratio of the screen it paints on;
// arcaIcon takes neither.
QPixmap arcaPixmap(ArcaIcon icon, int size, const QColor& color, qreal devicePixelRatio)
{
    return designPixmap(glyphName(icon), size, color, devicePixelRatio);
}

QIcon arcaIcon(ArcaIcon icon, const QColor& color)
{
    return designIcon(glyphName(icon), color);
}

QColor arcaAmber()
{
    return QColor(0xFF, 0xB3, 0x00);
}

QColor arcaOrange()
{
    return QColor(0xEF, 0x6C, 0x00);
}

} // namespace tallyra
