#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace tallyra {

// The glyphs of the WhatsApp screens, drawn by the design system's icons in one colour.
enum class WhatsAppGlyph {
    chatBubble,
    link,
    payment,
    key,
    message,
    send,
    settingsOutline,
    settingsFilled,
    sync,
    schedule,
    check,
    doneAll,
    helpOutline,
    doNotDisturb,
    wavingHand,
    badge,
    today,
    event,
    money,
    monthCalendar,
    touch,
    warning,
    hourglass,
    cancel,
    pauseCircle,
    block,
    editNote,
    expandMore,
    expandLess,
};

QPixmap renderWhatsAppGlyph(WhatsAppGlyph glyph, int size, const QColor& color);
QIcon whatsAppIcon(WhatsAppGlyph glyph, const QColor& color);

// The icon of the kind of value at `index` of semanticVariableOptions(): person, badge, today,
// event, money, month calendar, history.
QIcon semanticVariableIcon(qsizetype index, const QColor& color);

} // namespace tallyra
