#pragma once

#include <QColor>
#include <QWidget>

namespace tallyra {

// The colours the rail, the palette and the router's pages paint with themselves, from the
// theme last applied. Read anew on every paint, so they follow each theme change.
struct ShellColors {
    QColor surface;
    QColor surfaceSunken;
    QColor onSurface;
    QColor onSurfaceVariant;
    QColor textMuted;
    QColor hairline;
    QColor info;
    QColor infoContainer;
    QColor error;
    QColor scrim;

    static ShellColors of(const QWidget* widget);
};

// A card in the surface colour with a hairline border and rounded corners (the palette, the
// settings navigation).
class HairlineCard : public QWidget {
public:
    HairlineCard(const QString& objectName, qreal radius, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_radius;
};

} // namespace tallyra
