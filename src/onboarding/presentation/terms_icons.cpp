#include "onboarding/presentation/terms_icons.h"

#include "design_system/components/icons.h"

#include <QPainter>
#include <QPainterPath>

namespace tallyra {

namespace {

void paintGlyph(QPainter& p, TermsGlyph glyph, const QColor& color)
{
    p.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
    case TermsGlyph::document: {
        QPainterPath sheet;
        sheet.moveTo(6, 3);
        sheet.lineTo(14, 3);
        sheet.lineTo(19, 8);
        sheet.lineTo(19, 21);
        sheet.lineTo(6, 21);
        sheet.closeSubpath();
        p.drawPath(sheet);
        p.drawPolyline(QPolygonF({QPointF(14, 3), QPointF(14, 8), QPointF(19, 8)}));
        p.drawLine(QPointF(9, 13), QPointF(16, 13));
        p.drawLine(QPointF(9, 17), QPointF(16, 17));
        break;
    }
    case TermsGlyph::warning: {
        QPainterPath triangle;
        triangle.moveTo(12, 3);
        triangle.lineTo(22, 20);
        triangle.lineTo(2, 20);
        triangle.closeSubpath();
        p.drawPath(triangle);
        p.drawLine(QPointF(12, 9.5), QPointF(12, 14));
        p.drawPoint(QPointF(12, 17));
        break;
    }
    case TermsGlyph::update:
        p.drawArc(QRectF(4, 4, 16, 16), 30 * 16, 300 * 16);
        p.drawPolyline(QPolygonF({QPointF(19.5, 3.5), QPointF(19.5, 8.5), QPointF(14.5, 8.5)}));
        p.drawPolyline(QPolygonF({QPointF(12, 8), QPointF(12, 12), QPointF(15, 14)}));
        break;
    case TermsGlyph::backup:
        // A tray with an arrow going up into safe keeping.
        p.drawPolyline(QPolygonF({QPointF(4, 14), QPointF(4, 20), QPointF(20, 20), QPointF(20, 14)}));
        p.drawLine(QPointF(12, 4), QPointF(12, 15));
        p.drawPolyline(QPolygonF({QPointF(7.5, 8.5), QPointF(12, 4), QPointF(16.5, 8.5)}));
        break;
    case TermsGlyph::systemUpdate:
        // A device with an arrow coming down into it.
        p.drawRoundedRect(QRectF(6, 2.5, 12, 19), 2, 2);
        p.drawLine(QPointF(12, 7), QPointF(12, 15));
        p.drawPolyline(QPolygonF({QPointF(8.5, 11.5), QPointF(12, 15), QPointF(15.5, 11.5)}));
        break;
    }
}

} // namespace

QPixmap renderTermsGlyph(TermsGlyph glyph, int size, const QColor& color, qreal devicePixelRatio)
{
    return renderGlyph([glyph](QPainter& painter, const QColor& tint) { paintGlyph(painter, glyph, tint); }, size,
                       color, devicePixelRatio);
}

} // namespace tallyra
