#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace tallyra {

// The glyphs of the WhatsApp screens, on the design system's 24-unit grid in one colour.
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
};

QPixmap renderWhatsAppGlyph(WhatsAppGlyph glyph, int size, const QColor& color);
QIcon whatsAppIcon(WhatsAppGlyph glyph, const QColor& color);

} // namespace tallyra
