#include "documents/presentation/document_icons.h"

#include "design_system/components/icons.h"

#include <QPainter>
#include <QPainterPath>

namespace tallyra {

namespace {

void strokeWith(QPainter& painter, const QColor& color, qreal width = 2.0)
{
    painter.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
}

// A sheet with a folded corner, the outline of both file glyphs.
void paintSheet(QPainter& painter, const QColor& color)
{
    strokeWith(painter, color, 1.8);
    QPainterPath sheet;
    sheet.moveTo(6, 3);
    sheet.lineTo(14, 3);
    sheet.lineTo(19, 8);
    sheet.lineTo(19, 21);
    sheet.lineTo(6, 21);
    sheet.closeSubpath();
    painter.drawPath(sheet);
    painter.drawPolyline(QPolygonF({QPointF(14, 3), QPointF(14, 8), QPointF(19, 8)}));
}

void paintGlyph(QPainter& painter, DocumentIcon icon, const QColor& color)
{
    switch (icon) {
    case DocumentIcon::pdfFile: {
        paintSheet(painter, color);
        QFont font = painter.font();
        font.setPixelSize(6);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(QRectF(5, 11, 15, 8), Qt::AlignCenter, QStringLiteral("PDF"));
        break;
    }
    case DocumentIcon::tableFile:
        paintSheet(painter, color);
        strokeWith(painter, color, 1.4);
        painter.drawRect(QRectF(8.5, 11, 8, 7));
        painter.drawLine(QPointF(8.5, 14.5), QPointF(16.5, 14.5));
        painter.drawLine(QPointF(12.5, 11), QPointF(12.5, 18));
        break;
    case DocumentIcon::moreVert:
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        for (const qreal y : {6.0, 12.0, 18.0})
            painter.drawEllipse(QPointF(12, y), 2, 2);
        break;
    case DocumentIcon::folder: {
        strokeWith(painter, color);
        QPainterPath folder;
        folder.moveTo(3, 6);
        folder.lineTo(9, 6);
        folder.lineTo(11, 8);
        folder.lineTo(21, 8);
        folder.lineTo(21, 19);
        folder.lineTo(3, 19);
        folder.closeSubpath();
        painter.drawPath(folder);
        break;
    }
    case DocumentIcon::openInNew:
        strokeWith(painter, color);
        painter.drawPolyline(QPolygonF({QPointF(11, 4), QPointF(4, 4), QPointF(4, 20), QPointF(20, 20), QPointF(20, 13)}));
        painter.drawLine(QPointF(11, 13), QPointF(20, 4));
        painter.drawPolyline(QPolygonF({QPointF(14, 4), QPointF(20, 4), QPointF(20, 10)}));
        break;
    case DocumentIcon::visibility: {
        strokeWith(painter, color);
        QPainterPath eye;
        eye.moveTo(2, 12);
        eye.quadTo(12, 2, 22, 12);
        eye.quadTo(12, 22, 2, 12);
        painter.drawPath(eye);
        painter.drawEllipse(QPointF(12, 12), 3, 3);
        break;
    }
    case DocumentIcon::chevronRight:
        strokeWith(painter, color);
        painter.drawPolyline(QPolygonF({QPointF(9, 6), QPointF(15, 12), QPointF(9, 18)}));
        break;
    case DocumentIcon::person:
        paintIconGlyph(painter, BrivantIcon::person, color);
        break;
    }
}

} // namespace

QPixmap renderDocumentIcon(DocumentIcon icon, int size, const QColor& color, qreal devicePixelRatio)
{
    return renderGlyph([icon](QPainter& painter, const QColor& c) { paintGlyph(painter, icon, c); }, size, color,
                       devicePixelRatio);
}

QIcon makeDocumentIcon(DocumentIcon icon, const QColor& color)
{
    return makeGlyphIcon([icon](QPainter& painter, const QColor& c) { paintGlyph(painter, icon, c); }, color);
}

} // namespace tallyra
