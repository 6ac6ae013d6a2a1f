#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QFrame;
class QLabel;
class QWidget;

namespace tallyra {

// The client card's glyphs that the agency screens' set lacks, on the design system's 24-unit grid.
enum class ArcaCardGlyph { bank, wallet, key, info };

QIcon arcaCardIcon(ArcaCardGlyph glyph, const QColor& color);
QPixmap arcaCardPixmap(ArcaCardGlyph glyph, int size, const QColor& color, qreal devicePixelRatio = 1.0);

// A rounded chip in colours of its own: an icon and one line of text (its label is named
// `name` + "Text").
QFrame* arcaChip(const QPixmap& icon, const QString& text, const QColor& background, const QColor& foreground,
                 const QString& name, QWidget* parent);

// A plain-text label.
QLabel* arcaLabel(const QString& text, QWidget* parent);

} // namespace tallyra
