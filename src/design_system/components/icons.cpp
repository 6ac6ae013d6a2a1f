/*
 * Maps the BrivantIcon enumeration to symbol names and passes them on to the functions that draw
 * by name. renderIcon() and makeIcon() both go through iconGlyph(), so a symbol is changed in that
 * one place for pixmaps and icons alike. tintedPixmap() stands apart: it takes a finished QIcon
 * and uses it only as a mask for a colour.
 */
#include "design_system/components/icons.h"

#include "design_system/components/design_icon.h"

#include <QPainter>

namespace tallyra {

// The names are plain strings that the compiler cannot check, and several differ from their
// enumerator: priceTag gives "sell", errorOutline gives "error" and calendar gives
// "calendar_today". Take a name from the symbol files, not from the enumerator.
QString iconGlyph(BrivantIcon icon)
{
    switch (icon) {
    case BrivantIcon::inbox:
        return QStringLiteral("inbox");
    case BrivantIcon::searchOff:
        return QStringLiteral("search_off");
    case BrivantIcon::errorOutline:
        return QStringLiteral("error");
    // The one case here that picks a filled form, through the "-fill" ending.
    case BrivantIcon::checkCircle:
        return QStringLiteral("check_circle-fill");
    case BrivantIcon::lightMode:
        return QStringLiteral("light_mode");
    case BrivantIcon::darkMode:
        return QStringLiteral("dark_mode");
    case BrivantIcon::brightnessAuto:
        return QStringLiteral("brightness_auto");
    case BrivantIcon::close:
        return QStringLiteral("close");
    case BrivantIcon::arrowBack:
        return QStringLiteral("arrow_back");
    case BrivantIcon::search:
        return QStringLiteral("search");
    case BrivantIcon::filterOff:
        return QStringLiteral("filter_alt_off");
    case BrivantIcon::cloudOff:
        return QStringLiteral("cloud_off");
    case BrivantIcon::group:
        return QStringLiteral("group");
    case BrivantIcon::subdirectoryArrowRight:
        return QStringLiteral("subdirectory_arrow_right");
    case BrivantIcon::linkOff:
        return QStringLiteral("link_off");
    case BrivantIcon::person:
        return QStringLiteral("person");
    case BrivantIcon::compareArrows:
        return QStringLiteral("compare_arrows");
    case BrivantIcon::add:
        return QStringLiteral("add");
    case BrivantIcon::edit:
        return QStringLiteral("edit");
    case BrivantIcon::deleteOutline:
        return QStringLiteral("delete");
    case BrivantIcon::visibilityOff:
        return QStringLiteral("visibility_off");
    case BrivantIcon::priceTag:
        return QStringLiteral("sell");
    case BrivantIcon::history:
        return QStringLiteral("history");
    case BrivantIcon::repeat:
        return QStringLiteral("repeat");
    case BrivantIcon::bolt:
        return QStringLiteral("bolt");
    case BrivantIcon::work:
        return QStringLiteral("work");
    case BrivantIcon::link:
        return QStringLiteral("link");
    case BrivantIcon::lock:
        return QStringLiteral("lock");
    case BrivantIcon::cable:
        return QStringLiteral("cable");
    case BrivantIcon::calendar:
        return QStringLiteral("calendar_today");
    }
    // Only a value outside the listed cases gets here. With no default case, the compiler can warn
    // about an enumerator that was added without a name.
    return {};
}

QPixmap renderIcon(BrivantIcon icon, int size, const QColor& color, qreal devicePixelRatio)
{
    // Size and ratio are passed on separately and unscaled: priceTag at 24 and ratio 2 asks for
    // "sell" with 24 and 2, not 48.
    return designPixmap(iconGlyph(icon), size, color, devicePixelRatio);
}

QIcon makeIcon(BrivantIcon icon, const QColor& color)
{
    return designIcon(iconGlyph(icon), color);
}

QPixmap tintedPixmap(const QIcon& icon, int size, const QColor& color, qreal devicePixelRatio)
{
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    // The pixmap has size times ratio device pixels, and this mark lets the painting below use
    // logical ones: 24 at ratio 2 is 48 pixels wide but is painted as 24.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    icon.paint(&painter, QRect(0, 0, size, size));
    // Keeps the alpha the icon has left and replaces its colours, so transparent parts stay
    // transparent under the fill.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRect(0, 0, size, size), color);
    return pixmap;
}

} // namespace tallyra
