#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

class QFrame;
class QLabel;
class QWidget;

namespace tallyra {

// A rounded chip in colours of its own: an icon and one line of text (its label is named
// `name` + "Text").
QFrame* arcaChip(const QPixmap& icon, const QString& text, const QColor& background, const QColor& foreground,
                 const QString& name, QWidget* parent);

// A plain-text label.
QLabel* arcaLabel(const QString& text, QWidget* parent);

} // namespace tallyra
