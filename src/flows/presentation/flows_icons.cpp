#include "flows/presentation/flows_icons.h"

#include "design_system/components/icons.h"

#include <QPainter>
#include <QPainterPath>

namespace tallyra {

namespace {

QPainterPath triangle(double left, double top, double bottom, double tip)
{
    QPainterPath path;
    path.moveTo(left, top);
    path.lineTo(tip, (top + bottom) / 2);
    path.lineTo(left, bottom);
    path.closeSubpath();
    return path;
}

// A four-pointed star centred on (x, y), `r` from the centre to each point.
QPainterPath star(double x, double y, double r)
{
    const double waist = r * 0.28;
    QPainterPath path;
    path.moveTo(x, y - r);
    path.quadTo(x + waist, y - waist, x + r, y);
    path.quadTo(x + waist, y + waist, x, y + r);
    path.quadTo(x - waist, y + waist, x - r, y);
    path.quadTo(x - waist, y - waist, x, y - r);
    return path;
}

void paintFlowGlyph(QPainter& p, FlowGlyph glyph, const QColor& color)
{
    p.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
    case FlowGlyph::playCircle:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(triangle(10, 8, 16, 16));
        break;
    case FlowGlyph::play:
        p.setBrush(color);
        p.drawPath(triangle(8, 5, 19, 18));
        break;
    case FlowGlyph::sparkles:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(star(10, 13, 7.5));
        p.drawPath(star(18.5, 5.5, 3.5));
        p.drawPath(star(18.5, 18.5, 2.5));
        break;
    case FlowGlyph::flask: {
        QPainterPath flask;
        flask.moveTo(9.5, 3);
        flask.lineTo(9.5, 9.5);
        flask.lineTo(4.5, 19);
        flask.quadTo(4, 21, 6, 21);
        flask.lineTo(18, 21);
        flask.quadTo(20, 21, 19.5, 19);
        flask.lineTo(14.5, 9.5);
        flask.lineTo(14.5, 3);
        p.drawPath(flask);
        p.drawLine(QPointF(8, 3), QPointF(16, 3));
        p.drawLine(QPointF(7, 15), QPointF(17, 15));
        break;
    }
    case FlowGlyph::moreVert:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        for (const double y : {5.5, 12.0, 18.5})
            p.drawEllipse(QPointF(12, y), 2, 2);
        break;
    case FlowGlyph::dragHandle:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        for (const double y : {7.0, 12.0, 17.0}) {
            for (const double x : {9.0, 15.0})
                p.drawEllipse(QPointF(x, y), 1.6, 1.6);
        }
        break;
    }
}

} // namespace

QPixmap renderFlowGlyph(FlowGlyph glyph, int size, const QColor& color, qreal devicePixelRatio)
{
    return renderGlyph([glyph](QPainter& p, const QColor& c) { paintFlowGlyph(p, glyph, c); }, size, color,
                       devicePixelRatio);
}

QIcon makeFlowIcon(FlowGlyph glyph, const QColor& color)
{
    return makeGlyphIcon([glyph](QPainter& p, const QColor& c) { paintFlowGlyph(p, glyph, c); }, color);
}

} // namespace tallyra
