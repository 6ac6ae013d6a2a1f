#pragma once

#include "design_system/components/glyphs.h"
#include "design_system/theme/styling.h"

#include <QAbstractButton>
#include <QString>
#include <QStringList>

class QColor;
class QLabel;
class QWidget;

namespace tallyra {

struct ColorScheme;

// The small widgets the certificate wizard's views are made of.
namespace cert_wizard {

const ColorScheme& colors();

QLabel* paragraph(const QString& text, QWidget* parent, TextRole role = TextRole::bodyMedium);
QLabel* iconLabel(Glyph icon, int size, const QColor& color, QWidget* parent);
// Items each behind a small circle with its number ("listItem" each).
QWidget* numberedList(const QStringList& items, QWidget* parent, int first = 1);
// A muted caption and its selectable value ("infoValue").
QWidget* infoRow(const QString& label, const QString& value, QWidget* parent);
QWidget* centred(QWidget* widget, QWidget* parent);

// A whole-card button: its contents laid out inside, a rounded surface drawn behind them.
class SelectorCard final : public QAbstractButton {
public:
    explicit SelectorCard(QWidget* parent);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;
};

} // namespace cert_wizard
} // namespace tallyra
