#include "vault/presentation/vault_icons.h"

#include "design_system/components/icons.h"

#include <QPainter>
#include <QPainterPath>

namespace tallyra {

namespace {

void drawPadlock(QPainter& p, bool open)
{
    p.drawRoundedRect(QRectF(5, 11, 14, 10), 2, 2);
    QPainterPath shackle;
    if (open) {
        shackle.moveTo(8, 11);
        shackle.lineTo(8, 7.5);
        shackle.arcTo(QRectF(8, 3, 8, 8), 180, -180);
        shackle.lineTo(16, 8);
    } else {
        shackle.moveTo(8, 11);
        shackle.lineTo(8, 7.5);
        shackle.arcTo(QRectF(8, 3, 8, 8), 180, -180);
        shackle.lineTo(16, 11);
    }
    p.drawPath(shackle);
    p.drawLine(QPointF(12, 15), QPointF(12, 17));
}

void drawEye(QPainter& p)
{
    QPainterPath eye;
    eye.moveTo(2.5, 12);
    eye.quadTo(12, 2.5, 21.5, 12);
    eye.quadTo(12, 21.5, 2.5, 12);
    p.drawPath(eye);
    p.drawEllipse(QPointF(12, 12), 3, 3);
}

void paintGlyph(QPainter& p, VaultIcon icon, const QColor& color)
{
    p.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (icon) {
    case VaultIcon::lock:
        drawPadlock(p, false);
        break;
    case VaultIcon::lockOpen:
        drawPadlock(p, true);
        break;
    case VaultIcon::visibility:
        drawEye(p);
        break;
    case VaultIcon::visibilityOff:
        paintIconGlyph(p, BrivantIcon::visibilityOff, color);
        break;
    case VaultIcon::copy:
        p.drawRoundedRect(QRectF(8, 8, 12, 13), 2, 2);
        p.drawLine(QPointF(4, 16), QPointF(4, 5));
        p.drawLine(QPointF(4, 4), QPointF(15, 4));
        break;
    case VaultIcon::edit:
        paintIconGlyph(p, BrivantIcon::edit, color);
        break;
    case VaultIcon::bin:
        paintIconGlyph(p, BrivantIcon::deleteOutline, color);
        break;
    case VaultIcon::deleteForever:
        p.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
        p.drawLine(QPointF(9.5, 6.5), QPointF(10, 3.5));
        p.drawLine(QPointF(10, 3.5), QPointF(14, 3.5));
        p.drawLine(QPointF(14, 3.5), QPointF(14.5, 6.5));
        p.drawRoundedRect(QRectF(6, 6.5, 12, 14), 1.5, 1.5);
        p.drawLine(QPointF(9.5, 11), QPointF(14.5, 16));
        p.drawLine(QPointF(14.5, 11), QPointF(9.5, 16));
        break;
    case VaultIcon::add:
        paintIconGlyph(p, BrivantIcon::add, color);
        break;
    case VaultIcon::warning: {
        QPainterPath triangle;
        triangle.moveTo(12, 3.5);
        triangle.lineTo(21.5, 20);
        triangle.lineTo(2.5, 20);
        triangle.closeSubpath();
        p.drawPath(triangle);
        p.drawLine(QPointF(12, 9.5), QPointF(12, 14));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 17), 1.1, 1.1);
        break;
    }
    case VaultIcon::chevronRight: {
        QPainterPath chevron;
        chevron.moveTo(9.5, 6);
        chevron.lineTo(15.5, 12);
        chevron.lineTo(9.5, 18);
        p.drawPath(chevron);
        break;
    }
    case VaultIcon::password:
        p.drawRoundedRect(QRectF(2.5, 7, 19, 10), 2, 2);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        for (const double x : {7.0, 12.0, 17.0})
            p.drawEllipse(QPointF(x, 12), 1.5, 1.5);
        break;
    case VaultIcon::lockReset: {
        p.drawArc(QRectF(3.5, 3.5, 17, 17), 100 * 16, 290 * 16);
        QPainterPath head;
        head.moveTo(5, 3.5);
        head.lineTo(5.5, 8);
        head.lineTo(10, 7.5);
        p.drawPath(head);
        p.drawRoundedRect(QRectF(9, 11.5, 6, 5), 1, 1);
        p.drawArc(QRectF(10.2, 8.6, 3.6, 4.4), 0, 180 * 16);
        break;
    }
    }
}

} // namespace

QPixmap vaultPixmap(VaultIcon icon, int size, const QColor& color, qreal devicePixelRatio)
{
    return renderGlyph([icon](QPainter& p, const QColor& c) { paintGlyph(p, icon, c); }, size, color,
                       devicePixelRatio);
}

QIcon vaultIcon(VaultIcon icon, const QColor& color)
{
    return makeGlyphIcon([icon](QPainter& p, const QColor& c) { paintGlyph(p, icon, c); }, color);
}

} // namespace tallyra
