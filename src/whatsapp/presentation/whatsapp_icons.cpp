#include "whatsapp/presentation/whatsapp_icons.h"

#include <QPainter>
#include <QPainterPath>

namespace tallyra {

namespace {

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
