#pragma once

#include <QColor>

class QWidget;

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

} // namespace tallyra
