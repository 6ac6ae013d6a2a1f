#include "whatsapp/presentation/whatsapp_icons.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tallyra {

namespace {

// A gear: eight teeth around a ring, hollow in the middle.
QPainterPath gearPath()
{
    QPainterPath gear;
    const QPointF centre(12, 12);
    constexpr double outer = 9.5;
    constexpr double inner = 7.0;
    constexpr int teeth = 8;
    for (int i = 0; i < teeth * 4; ++i) {
        const double angle = (i / double(teeth * 4)) * 2 * M_PI;
        const double radius = (i % 4 == 1 || i % 4 == 2) ? outer : inner;
        const QPointF point(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
        if (i == 0)
            gear.moveTo(point);
        else
            gear.lineTo(point);
    }
    gear.closeSubpath();
    return gear;
}

void paintGlyph(QPainter& p, WhatsAppGlyph glyph, const QColor& color)
{
    p.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
    case WhatsAppGlyph::chatBubble: {
        QPainterPath bubble;
        bubble.moveTo(6, 4);
        bubble.lineTo(18, 4);
        bubble.quadTo(20, 4, 20, 6);
        bubble.lineTo(20, 14);
        bubble.quadTo(20, 16, 18, 16);
        bubble.lineTo(9, 16);
        bubble.lineTo(4, 20);
        bubble.lineTo(4, 6);
        bubble.quadTo(4, 4, 6, 4);
        p.drawPath(bubble);
        break;
    }
    case WhatsAppGlyph::link:
        p.drawRoundedRect(QRectF(2.5, 8.5, 9, 7), 3.5, 3.5);
        p.drawRoundedRect(QRectF(12.5, 8.5, 9, 7), 3.5, 3.5);
        p.drawLine(QPointF(8.5, 12), QPointF(15.5, 12));
        break;
    case WhatsAppGlyph::payment:
        p.drawRoundedRect(QRectF(3, 5.5, 18, 13), 2, 2);
        p.drawLine(QPointF(3, 10), QPointF(21, 10));
        p.drawLine(QPointF(6.5, 14.5), QPointF(10, 14.5));
        break;
    case WhatsAppGlyph::key:
        p.drawEllipse(QPointF(8, 12), 4, 4);
        p.drawLine(QPointF(12, 12), QPointF(21, 12));
        p.drawLine(QPointF(18, 12), QPointF(18, 15.5));
        p.drawLine(QPointF(21, 12), QPointF(21, 15));
        break;
    case WhatsAppGlyph::message: {
        p.drawRoundedRect(QRectF(3.5, 4.5, 17, 12.5), 2, 2);
        QPainterPath tail;
        tail.moveTo(8, 17);
        tail.lineTo(8, 20.5);
        tail.lineTo(12, 17);
        p.drawPath(tail);
        p.drawLine(QPointF(7.5, 9), QPointF(16.5, 9));
        p.drawLine(QPointF(7.5, 12.5), QPointF(13.5, 12.5));
        break;
    }
    case WhatsAppGlyph::send: {
        QPainterPath plane;
        plane.moveTo(3, 20.5);
        plane.lineTo(21.5, 12);
        plane.lineTo(3, 3.5);
        plane.lineTo(3, 10);
        plane.lineTo(14, 12);
        plane.lineTo(3, 14);
        plane.closeSubpath();
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        p.drawPath(plane);
        break;
    }
    case WhatsAppGlyph::settingsOutline:
        p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(gearPath());
        p.drawEllipse(QPointF(12, 12), 3, 3);
        break;
    case WhatsAppGlyph::settingsFilled: {
        QPainterPath gear = gearPath();
        QPainterPath hole;
        hole.addEllipse(QPointF(12, 12), 3, 3);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(gear.subtracted(hole));
        break;
    }
    case WhatsAppGlyph::sync: {
        p.drawArc(QRectF(5, 5, 14, 14), 30 * 16, 150 * 16);
        p.drawArc(QRectF(5, 5, 14, 14), 210 * 16, 150 * 16);
        p.drawPolyline(QPolygonF({QPointF(14.5, 3.5), QPointF(18.5, 5.5), QPointF(16.5, 9.5)}));
        p.drawPolyline(QPolygonF({QPointF(9.5, 20.5), QPointF(5.5, 18.5), QPointF(7.5, 14.5)}));
        break;
    }
    case WhatsAppGlyph::schedule:
        p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
        p.drawPolyline(QPolygonF({QPointF(12, 7), QPointF(12, 12), QPointF(15.5, 14)}));
        break;
    case WhatsAppGlyph::check:
        p.drawPolyline(QPolygonF({QPointF(5, 12.5), QPointF(9.5, 17), QPointF(19, 7.5)}));
        break;
    case WhatsAppGlyph::doneAll:
        p.drawPolyline(QPolygonF({QPointF(2, 12.5), QPointF(6.5, 17), QPointF(16, 7.5)}));
        p.drawPolyline(QPolygonF({QPointF(11.5, 16), QPointF(12.5, 17), QPointF(22, 7.5)}));
        break;
    case WhatsAppGlyph::helpOutline: {
        p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
        QPainterPath hook;
        hook.moveTo(9.3, 9.5);
        hook.cubicTo(9.3, 6.2, 14.9, 6.2, 14.9, 9.5);
        hook.cubicTo(14.9, 11.6, 12, 11.7, 12, 14);
        p.drawPath(hook);
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(12, 17), 1.2, 1.2);
        break;
    }
    case WhatsAppGlyph::doNotDisturb:
        p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        break;
    case WhatsAppGlyph::wavingHand: {
        // Four fingers and a thumb over a palm, tilted as a wave.
        p.save();
        p.translate(12, 12);
        p.rotate(-20);
        p.translate(-12, -12);
        p.drawRoundedRect(QRectF(7, 11, 10, 9.5), 4, 4);
        for (int i = 0; i < 4; ++i)
            p.drawLine(QPointF(8.2 + i * 2.6, 11.5), QPointF(8.2 + i * 2.6, i == 0 || i == 3 ? 6 : 3.5));
        p.drawLine(QPointF(7.2, 15), QPointF(4, 12));
        p.restore();
        break;
    }
    }
}

} // namespace

QPixmap renderWhatsAppGlyph(WhatsAppGlyph glyph, int size, const QColor& color)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 24.0, size / 24.0);
    paintGlyph(painter, glyph, color);
    return pixmap;
}

QIcon whatsAppIcon(WhatsAppGlyph glyph, const QColor& color)
{
    QIcon icon;
    for (const int size : {16, 24, 32, 48})
        icon.addPixmap(renderWhatsAppGlyph(glyph, size, color));
    return icon;
}

} // namespace tallyra
