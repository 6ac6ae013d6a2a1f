#include "onboarding/presentation/support_icons.h"

#include "design_system/components/icons.h"

#include <QPainter>
#include <QPainterPath>

namespace tallyra {

namespace {

void paintBug(QPainter& p)
{
    p.drawEllipse(QRectF(7, 8, 10, 13));
    p.drawArc(QRectF(9, 3.5, 6, 6), 0, 180 * 16);
    p.drawLine(QPointF(12, 11), QPointF(12, 20));
    for (const qreal y : {11.0, 15.0, 19.0}) {
        p.drawLine(QPointF(7, y), QPointF(3.5, y - 1.5));
        p.drawLine(QPointF(17, y), QPointF(20.5, y - 1.5));
    }
}

void paintGlyph(QPainter& p, SupportGlyph glyph, const QColor& color)
{
    p.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
    case SupportGlyph::bug:
        paintBug(p);
        break;
    case SupportGlyph::question:
        p.drawEllipse(QRectF(2.5, 2.5, 19, 19));
        p.drawArc(QRectF(9, 6.5, 6, 6), -60 * 16, 240 * 16);
        p.drawLine(QPointF(13.5, 12), QPointF(12, 13.5));
        p.drawPoint(QPointF(12, 17.5));
        break;
    case SupportGlyph::lightBulb:
        p.drawArc(QRectF(6, 2.5, 12, 12), -30 * 16, 240 * 16);
        p.drawLine(QPointF(7, 12), QPointF(9.5, 16));
        p.drawLine(QPointF(17, 12), QPointF(14.5, 16));
        p.drawLine(QPointF(9.5, 16), QPointF(14.5, 16));
        p.drawLine(QPointF(9.5, 19), QPointF(14.5, 19));
        p.drawLine(QPointF(10.5, 21.5), QPointF(13.5, 21.5));
        break;
    case SupportGlyph::receipt: {
        QPainterPath sheet;
        sheet.moveTo(5, 2.5);
        sheet.lineTo(19, 2.5);
        sheet.lineTo(19, 21.5);
        sheet.lineTo(16.5, 19.5);
        sheet.lineTo(14, 21.5);
        sheet.lineTo(12, 19.5);
        sheet.lineTo(10, 21.5);
        sheet.lineTo(7.5, 19.5);
        sheet.lineTo(5, 21.5);
        sheet.closeSubpath();
        p.drawPath(sheet);
        p.drawLine(QPointF(8.5, 8), QPointF(15.5, 8));
        p.drawLine(QPointF(8.5, 12), QPointF(15.5, 12));
        break;
    }
    case SupportGlyph::info:
        p.drawEllipse(QRectF(2.5, 2.5, 19, 19));
        p.drawLine(QPointF(12, 11), QPointF(12, 17));
        p.drawPoint(QPointF(12, 7.5));
        break;
    case SupportGlyph::mail:
        p.drawRoundedRect(QRectF(2.5, 5, 19, 14), 1.5, 1.5);
        p.drawPolyline(QPolygonF({QPointF(3, 6), QPointF(12, 13), QPointF(21, 6)}));
        break;
    case SupportGlyph::send: {
        QPainterPath plane;
        plane.moveTo(3, 4);
        plane.lineTo(21, 12);
        plane.lineTo(3, 20);
        plane.lineTo(5.5, 12);
        plane.closeSubpath();
        p.drawPath(plane);
        p.drawLine(QPointF(5.5, 12), QPointF(12, 12));
        break;
    }
    case SupportGlyph::addComment: {
        QPainterPath bubble;
        bubble.moveTo(3, 4);
        bubble.lineTo(21, 4);
        bubble.lineTo(21, 17);
        bubble.lineTo(8, 17);
        bubble.lineTo(3, 21);
        bubble.closeSubpath();
        p.drawPath(bubble);
        p.drawLine(QPointF(12, 7.5), QPointF(12, 13.5));
        p.drawLine(QPointF(9, 10.5), QPointF(15, 10.5));
        break;
    }
    case SupportGlyph::refresh:
        p.drawArc(QRectF(4, 4, 16, 16), 30 * 16, 300 * 16);
        p.drawPolyline(QPolygonF({QPointF(19.5, 3.5), QPointF(19.5, 8.5), QPointF(14.5, 8.5)}));
        break;
    }
}

GlyphPainter painterFor(SupportGlyph glyph)
{
    return [glyph](QPainter& painter, const QColor& tint) { paintGlyph(painter, glyph, tint); };
}

} // namespace

QPixmap renderSupportGlyph(SupportGlyph glyph, int size, const QColor& color, qreal devicePixelRatio)
{
    return renderGlyph(painterFor(glyph), size, color, devicePixelRatio);
}

QIcon makeSupportIcon(SupportGlyph glyph, const QColor& color)
{
    return makeGlyphIcon(painterFor(glyph), color);
}

} // namespace tallyra
