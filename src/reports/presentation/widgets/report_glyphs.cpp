/*
 * Turns a ReportGlyph into a symbol name and hands that name, with the caller's colour, to the
 * design system for drawing. The icon and the pixmap share one name table, so a glyph shows the
 * same symbol in either form.
 */
#include "reports/presentation/widgets/report_glyphs.h"

#include "design_system/components/design_icon.h"

namespace tallyra {

namespace {

// The Material Symbol each glyph of the report screens is.
QString glyphName(ReportGlyph reportGlyph)
{
    // Has no default case, so a compiler that checks enum switches can point out an enumerator
    // added without its symbol name.
    switch (reportGlyph) {
    case ReportGlyph::personSearch:
        return QStringLiteral("person_search");
    case ReportGlyph::calendarMonth:
        return QStringLiteral("calendar_month");
    case ReportGlyph::payments:
        return QStringLiteral("payments");
    case ReportGlyph::grid:
        return QStringLiteral("grid_view");
    case ReportGlyph::accountTree:
        return QStringLiteral("account_tree");
    case ReportGlyph::receipt:
        return QStringLiteral("receipt_long");
    case ReportGlyph::balance:
        return QStringLiteral("balance");
    case ReportGlyph::trendingDown:
        return QStringLiteral("trending_down");
    case ReportGlyph::trendingUp:
        return QStringLiteral("trending_up");
    case ReportGlyph::warning:
        return QStringLiteral("warning");
    case ReportGlyph::history:
        return QStringLiteral("history");
    case ReportGlyph::pdf:
        return QStringLiteral("picture_as_pdf");
    case ReportGlyph::table:
        return QStringLiteral("table_chart");
    case ReportGlyph::file:
        return QStringLiteral("draft");
    case ReportGlyph::send:
        return QStringLiteral("send");
    case ReportGlyph::checklist:
        return QStringLiteral("checklist");
    case ReportGlyph::inbox:
        return QStringLiteral("inbox");
    case ReportGlyph::personOff:
        return QStringLiteral("person_off");
    case ReportGlyph::forward:
        return QStringLiteral("arrow_forward");
    }
    // Reached just for a value outside the enumerators, such as a bad cast; the name is then a
    // null string.
    return {};
}

} // namespace

QIcon reportIcon(ReportGlyph glyph, const QColor& color)
{
    return designIcon(glyphName(glyph), color);
}

QPixmap reportPixmap(ReportGlyph glyph, int size, const QColor& color)
{
    // The size is passed on unchanged, so its unit and limits are those of designPixmap.
    return designPixmap(glyphName(glyph), size, color);
}

} // namespace tallyra
