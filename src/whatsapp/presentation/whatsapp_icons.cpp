/*
 * Translates the glyphs of the messaging screens into icon names and lets the design system draw
 * them in the given colour. Both drawing functions go through the same private name table, so a
 * glyph has the same symbol as a pixmap and as an icon. The icons for template variables are
 * chosen by position and mostly come back through that table, with two taken from the general icon
 * set.
 */
#include "whatsapp/presentation/whatsapp_icons.h"

#include "design_system/components/design_icon.h"
#include "design_system/components/icons.h"

namespace tallyra {

namespace {

// The Material Symbol each glyph of the messaging screens is.
QString glyphName(WhatsAppGlyph whatsAppGlyph)
{
    // The switch has no default, which lets a compiler that checks enum switches point out a new
    // glyph without a name. A value outside the enum leaves the switch and gets the empty string
    // below.
    switch (whatsAppGlyph) {
    case WhatsAppGlyph::chatBubble:
        return QStringLiteral("chat");
    case WhatsAppGlyph::link:
        return QStringLiteral("link");
    // Easily confused with money further down: payment draws "credit_card", while money draws
    // "payments".
    case WhatsAppGlyph::payment:
        return QStringLiteral("credit_card");
    case WhatsAppGlyph::key:
        return QStringLiteral("key");
    case WhatsAppGlyph::message:
        return QStringLiteral("sms");
    case WhatsAppGlyph::send:
        return QStringLiteral("send");
    case WhatsAppGlyph::settingsOutline:
        return QStringLiteral("settings");
    // The filled variant is spelled with a hyphen, unlike the underscores of the other compound
    // names; the string is passed on unchanged.
    case WhatsAppGlyph::settingsFilled:
        return QStringLiteral("settings-fill");
    case WhatsAppGlyph::sync:
        return QStringLiteral("sync");
    case WhatsAppGlyph::schedule:
        return QStringLiteral("schedule");
    case WhatsAppGlyph::check:
        return QStringLiteral("check");
    case WhatsAppGlyph::doneAll:
        return QStringLiteral("done_all");
    case WhatsAppGlyph::helpOutline:
        return QStringLiteral("help");
    case WhatsAppGlyph::doNotDisturb:
        return QStringLiteral("do_not_disturb_on");
    case WhatsAppGlyph::wavingHand:
        return QStringLiteral("waving_hand");
    case WhatsAppGlyph::badge:
        return QStringLiteral("badge");
    case WhatsAppGlyph::today:
        return QStringLiteral("today");
    case WhatsAppGlyph::event:
        return QStringLiteral("event");
    case WhatsAppGlyph::money:
        return QStringLiteral("payments");
    case WhatsAppGlyph::monthCalendar:
        return QStringLiteral("calendar_month");
    case WhatsAppGlyph::touch:
        return QStringLiteral("touch_app");
    case WhatsAppGlyph::warning:
        return QStringLiteral("warning");
    case WhatsAppGlyph::hourglass:
        return QStringLiteral("hourglass_empty");
    case WhatsAppGlyph::cancel:
        return QStringLiteral("cancel");
    case WhatsAppGlyph::pauseCircle:
        return QStringLiteral("pause_circle");
    case WhatsAppGlyph::block:
        return QStringLiteral("block");
    case WhatsAppGlyph::editNote:
        return QStringLiteral("edit_note");
    case WhatsAppGlyph::expandMore:
        return QStringLiteral("keyboard_arrow_down");
    case WhatsAppGlyph::expandLess:
        return QStringLiteral("keyboard_arrow_up");
    }
    return {};
}

} // namespace

QPixmap renderWhatsAppGlyph(WhatsAppGlyph glyph, int size, const QColor& color)
{
    return designPixmap(glyphName(glyph), size, color);
}

QIcon whatsAppIcon(WhatsAppGlyph glyph, const QColor& color)
{
    return designIcon(glyphName(glyph), color);
}

// The cases follow the order of the option list, so reordering that list means reordering them
// too. For example, index 3 selects the event glyph, which is drawn as "event".
QIcon semanticVariableIcon(qsizetype index, const QColor& color)
{
    switch (index) {
    case 0:
        return makeIcon(BrivantIcon::person, color);
    case 1:
        return whatsAppIcon(WhatsAppGlyph::badge, color);
    case 2:
        return whatsAppIcon(WhatsAppGlyph::today, color);
    case 3:
        return whatsAppIcon(WhatsAppGlyph::event, color);
    case 4:
        return whatsAppIcon(WhatsAppGlyph::money, color);
    case 5:
        return whatsAppIcon(WhatsAppGlyph::monthCalendar, color);
    // Takes index 6, the history entry, and also any index outside 0 to 5, negative ones included,
    // so an unknown position still gets an icon.
    default:
        return makeIcon(BrivantIcon::history, color);
    }
}

} // namespace tallyra
