#pragma once

#include <QColor>
#include <QIcon>

namespace tallyra {

// The report screens' own glyphs, on the design system's 24-unit grid.
enum class ReportGlyph {
    personSearch,
    calendarMonth,
    payments,
    grid,
    accountTree,
    receipt,
    balance,
    trendingDown,
    trendingUp,
    warning,
    history,
    pdf,
    table,
    file,
    send,
    checklist,
    inbox,
    personOff,
    forward,
};

QIcon reportIcon(ReportGlyph glyph, const QColor& color);
QPixmap reportPixmap(ReportGlyph glyph, int size, const QColor& color);

} // namespace tallyra
