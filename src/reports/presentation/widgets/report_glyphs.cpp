#include "reports/presentation/widgets/report_glyphs.h"

#include "design_system/components/icons.h"

#include <QPainter>
#include <QPainterPath>

namespace tallyra {

namespace {

void strokePen(QPainter& p, const QColor& color)
{
    QPen pen(color, 1.8);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
}

void paintDocument(QPainter& p)
{
    QPainterPath page;
    page.moveTo(6, 3);
    page.lineTo(14, 3);
    page.lineTo(19, 8);
    page.lineTo(19, 21);
    page.lineTo(6, 21);
    page.closeSubpath();
    p.drawPath(page);
    p.drawLine(QPointF(14, 3), QPointF(14, 8));
    p.drawLine(QPointF(14, 8), QPointF(19, 8));
}

void paintGlyph(QPainter& p, ReportGlyph glyph, const QColor& color)
{
    strokePen(p, color);
    switch (glyph) {
    case ReportGlyph::personSearch:
        p.drawEllipse(QPointF(9, 8), 3.5, 3.5);
        p.drawArc(QRectF(2.5, 13.5, 13, 10), 0, 180 * 16);
        p.drawEllipse(QPointF(17, 15), 2.8, 2.8);
        p.drawLine(QPointF(19, 17), QPointF(21.5, 19.5));
        break;
    case ReportGlyph::calendarMonth:
        paintIconGlyph(p, BrivantIcon::calendar, color);
        strokePen(p, color);
        p.drawPoint(QPointF(8, 14));
        p.drawPoint(QPointF(12, 14));
        p.drawPoint(QPointF(16, 14));
        p.drawPoint(QPointF(8, 17.5));
        p.drawPoint(QPointF(12, 17.5));
        break;
    case ReportGlyph::payments:
        p.drawRoundedRect(QRectF(2.5, 6, 17, 11), 1.5, 1.5);
        p.drawEllipse(QPointF(11, 11.5), 2.5, 2.5);
        p.drawPolyline(QList<QPointF>{{5, 20}, {21.5, 20}, {21.5, 9}});
        break;
    case ReportGlyph::grid:
        for (double x : {4.0, 13.5})
            for (double y : {4.0, 13.5})
                p.drawRoundedRect(QRectF(x, y, 6.5, 6.5), 1, 1);
        break;
    case ReportGlyph::accountTree:
        p.drawRect(QRectF(3, 4, 6, 5));
        p.drawRect(QRectF(15, 4, 6, 5));
        p.drawRect(QRectF(15, 15, 6, 5));
        p.drawLine(QPointF(9, 6.5), QPointF(15, 6.5));
        p.drawPolyline(QList<QPointF>{{12, 6.5}, {12, 17.5}, {15, 17.5}});
        break;
    case ReportGlyph::receipt:
        p.drawPolyline(QList<QPointF>{{5, 21}, {5, 3}, {19, 3}, {19, 21}, {16.5, 19.5}, {14, 21}, {11.5, 19.5},
                                      {9, 21}, {6.5, 19.5}, {5, 21}});
        p.drawLine(QPointF(8.5, 8), QPointF(15.5, 8));
        p.drawLine(QPointF(8.5, 12), QPointF(15.5, 12));
        p.drawLine(QPointF(8.5, 16), QPointF(12.5, 16));
        break;
    case ReportGlyph::balance:
        p.drawPolyline(QList<QPointF>{{3, 9}, {12, 3.5}, {21, 9}, {3, 9}});
        for (double x : {6.0, 10.0, 14.0, 18.0})
            p.drawLine(QPointF(x, 11), QPointF(x, 17));
        p.drawLine(QPointF(3, 20), QPointF(21, 20));
        break;
    case ReportGlyph::trendingDown:
        p.drawPolyline(QList<QPointF>{{3, 7}, {9.5, 13.5}, {13.5, 9.5}, {21, 17}});
        p.drawPolyline(QList<QPointF>{{15, 17}, {21, 17}, {21, 11}});
        break;
    case ReportGlyph::trendingUp:
        p.drawPolyline(QList<QPointF>{{3, 17}, {9.5, 10.5}, {13.5, 14.5}, {21, 7}});
        p.drawPolyline(QList<QPointF>{{15, 7}, {21, 7}, {21, 13}});
        break;
    case ReportGlyph::warning:
        p.drawPolygon(QList<QPointF>{{12, 3}, {22, 20.5}, {2, 20.5}});
        p.drawLine(QPointF(12, 9.5), QPointF(12, 14));
        p.drawPoint(QPointF(12, 17.3));
        break;
    case ReportGlyph::history:
        paintIconGlyph(p, BrivantIcon::history, color);
        break;
    case ReportGlyph::pdf:
        paintDocument(p);
        p.drawLine(QPointF(9, 13), QPointF(16, 13));
        p.drawLine(QPointF(9, 16.5), QPointF(14, 16.5));
        break;
    case ReportGlyph::table:
        p.drawRoundedRect(QRectF(3, 4, 18, 16), 1.5, 1.5);
        p.drawLine(QPointF(3, 9.5), QPointF(21, 9.5));
        p.drawLine(QPointF(3, 14.8), QPointF(21, 14.8));
        p.drawLine(QPointF(9.5, 9.5), QPointF(9.5, 20));
        break;
    case ReportGlyph::file:
        paintDocument(p);
        break;
    case ReportGlyph::send:
        p.drawPolygon(QList<QPointF>{{3, 4}, {21, 12}, {3, 20}, {5.5, 12}});
        p.drawLine(QPointF(5.5, 12), QPointF(12, 12));
        break;
    case ReportGlyph::checklist:
        p.drawPolyline(QList<QPointF>{{3, 7}, {5, 9}, {8.5, 5}});
        p.drawPolyline(QList<QPointF>{{3, 16}, {5, 18}, {8.5, 14}});
        p.drawLine(QPointF(11.5, 7), QPointF(21, 7));
        p.drawLine(QPointF(11.5, 16), QPointF(21, 16));
        break;
    case ReportGlyph::inbox:
        paintIconGlyph(p, BrivantIcon::inbox, color);
        break;
    case ReportGlyph::personOff:
        p.drawEllipse(QPointF(12, 8), 3.5, 3.5);
        p.drawArc(QRectF(5, 14, 14, 10), 0, 180 * 16);
        p.drawLine(QPointF(3.5, 3.5), QPointF(20.5, 20.5));
        break;
    case ReportGlyph::forward:
        p.drawLine(QPointF(4, 12), QPointF(19, 12));
        p.drawPolyline(QList<QPointF>{{13, 6}, {19, 12}, {13, 18}});
        break;
    }
}

} // namespace

QIcon reportIcon(ReportGlyph glyph, const QColor& color)
{
    return makeGlyphIcon([glyph](QPainter& p, const QColor& c) { paintGlyph(p, glyph, c); }, color);
}

QPixmap reportPixmap(ReportGlyph glyph, int size, const QColor& color)
{
    return renderGlyph([glyph](QPainter& p, const QColor& c) { paintGlyph(p, glyph, c); }, size, color);
}

} // namespace tallyra
