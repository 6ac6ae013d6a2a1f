#include "app/shell/shell_icons.h"

#include "design_system/components/icons.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace tallyra {

namespace {

void drawPerson(QPainter& p, QPointF head, qreal headRadius, QRectF shoulders)
{
    p.drawEllipse(head, headRadius, headRadius);
    QPainterPath body;
    body.moveTo(shoulders.left(), shoulders.bottom());
    body.lineTo(shoulders.left(), shoulders.top() + shoulders.height() * 0.6);
    body.arcTo(shoulders.left(), shoulders.top(), shoulders.width(), shoulders.height() * 1.2, 180, -180);
    body.lineTo(shoulders.right(), shoulders.bottom());
    body.closeSubpath();
    p.drawPath(body);
}

void drawGlyph(QPainter& p, ShellIcon icon)
{
    switch (icon) {
    case ShellIcon::peopleAlt:
        drawPerson(p, {9, 8}, 3.2, QRectF(3.5, 13.5, 11, 6));
        p.drawArc(QRectF(13, 4.8, 6.4, 6.4), -90 * 16, 180 * 16);
        p.drawLine(QPointF(20.5, 19.5), QPointF(20.5, 16.5));
        p.drawArc(QRectF(16, 13.5, 9, 6), 0, 90 * 16);
        break;
    case ShellIcon::person:
        drawPerson(p, {12, 8}, 3.6, QRectF(5, 14, 14, 6));
        break;
    case ShellIcon::personAddAlt:
        drawPerson(p, {10, 8}, 3.6, QRectF(3, 14, 14, 6));
        p.drawLine(QPointF(19, 7), QPointF(19, 13));
        p.drawLine(QPointF(16, 10), QPointF(22, 10));
        break;
    case ShellIcon::priceChange:
        p.drawRoundedRect(QRectF(2.5, 5, 19, 14), 1.5, 1.5);
        p.drawLine(QPointF(8, 8.5), QPointF(8, 15.5));
        p.drawArc(QRectF(6, 9, 4, 3), 90 * 16, 180 * 16);
        p.drawArc(QRectF(6, 11.5, 4, 3), -90 * 16, 180 * 16);
        p.drawLine(QPointF(14, 10.5), QPointF(16.5, 8));
        p.drawLine(QPointF(16.5, 8), QPointF(19, 10.5));
        p.drawLine(QPointF(14, 13.5), QPointF(16.5, 16));
        p.drawLine(QPointF(16.5, 16), QPointF(19, 13.5));
        break;
    case ShellIcon::folder: {
        QPainterPath path;
        path.moveTo(2.5, 18.5);
        path.lineTo(2.5, 5.5);
        path.lineTo(9, 5.5);
        path.lineTo(11, 7.5);
        path.lineTo(21.5, 7.5);
        path.lineTo(21.5, 18.5);
        path.closeSubpath();
        p.drawPath(path);
        p.drawLine(QPointF(2.5, 10), QPointF(21.5, 10));
        break;
    }
    case ShellIcon::assessment:
        p.drawRoundedRect(QRectF(3, 3, 18, 18), 1.5, 1.5);
        p.drawLine(QPointF(8, 16.5), QPointF(8, 11));
        p.drawLine(QPointF(12, 16.5), QPointF(12, 7.5));
        p.drawLine(QPointF(16, 16.5), QPointF(16, 13));
        break;
    case ShellIcon::settings: {
        p.drawEllipse(QPointF(12, 12), 3, 3);
        QPainterPath gear;
        for (int i = 0; i < 16; ++i) {
            const qreal angle = i * M_PI / 8 + M_PI / 16;
            const qreal radius = (i % 2 == 0) ? 9.2 : 7.2;
            const QPointF point(12 + radius * qCos(angle), 12 + radius * qSin(angle));
            const qreal angle2 = angle + M_PI / 8 * 0.55;
            const QPointF point2(12 + radius * qCos(angle2), 12 + radius * qSin(angle2));
            if (i == 0)
                gear.moveTo(point);
            else
                gear.lineTo(point);
            gear.lineTo(point2);
        }
        gear.closeSubpath();
        p.drawPath(gear);
        break;
    }
    case ShellIcon::search:
        p.drawEllipse(QPointF(10, 10), 5.5, 5.5);
        p.drawLine(QPointF(14, 14), QPointF(20, 20));
        break;
    case ShellIcon::chevronLeft:
        p.drawPolyline(QPolygonF({QPointF(14.5, 6.5), QPointF(9, 12), QPointF(14.5, 17.5)}));
        break;
    case ShellIcon::chevronRight:
        p.drawPolyline(QPolygonF({QPointF(9.5, 6.5), QPointF(15, 12), QPointF(9.5, 17.5)}));
        break;
    case ShellIcon::chat: {
        QPainterPath path;
        path.moveTo(4, 20);
        path.lineTo(4, 5);
        path.lineTo(20, 5);
        path.lineTo(20, 16);
        path.lineTo(8, 16);
        path.closeSubpath();
        p.drawPath(path);
        p.drawLine(QPointF(8, 9), QPointF(16, 9));
        p.drawLine(QPointF(8, 12.5), QPointF(14, 12.5));
        break;
    }
    case ShellIcon::keyboardReturn:
        p.drawPolyline(QPolygonF({QPointF(19, 6), QPointF(19, 13), QPointF(6, 13)}));
        p.drawPolyline(QPolygonF({QPointF(9.5, 9.5), QPointF(6, 13), QPointF(9.5, 16.5)}));
        break;
    case ShellIcon::close:
        p.drawLine(QPointF(6.5, 6.5), QPointF(17.5, 17.5));
        p.drawLine(QPointF(17.5, 6.5), QPointF(6.5, 17.5));
        break;
    case ShellIcon::home:
        p.drawPolyline(QPolygonF({QPointF(3, 11.5), QPointF(12, 3.5), QPointF(21, 11.5)}));
        p.drawPolyline(QPolygonF({QPointF(5.5, 9.5), QPointF(5.5, 20), QPointF(18.5, 20), QPointF(18.5, 9.5)}));
        p.drawPolyline(QPolygonF({QPointF(10, 20), QPointF(10, 14), QPointF(14, 14), QPointF(14, 20)}));
        break;
    case ShellIcon::errorOutline:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(12, 7), QPointF(12, 13));
        p.drawPoint(QPointF(12, 16.5));
        break;
    case ShellIcon::business:
        p.drawRect(QRectF(3.5, 4, 9, 16));
        p.drawRect(QRectF(12.5, 9, 8, 11));
        for (qreal y : {7.5, 11.0, 14.5})
            p.drawLine(QPointF(6.5, y), QPointF(9.5, y));
        p.drawLine(QPointF(15.5, 13), QPointF(17.5, 13));
        p.drawLine(QPointF(15.5, 16), QPointF(17.5, 16));
        break;
    case ShellIcon::tune:
        p.drawLine(QPointF(3, 6), QPointF(21, 6));
        p.drawLine(QPointF(3, 12), QPointF(21, 12));
        p.drawLine(QPointF(3, 18), QPointF(21, 18));
        p.setBrush(p.pen().color());
        p.drawEllipse(QPointF(15, 6), 2, 2);
        p.drawEllipse(QPointF(8, 12), 2, 2);
        p.drawEllipse(QPointF(13, 18), 2, 2);
        break;
    case ShellIcon::category:
        p.drawPolygon(QPolygonF({QPointF(12, 3), QPointF(17, 10), QPointF(7, 10)}));
        p.drawEllipse(QPointF(17, 17), 3.5, 3.5);
        p.drawRect(QRectF(3.5, 13.5, 7, 7));
        break;
    case ShellIcon::history:
        paintIconGlyph(p, BrivantIcon::history, p.pen().color());
        break;
    case ShellIcon::autoAwesome: {
        QPainterPath star;
        star.moveTo(10, 4);
        star.quadTo(10, 11, 16, 11.5);
        star.quadTo(10, 12, 10, 19);
        star.quadTo(10, 12, 4, 11.5);
        star.quadTo(10, 11, 10, 4);
        p.drawPath(star);
        p.drawLine(QPointF(18, 3), QPointF(18, 7));
        p.drawLine(QPointF(16, 5), QPointF(20, 5));
        p.drawLine(QPointF(18, 16), QPointF(18, 20));
        p.drawLine(QPointF(16, 18), QPointF(20, 18));
        break;
    }
    case ShellIcon::palette:
        p.drawArc(QRectF(3, 3, 18, 18), 60 * 16, 260 * 16);
        p.drawLine(QPointF(16.5, 4.2), QPointF(13.5, 13));
        p.drawLine(QPointF(20.6, 14.5), QPointF(13.5, 13));
        p.drawEllipse(QPointF(8, 10), 1, 1);
        p.drawEllipse(QPointF(11, 7), 1, 1);
        p.drawEllipse(QPointF(8, 15), 1, 1);
        break;
    case ShellIcon::backup: {
        QPainterPath cloud;
        cloud.moveTo(7, 19);
        cloud.arcTo(QRectF(2, 11, 8, 8), 270, -180);
        cloud.arcTo(QRectF(6, 5, 12, 12), 160, -160);
        cloud.arcTo(QRectF(15, 11, 8, 8), 90, -180);
        cloud.closeSubpath();
        p.drawPath(cloud);
        p.drawLine(QPointF(12, 16.5), QPointF(12, 11));
        p.drawPolyline(QPolygonF({QPointF(9.5, 13.5), QPointF(12, 11), QPointF(14.5, 13.5)}));
        break;
    }
    case ShellIcon::lock:
        paintIconGlyph(p, BrivantIcon::lock, p.pen().color());
        break;
    case ShellIcon::description:
        p.drawPolygon(QPolygonF({QPointF(5.5, 3), QPointF(14, 3), QPointF(18.5, 7.5), QPointF(18.5, 21), QPointF(5.5, 21)}));
        p.drawLine(QPointF(8.5, 12), QPointF(15.5, 12));
        p.drawLine(QPointF(8.5, 15.5), QPointF(15.5, 15.5));
        break;
    case ShellIcon::accountBalance:
        p.drawPolygon(QPolygonF({QPointF(3, 8.5), QPointF(12, 3.5), QPointF(21, 8.5)}));
        for (qreal x : {6.0, 10.0, 14.0, 18.0})
            p.drawLine(QPointF(x, 10.5), QPointF(x, 17));
        p.drawLine(QPointF(3, 20), QPointF(21, 20));
        break;
    case ShellIcon::supportAgent:
        p.drawEllipse(QPointF(12, 12), 5, 5.5);
        p.drawArc(QRectF(4, 3, 16, 16), 0, 180 * 16);
        p.drawRoundedRect(QRectF(3, 10, 2.5, 5), 1, 1);
        p.drawRoundedRect(QRectF(18.5, 10, 2.5, 5), 1, 1);
        p.drawPolyline(QPolygonF({QPointF(19.8, 15), QPointF(19.8, 19), QPointF(13, 20)}));
        break;
    case ShellIcon::arrowBack:
        p.drawLine(QPointF(20, 12), QPointF(4.5, 12));
        p.drawPolyline(QPolygonF({QPointF(11, 5.5), QPointF(4.5, 12), QPointF(11, 18.5)}));
        break;
    }
}

} // namespace

ShellIcon shellIconNamed(const QString& name)
{
    static const QHash<QString, ShellIcon> icons = {
        {QStringLiteral("business"), ShellIcon::business},      {QStringLiteral("tune"), ShellIcon::tune},
        {QStringLiteral("category"), ShellIcon::category},      {QStringLiteral("history"), ShellIcon::history},
        {QStringLiteral("auto_awesome"), ShellIcon::autoAwesome}, {QStringLiteral("palette"), ShellIcon::palette},
        {QStringLiteral("chat"), ShellIcon::chat},              {QStringLiteral("backup"), ShellIcon::backup},
        {QStringLiteral("lock"), ShellIcon::lock},              {QStringLiteral("description"), ShellIcon::description},
        {QStringLiteral("account_balance"), ShellIcon::accountBalance},
        {QStringLiteral("support_agent"), ShellIcon::supportAgent},
        {QStringLiteral("folder"), ShellIcon::folder},          {QStringLiteral("settings"), ShellIcon::settings},
    };
    QString base = name;
    if (base.endsWith(QStringLiteral("_outlined")))
        base.chop(9);
    return icons.value(base, ShellIcon::settings);
}

QPixmap renderShellIcon(ShellIcon icon, int size, const QColor& color, qreal devicePixelRatio)
{
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 24.0, size / 24.0);
    QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    drawGlyph(painter, icon);
    return pixmap;
}

QIcon makeShellIcon(ShellIcon icon, const QColor& color)
{
    QIcon result;
    for (int size : {16, 20, 24, 32, 48, 64})
        result.addPixmap(renderShellIcon(icon, size, color, 2.0));
    return result;
}

} // namespace tallyra
