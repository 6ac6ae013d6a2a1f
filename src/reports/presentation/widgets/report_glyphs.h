#pragma once

#include <QColor>
#include <QIcon>

namespace tallyra {

// The report screens' own glyphs, drawn by the design system's icons.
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
