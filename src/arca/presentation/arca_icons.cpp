#include "arca/presentation/arca_icons.h"

#include "design_system/components/icons.h"

#include <QPainter>
#include <QPainterPath>

namespace tallyra {

namespace {

void drawShield(QPainter& p)
{
    QPainterPath shield;
    shield.moveTo(12, 2.5);
    shield.lineTo(19.5, 5.5);
    shield.lineTo(19.5, 11);
    shield.cubicTo(19.5, 16, 16.5, 19.5, 12, 21.5);
    shield.cubicTo(7.5, 19.5, 4.5, 16, 4.5, 11);
    shield.lineTo(4.5, 5.5);
    shield.closeSubpath();
    p.drawPath(shield);
}

void drawCheck(QPainter& p, qreal x, qreal y, qreal scale)
{
    QPainterPath tick;
    tick.moveTo(x - 3.5 * scale, y);
    tick.lineTo(x - 1 * scale, y + 2.5 * scale);
    tick.lineTo(x + 4 * scale, y - 2.5 * scale);
    p.drawPath(tick);
}

void drawArrow(QPainter& p, bool up, qreal top, qreal bottom)
{
    p.drawLine(QPointF(12, top), QPointF(12, bottom));
    const qreal tip = up ? top : bottom;
    const qreal back = up ? tip + 4 : tip - 4;
    p.drawLine(QPointF(12, tip), QPointF(8, back));
    p.drawLine(QPointF(12, tip), QPointF(16, back));
}

void paintGlyph(QPainter& p, ArcaIcon icon, const QColor& color)
{
    p.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (icon) {
    case ArcaIcon::shield:
        drawShield(p);
        break;
    case ArcaIcon::flask: {
        QPainterPath flask;
        flask.moveTo(9.5, 3);
        flask.lineTo(9.5, 9);
        flask.lineTo(4.5, 18.5);
        flask.quadTo(4, 21, 6.5, 21);
        flask.lineTo(17.5, 21);
        flask.quadTo(20, 21, 19.5, 18.5);
        flask.lineTo(14.5, 9);
        flask.lineTo(14.5, 3);
        p.drawPath(flask);
        p.drawLine(QPointF(8, 3), QPointF(16, 3));
        p.drawLine(QPointF(7, 15), QPointF(17, 15));
        break;
    }
    case ArcaIcon::cloudDone: {
        QPainterPath cloud;
        cloud.moveTo(7, 19);
        cloud.arcTo(QRectF(2, 10, 9, 9), 270, -180);
        cloud.arcTo(QRectF(6, 4.5, 12, 11), 160, -160);
        cloud.arcTo(QRectF(14, 9.5, 8, 9.5), 90, -180);
        cloud.closeSubpath();
        p.drawPath(cloud);
        drawCheck(p, 12, 13.5, 0.8);
        break;
    }
    case ArcaIcon::verified:
        drawShield(p);
        drawCheck(p, 12, 12, 0.9);
        break;
    case ArcaIcon::addCircle:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(12, 8), QPointF(12, 16));
        p.drawLine(QPointF(8, 12), QPointF(16, 12));
        break;
    case ArcaIcon::fileUpload:
        drawArrow(p, true, 4, 15);
        p.drawLine(QPointF(5, 20), QPointF(19, 20));
        break;
    case ArcaIcon::download:
        drawArrow(p, false, 4, 15);
        p.drawLine(QPointF(5, 20), QPointF(19, 20));
        break;
    case ArcaIcon::folder: {
        QPainterPath folder;
        folder.moveTo(3, 6.5);
        folder.quadTo(3, 5, 4.5, 5);
        folder.lineTo(9.5, 5);
        folder.lineTo(11.5, 7);
        folder.lineTo(19.5, 7);
        folder.quadTo(21, 7, 21, 8.5);
        folder.lineTo(21, 17.5);
        folder.quadTo(21, 19, 19.5, 19);
        folder.lineTo(4.5, 19);
        folder.quadTo(3, 19, 3, 17.5);
        folder.closeSubpath();
        p.drawPath(folder);
        break;
    }
    case ArcaIcon::pending:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(12, 7), QPointF(12, 12));
        p.drawLine(QPointF(12, 12), QPointF(15.5, 14));
        break;
    case ArcaIcon::warning: {
        QPainterPath triangle;
        triangle.moveTo(12, 3);
        triangle.lineTo(21.5, 20);
        triangle.lineTo(2.5, 20);
        triangle.closeSubpath();
        p.drawPath(triangle);
        p.drawLine(QPointF(12, 9.5), QPointF(12, 14));
        p.drawPoint(QPointF(12, 17));
        break;
    }
    case ArcaIcon::copy:
        p.drawRoundedRect(QRectF(8, 8, 12, 13), 2, 2);
        p.drawLine(QPointF(4, 16), QPointF(4, 5));
        p.drawLine(QPointF(4, 4), QPointF(15, 4));
        break;
    case ArcaIcon::chevronRight:
        p.drawLine(QPointF(9.5, 6), QPointF(15.5, 12));
        p.drawLine(QPointF(15.5, 12), QPointF(9.5, 18));
        break;
    case ArcaIcon::refresh: {
        QPainterPath arc;
        arc.arcMoveTo(QRectF(4, 4, 16, 16), 60);
        arc.arcTo(QRectF(4, 4, 16, 16), 60, 300);
        p.drawPath(arc);
        p.drawLine(QPointF(16, 5.1), QPointF(19.5, 3.5));
        p.drawLine(QPointF(16, 5.1), QPointF(17, 9));
        break;
    }
    case ArcaIcon::checkCircle:
        paintIconGlyph(p, BrivantIcon::checkCircle, color);
        break;
    case ArcaIcon::error:
        paintIconGlyph(p, BrivantIcon::errorOutline, color);
        break;
    case ArcaIcon::close:
        paintIconGlyph(p, BrivantIcon::close, color);
        break;
    case ArcaIcon::visibility: {
        QPainterPath eye;
        eye.moveTo(2.5, 12);
        eye.quadTo(12, 2.5, 21.5, 12);
        eye.quadTo(12, 21.5, 2.5, 12);
        p.drawPath(eye);
        p.drawEllipse(QPointF(12, 12), 3, 3);
        break;
    }
    case ArcaIcon::visibilityOff:
        paintIconGlyph(p, BrivantIcon::visibilityOff, color);
        break;
    case ArcaIcon::group:
        paintIconGlyph(p, BrivantIcon::group, color);
        break;
    }
}

GlyphPainter painterFor(ArcaIcon icon)
{
    return [icon](QPainter& p, const QColor& color) { paintGlyph(p, icon, color); };
}

} // namespace

QPixmap arcaPixmap(ArcaIcon icon, int size, const QColor& color, qreal devicePixelRatio)
{
    return renderGlyph(painterFor(icon), size, color, devicePixelRatio);
}

QIcon arcaIcon(ArcaIcon icon, const QColor& color)
{
    return makeGlyphIcon(painterFor(icon), color);
}

QColor arcaAmber()
{
    return QColor(0xFF, 0xB3, 0x00);
}

QColor arcaOrange()
{
    return QColor(0xEF, 0x6C, 0x00);
}

} // namespace tallyra
