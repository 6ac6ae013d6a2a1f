#include "client/presentation/arca_parts.h"

#include "design_system/components/icons.h"
#include "design_system/theme/styling.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>

#include <QPainter>
#include <QPainterPath>

namespace tallyra {

namespace {

void paintGlyph(QPainter& p, ArcaCardGlyph glyph, const QColor& color)
{
    p.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
    case ArcaCardGlyph::bank: {
        QPainterPath roof;
        roof.moveTo(3, 9);
        roof.lineTo(12, 3.5);
        roof.lineTo(21, 9);
        roof.closeSubpath();
        p.drawPath(roof);
        for (const double x : {6.0, 10.0, 14.0, 18.0})
            p.drawLine(QPointF(x, 11.5), QPointF(x, 17));
        p.drawLine(QPointF(3, 20), QPointF(21, 20));
        break;
    }
    case ArcaCardGlyph::wallet:
        p.drawRoundedRect(QRectF(3, 6, 18, 14), 2, 2);
        p.drawLine(QPointF(5, 6), QPointF(16, 3.5));
        p.drawRoundedRect(QRectF(14, 10.5, 7, 5), 1, 1);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(17, 13), 1, 1);
        break;
    case ArcaCardGlyph::key:
        p.drawEllipse(QPointF(7.5, 12), 4, 4);
        p.drawLine(QPointF(11.5, 12), QPointF(21, 12));
        p.drawLine(QPointF(18, 12), QPointF(18, 15.5));
        p.drawLine(QPointF(15, 12), QPointF(15, 14.5));
        break;
    case ArcaCardGlyph::info:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(12, 11), QPointF(12, 16.5));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 7.8), 1.1, 1.1);
        break;
    }
}

} // namespace

QIcon arcaCardIcon(ArcaCardGlyph glyph, const QColor& color)
{
    return makeGlyphIcon([glyph](QPainter& p, const QColor& c) { paintGlyph(p, glyph, c); }, color);
}

QPixmap arcaCardPixmap(ArcaCardGlyph glyph, int size, const QColor& color, qreal devicePixelRatio)
{
    return renderGlyph([glyph](QPainter& p, const QColor& c) { paintGlyph(p, glyph, c); }, size, color,
                       devicePixelRatio);
}

QLabel* arcaLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QFrame* arcaChip(const QPixmap& icon, const QString& text, const QColor& background, const QColor& foreground,
                 const QString& name, QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setAttribute(Qt::WA_StyledBackground, true);
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: 8px; } QLabel { color: %3; "
                                        "background: transparent; }")
                             .arg(name, background.name(QColor::HexArgb), foreground.name()));
    auto* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(8, 4, 10, 4);
    layout->setSpacing(6);
    auto* glyph = new QLabel(frame);
    glyph->setPixmap(icon);
    glyph->setFixedSize(icon.size() / icon.devicePixelRatio());
    layout->addWidget(glyph);
    auto* label = arcaLabel(text, frame);
    label->setObjectName(name + QStringLiteral("Text"));
    setTextRole(label, TextRole::labelLarge);
    layout->addWidget(label);
    frame->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return frame;
}

} // namespace tallyra
