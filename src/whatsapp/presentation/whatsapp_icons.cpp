#include "whatsapp/presentation/whatsapp_icons.h"

#include "design_system/components/icons.h"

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

// A calendar page with a mark: today's day (top left), an event day (bottom right) or the
// month's grid.
void paintCalendar(QPainter& p, WhatsAppGlyph glyph, const QColor& color)
{
    p.drawRoundedRect(QRectF(3.5, 5, 17, 15.5), 2, 2);
    p.drawLine(QPointF(3.5, 9.5), QPointF(20.5, 9.5));
    p.drawLine(QPointF(8, 3), QPointF(8, 6.5));
    p.drawLine(QPointF(16, 3), QPointF(16, 6.5));
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    if (glyph == WhatsAppGlyph::today) {
        p.drawRect(QRectF(6.5, 12, 4, 4));
    } else if (glyph == WhatsAppGlyph::event) {
        p.drawRect(QRectF(13, 14, 4, 4));
    } else {
        for (const double y : {12.5, 16.5}) {
            for (const double x : {7.0, 12.0, 17.0})
                p.drawEllipse(QPointF(x, y), 1.1, 1.1);
        }
    }
    p.restore();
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
    case WhatsAppGlyph::badge:
        p.drawRoundedRect(QRectF(3, 6, 18, 13), 2, 2);
        p.drawEllipse(QPointF(8.5, 11.5), 2, 2);
        p.drawLine(QPointF(6, 16), QPointF(11, 16));
        p.drawLine(QPointF(13.5, 11), QPointF(18, 11));
        p.drawLine(QPointF(13.5, 14.5), QPointF(17, 14.5));
        p.drawLine(QPointF(10, 3.5), QPointF(14, 3.5));
        break;
    case WhatsAppGlyph::today:
    case WhatsAppGlyph::event:
    case WhatsAppGlyph::monthCalendar:
        paintCalendar(p, glyph, color);
        break;
    case WhatsAppGlyph::money:
        p.drawRoundedRect(QRectF(2.5, 6.5, 19, 11), 1.5, 1.5);
        p.drawEllipse(QPointF(12, 12), 2.5, 2.5);
        p.drawPoint(QPointF(6, 12));
        p.drawPoint(QPointF(18, 12));
        break;
    case WhatsAppGlyph::touch: {
        QPainterPath hand;
        hand.moveTo(8.5, 13.5);
        hand.lineTo(8.5, 5);
        hand.quadTo(8.5, 3.5, 10, 3.5);
        hand.quadTo(11.5, 3.5, 11.5, 5);
        hand.lineTo(11.5, 10);
        hand.quadTo(15.5, 9.5, 18.5, 11);
        hand.lineTo(18.5, 15);
        hand.quadTo(18.5, 21, 13, 21);
        hand.quadTo(10, 21, 8, 18.5);
        hand.lineTo(5.2, 14.8);
        hand.quadTo(4.8, 13.2, 6.3, 12.8);
        hand.lineTo(8.5, 14.5);
        p.drawPath(hand);
        break;
    }
    case WhatsAppGlyph::warning:
        p.drawPolygon(QPolygonF({QPointF(12, 3.5), QPointF(21.5, 20), QPointF(2.5, 20)}));
        p.drawLine(QPointF(12, 9.5), QPointF(12, 14));
        p.drawPoint(QPointF(12, 17));
        break;
    case WhatsAppGlyph::hourglass: {
        p.drawLine(QPointF(6, 3.5), QPointF(18, 3.5));
        p.drawLine(QPointF(6, 20.5), QPointF(18, 20.5));
        QPainterPath glass;
        glass.moveTo(7.5, 3.5);
        glass.lineTo(7.5, 6);
        glass.quadTo(7.5, 9, 12, 12);
        glass.quadTo(16.5, 15, 16.5, 18);
        glass.lineTo(16.5, 20.5);
        glass.moveTo(16.5, 3.5);
        glass.lineTo(16.5, 6);
        glass.quadTo(16.5, 9, 12, 12);
        glass.quadTo(7.5, 15, 7.5, 18);
        glass.lineTo(7.5, 20.5);
        p.drawPath(glass);
        break;
    }
    case WhatsAppGlyph::cancel:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(9, 9), QPointF(15, 15));
        p.drawLine(QPointF(15, 9), QPointF(9, 15));
        break;
    case WhatsAppGlyph::pauseCircle:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(10, 8.5), QPointF(10, 15.5));
        p.drawLine(QPointF(14, 8.5), QPointF(14, 15.5));
        break;
    case WhatsAppGlyph::block:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(5.6, 5.6), QPointF(18.4, 18.4));
        break;
    case WhatsAppGlyph::editNote: {
        p.drawLine(QPointF(3.5, 7), QPointF(14, 7));
        p.drawLine(QPointF(3.5, 11), QPointF(14, 11));
        p.drawLine(QPointF(3.5, 15), QPointF(9.5, 15));
        p.drawPolygon(QPolygonF({QPointF(13, 20.5), QPointF(13, 18), QPointF(19, 12), QPointF(21.5, 14.5),
                                 QPointF(15.5, 20.5)}));
        break;
    }
    case WhatsAppGlyph::expandMore:
        p.drawPolyline(QPolygonF({QPointF(6.5, 9.5), QPointF(12, 15), QPointF(17.5, 9.5)}));
        break;
    case WhatsAppGlyph::expandLess:
        p.drawPolyline(QPolygonF({QPointF(6.5, 14.5), QPointF(12, 9), QPointF(17.5, 14.5)}));
        break;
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

QIcon semanticVariableIcon(qsizetype index, const QColor& color)
{
    switch (index) {
    case 0:
        return makeIcon(BrivantIcon::person, color);
    case 1:
        return whatsAppIcon(WhatsAppGlyph::badge, color);
    case 2:
        return whatsAppIcon(WhatsAppGlyph::today, color);
    case 3:
        return whatsAppIcon(WhatsAppGlyph::event, color);
    case 4:
        return whatsAppIcon(WhatsAppGlyph::money, color);
    case 5:
        return whatsAppIcon(WhatsAppGlyph::monthCalendar, color);
    default:
        return makeIcon(BrivantIcon::history, color);
    }
}

} // namespace tallyra
