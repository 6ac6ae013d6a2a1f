#pragma once

#include "design_system/components/glyphs.h"

#include <QLabel>

namespace tallyra {

// A glyph shown on its own, `size` logical pixels square, placed by the label's alignment. It is
// drawn at each paint for the ratio of the screen it is on, so it stays sharp when the window
// moves to a screen of another ratio (a pixmap set once keeps the ratio it was made for). A label
// still, so layouts, style sheets and lookups by type treat it as the picture label it replaces.
class GlyphLabel : public QLabel {
public:
    GlyphLabel(Glyph glyph, int size, const QColor& color, QWidget* parent = nullptr);

    void setGlyph(Glyph glyph, const QColor& color);
    Glyph glyph() const { return m_glyph; }
    QColor color() const { return m_color; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Glyph m_glyph;
    int m_size;
    QColor m_color;
    QIcon m_icon;
};

} // namespace tallyra
