#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace tallyra {

// The agency screens' glyphs, drawn by the design system's icons in one colour.
enum class ArcaIcon {
    shield,
    flask,
    cloudDone,
    verified,
    addCircle,
    fileUpload,
    download,
    folder,
    pending,
    warning,
    copy,
    chevronRight,
    refresh,
    checkCircle,
    error,
    close,
    visibility,
    visibilityOff,
    group,
};

QPixmap arcaPixmap(ArcaIcon icon, int size, const QColor& color, qreal devicePixelRatio = 1.0);
QIcon arcaIcon(ArcaIcon icon, const QColor& color);

// The amber of the test-mode strip and icon, and the orange of the switch's warning.
QColor arcaAmber();
QColor arcaOrange();

} // namespace tallyra
