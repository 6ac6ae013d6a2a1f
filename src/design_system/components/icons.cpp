#include "design_system/components/icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>
#include <numbers>

namespace tallyra {

void paintIconGlyph(QPainter& p, BrivantIcon icon, const QColor& color)
{
    QPen stroke(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(stroke);
    p.setBrush(Qt::NoBrush);
    switch (icon) {
    case BrivantIcon::inbox: {
        p.drawRoundedRect(QRectF(4, 4, 16, 16), 2, 2);
        QPainterPath tray;
        tray.moveTo(4, 14);
        tray.lineTo(8.5, 14);
        tray.cubicTo(8.5, 17.5, 15.5, 17.5, 15.5, 14);
        tray.lineTo(20, 14);
        p.drawPath(tray);
        break;
    }
    case BrivantIcon::searchOff:
        p.drawEllipse(QPointF(10, 10), 5.5, 5.5);
        p.drawLine(QPointF(14.2, 14.2), QPointF(20, 20));
        p.drawLine(QPointF(19.5, 4.5), QPointF(4.5, 19.5));
        break;
    case BrivantIcon::errorOutline:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(11, 6.5, 2, 7), 1, 1);
        p.drawEllipse(QPointF(12, 16.5), 1.2, 1.2);
        break;
    case BrivantIcon::checkCircle: {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 12), 10, 10);
        // The tick is cut out of the disc, so it shows whatever lies behind.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        QPen tick(Qt::black, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(tick);
        p.setBrush(Qt::NoBrush);
        QPainterPath path;
        path.moveTo(7.5, 12.3);
        path.lineTo(10.6, 15.4);
        path.lineTo(16.6, 9.2);
        p.drawPath(path);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        break;
    }
    case BrivantIcon::lightMode:
        p.drawEllipse(QPointF(12, 12), 4, 4);
        for (int i = 0; i < 8; ++i) {
            const double angle = i * std::numbers::pi / 4;
            const QPointF direction(std::cos(angle), std::sin(angle));
            p.drawLine(QPointF(12, 12) + direction * 7.0, QPointF(12, 12) + direction * 9.5);
        }
        break;
    case BrivantIcon::darkMode: {
        QPainterPath moon;
        moon.addEllipse(QPointF(12, 12), 8.5, 8.5);
        QPainterPath bite;
        bite.addEllipse(QPointF(17, 7.5), 7, 7);
        p.drawPath(moon.subtracted(bite));
        break;
    }
    case BrivantIcon::brightnessAuto: {
        p.drawEllipse(QPointF(12, 12), 9, 9);
        QPainterPath half;
        half.moveTo(12, 3);
        half.arcTo(QRectF(3, 3, 18, 18), 90, 180);
        half.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(half);
        break;
    }
    case BrivantIcon::close:
        p.drawLine(QPointF(6.5, 6.5), QPointF(17.5, 17.5));
        p.drawLine(QPointF(17.5, 6.5), QPointF(6.5, 17.5));
        break;
    case BrivantIcon::arrowBack: {
        p.drawLine(QPointF(19.5, 12), QPointF(5, 12));
        QPainterPath head;
        head.moveTo(11.5, 5.5);
        head.lineTo(5, 12);
        head.lineTo(11.5, 18.5);
        p.drawPath(head);
        break;
    }
    case BrivantIcon::search:
        p.drawEllipse(QPointF(10.5, 10.5), 6, 6);
        p.drawLine(QPointF(15, 15), QPointF(20, 20));
        break;
    case BrivantIcon::filterOff: {
        QPainterPath funnel;
        funnel.moveTo(4, 5);
        funnel.lineTo(20, 5);
        funnel.lineTo(14, 12.5);
        funnel.lineTo(14, 19);
        funnel.lineTo(10, 17);
        funnel.lineTo(10, 12.5);
        funnel.closeSubpath();
        p.drawPath(funnel);
        p.drawLine(QPointF(3.5, 3.5), QPointF(20.5, 20.5));
        break;
    }
    case BrivantIcon::cloudOff: {
        QPainterPath cloud;
        cloud.moveTo(7, 18.5);
        cloud.cubicTo(3.5, 18.5, 2.5, 13.5, 6, 12.3);
        cloud.cubicTo(6.2, 7, 13.5, 5, 16.3, 9.5);
        cloud.cubicTo(20.5, 9.5, 22.5, 15, 19.5, 17.5);
        cloud.lineTo(18.5, 18.5);
        cloud.closeSubpath();
        p.drawPath(cloud);
        p.drawLine(QPointF(3.5, 3.5), QPointF(20.5, 20.5));
        break;
    }
    case BrivantIcon::group:
        p.drawEllipse(QPointF(9, 8.5), 3.2, 3.2);
        p.drawArc(QRectF(3, 13.5, 12, 10), 0, 180 * 16);
        p.drawEllipse(QPointF(16.5, 9), 2.6, 2.6);
        p.drawArc(QRectF(13.5, 14, 8.5, 8), 0, 120 * 16);
        break;
    case BrivantIcon::subdirectoryArrowRight: {
        QPainterPath path;
        path.moveTo(6, 4);
        path.lineTo(6, 15);
        path.lineTo(19, 15);
        p.drawPath(path);
        QPainterPath head;
        head.moveTo(14.5, 10.5);
        head.lineTo(19, 15);
        head.lineTo(14.5, 19.5);
        p.drawPath(head);
        break;
    }
    case BrivantIcon::person:
        p.drawEllipse(QPointF(12, 8), 3.8, 3.8);
        p.drawArc(QRectF(4.5, 14, 15, 12), 0, 180 * 16);
        break;
    case BrivantIcon::linkOff: {
        p.drawRoundedRect(QRectF(2.5, 9, 8, 6), 3, 3);
        p.drawRoundedRect(QRectF(13.5, 9, 8, 6), 3, 3);
        p.drawLine(QPointF(4, 4), QPointF(20, 20));
        break;
    }
    case BrivantIcon::compareArrows: {
        p.drawLine(QPointF(4, 8.5), QPointF(19, 8.5));
        p.drawLine(QPointF(20, 15.5), QPointF(5, 15.5));
        QPainterPath heads;
        heads.moveTo(15.5, 5);
        heads.lineTo(19, 8.5);
        heads.lineTo(15.5, 12);
        heads.moveTo(8.5, 12);
        heads.lineTo(5, 15.5);
        heads.lineTo(8.5, 19);
        p.drawPath(heads);
        break;
    }
    case BrivantIcon::add:
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
        break;
    case BrivantIcon::edit: {
        QPainterPath pencil;
        pencil.moveTo(4, 20);
        pencil.lineTo(4.8, 15.6);
        pencil.lineTo(15.5, 4.9);
        pencil.lineTo(19.1, 8.5);
        pencil.lineTo(8.4, 19.2);
        pencil.closeSubpath();
        p.drawPath(pencil);
        p.drawLine(QPointF(13, 7.4), QPointF(16.6, 11));
        break;
    }
    case BrivantIcon::deleteOutline:
        p.drawLine(QPointF(4.5, 6.5), QPointF(19.5, 6.5));
        p.drawLine(QPointF(9.5, 6.5), QPointF(10, 4));
        p.drawLine(QPointF(10, 4), QPointF(14, 4));
        p.drawLine(QPointF(14, 4), QPointF(14.5, 6.5));
        p.drawRoundedRect(QRectF(6.5, 6.5, 11, 14), 1.5, 1.5);
        p.drawLine(QPointF(10, 10), QPointF(10, 17));
        p.drawLine(QPointF(14, 10), QPointF(14, 17));
        break;
    case BrivantIcon::visibilityOff: {
        QPainterPath eye;
        eye.moveTo(2.5, 12);
        eye.cubicTo(6, 5.5, 18, 5.5, 21.5, 12);
        eye.cubicTo(18, 18.5, 6, 18.5, 2.5, 12);
        p.drawPath(eye);
        p.drawEllipse(QPointF(12, 12), 3, 3);
        p.drawLine(QPointF(4, 4), QPointF(20, 20));
        break;
    }
    case BrivantIcon::priceTag: {
        QPainterPath tag;
        tag.moveTo(3.5, 12.5);
        tag.lineTo(3.5, 4.5);
        tag.lineTo(11.5, 4.5);
        tag.lineTo(20.5, 13.5);
        tag.lineTo(12.5, 21.5);
        tag.closeSubpath();
        p.drawPath(tag);
        p.drawEllipse(QPointF(8, 9), 1.5, 1.5);
        break;
    }
    case BrivantIcon::history:
        p.drawArc(QRectF(4, 3.5, 17, 17), 200 * 16, -310 * 16);
        p.drawPolyline(QPolygonF({QPointF(2.5, 10), QPointF(4.3, 13.5), QPointF(7.5, 11.5)}));
        p.drawPolyline(QPolygonF({QPointF(12.5, 8), QPointF(12.5, 12.5), QPointF(15.5, 14.5)}));
        break;
    case BrivantIcon::repeat:
        p.drawPolyline(QPolygonF({QPointF(5, 11), QPointF(5, 7.5), QPointF(18, 7.5)}));
        p.drawPolyline(QPolygonF({QPointF(15, 4.5), QPointF(18, 7.5), QPointF(15, 10.5)}));
        p.drawPolyline(QPolygonF({QPointF(19, 13), QPointF(19, 16.5), QPointF(6, 16.5)}));
        p.drawPolyline(QPolygonF({QPointF(9, 13.5), QPointF(6, 16.5), QPointF(9, 19.5)}));
        break;
    case BrivantIcon::bolt:
        p.drawPolygon(QPolygonF({QPointF(13.5, 2.5), QPointF(5.5, 13.5), QPointF(11.5, 13.5), QPointF(10.5, 21.5),
                                 QPointF(18.5, 10.5), QPointF(12.5, 10.5)}));
        break;
    case BrivantIcon::work:
        p.drawRoundedRect(QRectF(3.5, 7.5, 17, 12.5), 1.5, 1.5);
        p.drawRoundedRect(QRectF(9, 4, 6, 3.5), 1, 1);
        p.drawLine(QPointF(3.5, 12.5), QPointF(20.5, 12.5));
        break;
    case BrivantIcon::link:
        p.drawRoundedRect(QRectF(2.5, 9, 9, 6), 3, 3);
        p.drawRoundedRect(QRectF(12.5, 9, 9, 6), 3, 3);
        p.drawLine(QPointF(8.5, 12), QPointF(15.5, 12));
        break;
    case BrivantIcon::lock:
        p.drawRoundedRect(QRectF(5, 10.5, 14, 10), 1.5, 1.5);
        p.drawArc(QRectF(8, 4, 8, 10), 0, 180 * 16);
        p.drawLine(QPointF(8, 9), QPointF(8, 10.5));
        p.drawLine(QPointF(16, 9), QPointF(16, 10.5));
        p.drawEllipse(QPointF(12, 15.5), 1.2, 1.2);
        break;
    case BrivantIcon::cable:
        p.drawRoundedRect(QRectF(4, 3, 5, 6), 1, 1);
        p.drawRoundedRect(QRectF(15, 15, 5, 6), 1, 1);
        p.drawLine(QPointF(6.5, 9), QPointF(6.5, 17));
        p.drawArc(QRectF(6.5, 13, 11, 8), 180 * 16, 180 * 16);
        p.drawLine(QPointF(17.5, 7), QPointF(17.5, 15));
        p.drawArc(QRectF(6.5, 3, 11, 8), 0, 180 * 16);
        break;
    case BrivantIcon::calendar:
        p.drawRoundedRect(QRectF(4, 5.5, 16, 15), 1.5, 1.5);
        p.drawLine(QPointF(4, 10), QPointF(20, 10));
        p.drawLine(QPointF(8.5, 3.5), QPointF(8.5, 7));
        p.drawLine(QPointF(15.5, 3.5), QPointF(15.5, 7));
        break;
    }
}

QPixmap renderGlyph(const GlyphPainter& paint, int size, const QColor& color, qreal devicePixelRatio)
{
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 24.0, size / 24.0);
    paint(painter, color);
    return pixmap;
}

QIcon makeGlyphIcon(const GlyphPainter& paint, const QColor& color)
{
    QIcon result;
    for (const int size : {16, 24, 32, 48})
        result.addPixmap(renderGlyph(paint, size, color));
    return result;
}

QPixmap renderIcon(BrivantIcon icon, int size, const QColor& color, qreal devicePixelRatio)
{
    return renderGlyph([icon](QPainter& p, const QColor& c) { paintIconGlyph(p, icon, c); }, size, color,
                       devicePixelRatio);
}

QIcon makeIcon(BrivantIcon icon, const QColor& color)
{
    return makeGlyphIcon([icon](QPainter& p, const QColor& c) { paintIconGlyph(p, icon, c); }, color);
}

QPixmap tintedPixmap(const QIcon& icon, int size, const QColor& color, qreal devicePixelRatio)
{
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    icon.paint(&painter, QRect(0, 0, size, size));
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRect(0, 0, size, size), color);
    return pixmap;
}

} // namespace tallyra
