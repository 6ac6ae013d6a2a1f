/*
 * Builds a plain-text label and, on top of it, a coloured chip whose style and child names depend
 * on the name passed in; the parent given owns the result.
 */
#include "client/presentation/arca_parts.h"

#include "design_system/theme/styling.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>

namespace tallyra {

QLabel* arcaLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Without this, text that looks like markup would be rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QFrame* arcaChip(const QPixmap& icon, const QString& text, const QColor& background, const QColor& foreground,
                 const QString& name, QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setAttribute(Qt::WA_StyledBackground, true);
    // The selector finds the frame by object name, so `name` must work as a style-sheet id. The
    // background keeps its alpha, the text colour drops it.
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: 8px; } QLabel { color: %3; "
                                        "background: transparent; }")
                             .arg(name, background.name(QColor::HexArgb), foreground.name()));
    auto* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(8, 4, 10, 4);
    layout->setSpacing(6);
    auto* glyph = new QLabel(frame);
    glyph->setPixmap(icon);
    // A pixmap's size counts device pixels: 32 by 32 at ratio 2 takes 16 by 16 here.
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
