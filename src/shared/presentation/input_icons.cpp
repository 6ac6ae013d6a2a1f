/*
 * Paints the glyph twice, at normal and at double resolution, and puts both pixmaps in one icon so
 * that Qt can pick the sharper one for the screen. Measures are fractions of the size, so the
 * drawing scales with it.
 */
#include "shared/presentation/input_icons.h"

#include <QPainter>
#include <QPixmap>

namespace tallyra {

QIcon calendarIcon(const QColor& color, int size)
{
    QIcon icon;
    for (const int scale : {1, 2}) {
        QPixmap pixmap(size * scale, size * scale);
        // With the ratio set, the painter works in logical units: at size 18 the second pixmap has
        // 36 pixels a side but is still drawn as 18.
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal s = size;
        QPen pen(color, s / 12.0);
        painter.setPen(pen);
        const QRectF body(s * 0.15, s * 0.22, s * 0.70, s * 0.64);
        painter.drawRoundedRect(body, s * 0.08, s * 0.08);
        painter.fillRect(QRectF(body.left(), body.top(), body.width(), s * 0.14), color);
        // The two rings at the top and a grid of days.
        painter.drawLine(QPointF(s * 0.33, s * 0.12), QPointF(s * 0.33, s * 0.28));
        painter.drawLine(QPointF(s * 0.67, s * 0.12), QPointF(s * 0.67, s * 0.28));
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        for (int row = 0; row < 2; ++row) {
            for (int col = 0; col < 3; ++col)
                painter.drawRect(QRectF(s * (0.26 + col * 0.18), s * (0.48 + row * 0.17), s * 0.10, s * 0.09));
        }
        // Painting must end before the pixmap is handed to the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace tallyra
