// The application style sheet of a theme: the Qt Widgets translation of the design's component
// themes (cards, inputs, buttons, tabs, tooltips, dividers, chips) and the selectors of styling.h.

#include "design_system/theme/color_blend.h"
#include "design_system/theme/theme.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace tallyra {

namespace {

// Multiplies the alpha instead of replacing it, so a translucent colour gets fainter still: 0.5 at
// an opacity of 0.12 ends at 0.06.
QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

// QString::number() writes a decimal point whatever the user's locale, as the style sheet syntax
// requires: -0.39 becomes "-0.39px".
QString px(double value)
{
    return QString::number(value, 'f', 2) + QStringLiteral("px");
}

// The font declarations of a style, to be placed inside a rule. The size is converted to points,
// so 13 px is written as 9.750pt, while letter spacing stays in pixels. A given weight replaces
// the style's own. Family and line height are not written; the family comes from the application
// font.
QString fontCss(const TextStyle& style, std::optional<int> weight = std::nullopt)
{
    return QStringLiteral("font-size: %1pt; font-weight: %2; letter-spacing: %3;")
        .arg(QString::number(pixelsToPoints(style.size), 'f', 3))
        .arg(weight.value_or(style.weight))
        .arg(px(style.letterSpacing));
}

} // namespace

// Collects the rules in a list and joins them. In Qt's style sheets the more specific selector
// wins, and between equally specific ones the later rule does. An attribute such as [brivantCard]
// and a state such as :hover weigh the same, and both outweigh a widget type. Several groups below
// rely on this, so moving a rule can change the look even if its text stays the same.
QString Theme::styleSheet() const
{
    const ColorScheme& s = m_scheme;
    const BrivantTokens t = tokens();
    const auto c = [](const QColor& color) { return cssColor(color); };
    const QColor field = orElse(s.surfaceContainer, s.surface);
    const QColor onVariant = orElse(s.onSurfaceVariant, s.onSurface);
    const QColor disabledText = withOpacity(s.onSurface, 0.38);
    const QColor disabledFill = withOpacity(s.onSurface, 0.12);
    // A field is 48 + 4 × density high (Material), here less its 10 + 10 padding and 1 + 1 border.
    const int fieldContentHeight = std::max(16, static_cast<int>(std::lround(26 + 4 * m_density.vertical)));

    QStringList css;

    // Walks the enum by number, which needs its values to run from 0 without gaps and
    // kTextRoleCount to match. The selector's name comes from textRoleName(), as does the property
    // that setTextRole() sets.
    for (int i = 0; i < kTextRoleCount; ++i) {
        const auto role = static_cast<TextRole>(i);
        css << QStringLiteral("*[brivantTextRole=\"%1\"] { %2 }").arg(textRoleName(role), fontCss(m_textTheme.style(role)));
    }
    // The names must equal those in setTextTone(); a tone missing here would leave the text in its
    // inherited colour.
    const std::pair<const char*, QColor> tones[] = {
        {"variant", onVariant}, {"muted", t.textMuted}, {"primary", s.primary}, {"error", s.error},
        {"success", t.success}, {"warning", t.warning}, {"info", t.info},
    };
    for (const auto& [name, colour] : tones)
        css << QStringLiteral("*[brivantTone=\"%1\"] { color: %2; }").arg(QString::fromLatin1(name), c(colour));

    css << QStringLiteral("QFrame[brivantCard=\"true\"] { background-color: %1; border: 1px solid %2; border-radius: 8px; }")
               .arg(c(field), c(t.hairline));
    css << QStringLiteral("QFrame[brivantDivider=\"true\"] { background-color: %1; border: none; }").arg(c(t.hairline));
    // As specific as the role and tone rules but later, so on a chip its own font and text colour
    // win over a text role or tone set on the same widget.
    css << QStringLiteral("*[brivantChip=\"true\"] { background-color: %1; border: 1px solid %2; border-radius: 4px;"
                          " padding: 2px 8px; color: %3; %4 }")
               .arg(c(t.surfaceSunken), c(t.hairline), c(s.onSurface), fontCss(m_textTheme.style(TextRole::labelMedium)));

    // Input fields: filled, outline of radius 6; focus and error in their colours.
    const QString fields = QStringLiteral("QLineEdit, QAbstractSpinBox, QComboBox, QPlainTextEdit, QTextEdit");
    css << QStringLiteral("%1 { background-color: %2; color: %3; border: 1px solid %4; border-radius: 6px;"
                          " padding: 10px 12px; selection-background-color: %5; selection-color: %6; }")
               .arg(fields, c(field), c(s.onSurface), c(t.border), c(s.primary), c(s.onPrimary));
    // Applies to single-line fields; the multi-line editors take their height from the layout. The
    // content is 26 + 4 × density: 18 px at small, 22 at medium and 38 at large. With 22 px of
    // padding and border the fields become 40, 44 and 60 px high.
    css << QStringLiteral("QLineEdit, QAbstractSpinBox, QComboBox { min-height: %1px; }").arg(fieldContentHeight);
    // The border grows by 1 px and the padding shrinks by 1 px, so the text does not shift on
    // focus: 1 + 10 and 2 + 9 are both 11 px.
    css << QStringLiteral("QLineEdit:focus, QAbstractSpinBox:focus, QComboBox:focus, QPlainTextEdit:focus,"
                          " QTextEdit:focus { border: 2px solid %1; padding: 9px 11px; }")
               .arg(c(s.primary));
    // An attribute outweighs a widget type, so this beats the plain border above wherever it
    // stands. setFieldError(field, false) stores "false", which does not match, and the field
    // returns to its normal look.
    css << QStringLiteral("*[brivantError=\"true\"] { border: 1px solid %1; padding: 10px 12px; }").arg(c(s.error));
    // Needed besides the rule above: a type with :focus is more specific than the attribute alone,
    // so without this a focused field would lose its error colour to primary.
    css << QStringLiteral("*[brivantError=\"true\"]:focus { border: 2px solid %1; padding: 9px 11px; }").arg(c(s.error));
    // The arrows stay the style's own; only their boxes lose the bevel.
    css << QStringLiteral("QComboBox, QComboBox[brivantError=\"true\"] { padding-right: 32px; }");
    // One pixel less than unfocused, to offset the thicker border: 32 + 1 and 31 + 2 both keep 33
    // px clear for the arrow. The error selectors are repeated in these rules because the padding
    // shorthand of the general error rules would otherwise reset the right side to 12 or 11 px.
    css << QStringLiteral("QComboBox:focus, QComboBox[brivantError=\"true\"]:focus { padding-right: 31px; }");
    css << QStringLiteral("QComboBox::drop-down { subcontrol-origin: border; subcontrol-position: center right;"
                          " width: 32px; border: none; background: transparent; }");
    css << QStringLiteral("QAbstractSpinBox, QAbstractSpinBox[brivantError=\"true\"] { padding-right: 28px; }");
    // The same balance as for the combo box: 28 + 1 and 27 + 2 are both 29 px.
    css << QStringLiteral("QAbstractSpinBox:focus, QAbstractSpinBox[brivantError=\"true\"]:focus { padding-right: 27px; }");
    // The buttons are placed from the border edge, so they lie in the space that the right padding
    // keeps free of text.
    css << QStringLiteral("QAbstractSpinBox::up-button, QAbstractSpinBox::down-button { subcontrol-origin: border;"
                          " width: 28px; border: none; background: transparent; }");
    css << QStringLiteral("QAbstractSpinBox::up-button { subcontrol-position: top right; }");
    css << QStringLiteral("QAbstractSpinBox::down-button { subcontrol-position: bottom right; }");
    // Selects the arrow images by the scheme's brightness; for a dark scheme the path ends in
    // chevron-down-dark.svg. An SVG takes no colour from the sheet, so a file is needed for each
    // brightness.
    const QString tone = s.brightness == Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light");
    css << QStringLiteral("QComboBox::down-arrow, QAbstractSpinBox::down-arrow"
                          " { image: url(:/tallyra/arrows/chevron-down-%1.svg); width: 12px; height: 12px; }")
               .arg(tone);
    css << QStringLiteral("QAbstractSpinBox::up-arrow { image: url(:/tallyra/arrows/chevron-up-%1.svg);"
                          " width: 12px; height: 12px; }")
               .arg(tone);
    // The list drops below the field, as tall as its items (up to the combo's visible count);
    // the menu-like popup of the base style came out one item short under these rules.
    css << QStringLiteral("QComboBox { combobox-popup: 0; }");
    // The text colour is used for selected text too, because the selection is a faint tint of
    // primary and not a solid fill.
    css << QStringLiteral("QComboBox QAbstractItemView { background-color: %1; color: %2; border: 1px solid %3;"
                          " border-radius: 6px; padding: 4px 0px; selection-background-color: %4; selection-color: %2;"
                          " outline: none; }")
               .arg(c(field), c(s.onSurface), c(t.border), c(withOpacity(s.primary, 0.12)));
    // Its items as a menu's: a field's height, the field's inset, a tint under the pointer.
    css << QStringLiteral("QComboBox QAbstractItemView::item { min-height: %1px; padding: 0px 12px; border: none; }")
               .arg(std::max(24, fieldContentHeight));
    css << QStringLiteral("QComboBox QAbstractItemView::item:hover { background-color: %1; color: %2; }")
               .arg(c(withOpacity(s.primary, 0.08)), c(s.onSurface));
    // Comes after the hover rule, which is equally specific, so an item both selected and under
    // the pointer shows the stronger tint.
    css << QStringLiteral("QComboBox QAbstractItemView::item:selected { background-color: %1; color: %2; }")
               .arg(c(withOpacity(s.primary, 0.12)), c(s.onSurface));
    css << QStringLiteral("QLineEdit:disabled, QAbstractSpinBox:disabled, QComboBox:disabled { color: %1; }")
               .arg(c(disabledText));

    // Buttons: radius 6, labelMedium at weight 500, 32 high, padding 12 × 6 (text buttons 10 × 6).
    const QString buttonFont = fontCss(m_textTheme.style(TextRole::labelMedium), 500);
    // The base look, which is also the outlined variant. The height adds up as 18 + 2 × 6 padding
    // + 2 × 1 border = 32 px, and variants that change the border or padding have to keep that
    // sum.
    css << QStringLiteral("QPushButton { %1 border-radius: 6px; padding: 6px 12px; min-height: 18px;"
                          " background-color: transparent; color: %2; border: 1px solid %3; }")
               .arg(buttonFont, c(s.primary), c(t.border));
    css << QStringLiteral("QPushButton:hover { background-color: %1; }").arg(c(withOpacity(s.primary, 0.08)));
    // After hover, since a pressed button is normally under the pointer too and the later of two
    // equal rules wins.
    css << QStringLiteral("QPushButton:pressed { background-color: %1; }").arg(c(withOpacity(s.primary, 0.12)));
    // Stands after hover and pressed for the same reason, and resets the background so that no
    // tint remains on a disabled button.
    css << QStringLiteral("QPushButton:disabled { color: %1; border-color: %2; background-color: transparent; }")
               .arg(c(disabledText), c(disabledFill));
    // As specific as QPushButton:hover and later, so its background hides the general hover and
    // pressed tints. The filled variant therefore has its own rules for both states.
    css << QStringLiteral("QPushButton[brivantVariant=\"filled\"] { background-color: %1; color: %2; border-color: %1; }")
               .arg(c(s.primary), c(s.onPrimary));
    // Mixes the text colour into the fill and yields an opaque result, as a translucent tint would
    // let the page show through. With primary #0EA5E9 and white at 0.08, red goes from 14 to 33,
    // green from 165 to 172 and blue from 233 to 235.
    css << QStringLiteral("QPushButton[brivantVariant=\"filled\"]:hover { background-color: %1; border-color: %1; }")
               .arg(c(blendOver(s.primary, s.onPrimary, 0.08)));
    css << QStringLiteral("QPushButton[brivantVariant=\"filled\"]:pressed { background-color: %1; border-color: %1; }")
               .arg(c(blendOver(s.primary, s.onPrimary, 0.12)));
    // The background and its text colour fall back as a pair, container to secondary and
    // onSecondaryContainer to onSecondary. The checked segments below use the same pair.
    const QColor tonal = orElse(s.secondaryContainer, s.secondary);
    css << QStringLiteral("QPushButton[brivantVariant=\"tonal\"] { background-color: %1; color: %2; border-color: transparent; }")
               .arg(c(tonal), c(orElse(s.onSecondaryContainer, s.onSecondary)));
    // Interpolates instead of blending over, because the container may be translucent: lerpColor()
    // moves the alpha as well, while blendOver() would keep the base's. In the dark tables 0.14
    // rises to about 0.24, towards the opaque secondary.
    css << QStringLiteral("QPushButton[brivantVariant=\"tonal\"]:hover { background-color: %1; }")
               .arg(c(lerpColor(tonal, s.secondary, 0.12)));
    // The border turns transparent but keeps its width, so text buttons stay as high as the
    // others. No background is set, so the general hover and pressed tints still apply.
    css << QStringLiteral("QPushButton[brivantVariant=\"text\"] { border-color: transparent; padding: 6px 10px; }");
    css << QStringLiteral("QPushButton[brivantVariant=\"danger\"] { background-color: %1; color: %2; border-color: %1; }")
               .arg(c(s.error), c(s.onError));
    css << QStringLiteral("QPushButton[brivantVariant=\"danger\"]:hover { background-color: %1; border-color: %1; }")
               .arg(c(blendOver(s.error, s.onError, 0.08)));
    css << QStringLiteral("QPushButton[brivantVariant=\"danger\"]:pressed { background-color: %1; border-color: %1; }")
               .arg(c(blendOver(s.error, s.onError, 0.12)));
    // The style's focus frame is drawn in the primary colour, which a filled button is made of: these
    // show the keyboard's focus with a ring in the text colour instead (the padding keeps the size).
    css << QStringLiteral("QPushButton[brivantVariant=\"filled\"]:focus, QPushButton[brivantVariant=\"danger\"]:focus"
                          " { border: 2px solid %1; padding: 5px 11px; }")
               .arg(c(s.onSurface));
    // After the hover, pressed and focus rules of these variants, which are equally specific, so a
    // disabled button takes its background and text colour from here. The text variant is left
    // out, as the general disabled rule already suits it.
    css << QStringLiteral("QPushButton[brivantVariant=\"filled\"]:disabled, QPushButton[brivantVariant=\"tonal\"]:disabled,"
                          " QPushButton[brivantVariant=\"danger\"]:disabled { background-color: %1; border-color: transparent; color: %2; }")
               .arg(c(disabledFill), c(disabledText));
    // Segmented buttons: one outlined row, the checked segment in the secondary container.
    const QString segment = QStringLiteral("QPushButton[brivantSegment=\"%1\"]");
    // The four positions as one selector list. segment keeps its %1 unfilled, so each arg() call
    // makes a new selector from the same template.
    const QString anySegment = segment.arg(QStringLiteral("first")) + QStringLiteral(", ")
        + segment.arg(QStringLiteral("middle")) + QStringLiteral(", ") + segment.arg(QStringLiteral("last"))
        + QStringLiteral(", ") + segment.arg(QStringLiteral("single"));
    // The shared look, with square corners; the rules after it round the outer ends. Being later
    // than QPushButton:hover and equally specific, its transparent background also keeps the hover
    // tint off the segments.
    css << QStringLiteral("%1 { color: %2; background-color: transparent; border: 1px solid %3; border-radius: 0px;"
                          " padding: 6px 14px; }")
               .arg(anySegment, c(s.onSurface), c(t.border));
    css << QStringLiteral("%1 { border-left: none; }")
               .arg(segment.arg(QStringLiteral("middle")) + QStringLiteral(", ") + segment.arg(QStringLiteral("last")));
    css << QStringLiteral("%1 { border-top-left-radius: 6px; border-bottom-left-radius: 6px; }")
               .arg(segment.arg(QStringLiteral("first")));
    css << QStringLiteral("%1 { border-top-right-radius: 6px; border-bottom-right-radius: 6px; }")
               .arg(segment.arg(QStringLiteral("last")));
    // A segment on its own (a filter chip that toggles).
    css << QStringLiteral("%1 { border-radius: 6px; }").arg(segment.arg(QStringLiteral("single")));
    // Inserts :checked after each selector in the list. Appended once at the end, it would bind to
    // the last selector alone, and the other segments would look checked permanently.
    css << QString(anySegment).replace(QStringLiteral("\"]"), QStringLiteral("\"]:checked"))
            + QStringLiteral(" { background-color: %1; color: %2; }")
                  .arg(c(tonal), c(orElse(s.onSecondaryContainer, s.onSecondary)));
    css << QStringLiteral("QToolButton { border: none; border-radius: 6px; padding: 4px; background-color: transparent; }");
    // A menu's arrow centred at the button's right, clear of its border (Qt puts it in the corner).
    css << QStringLiteral("QPushButton::menu-indicator, QToolButton::menu-indicator { subcontrol-origin: padding;"
                          " subcontrol-position: center right; }");
    css << QStringLiteral("QToolButton:hover { background-color: %1; }").arg(c(withOpacity(s.onSurface, 0.08)));
    css << QStringLiteral("QToolButton:pressed { background-color: %1; }").arg(c(withOpacity(s.onSurface, 0.12)));

    // Tabs: underline of primary, no divider; titleSmall.
    css << QStringLiteral("QTabWidget::pane { border: none; }");
    // The transparent underline reserves 2 px, so selecting a tab just colours it and the label
    // does not move.
    css << QStringLiteral("QTabBar::tab { %1 background: transparent; color: %2; border: none;"
                          " border-bottom: 2px solid transparent; padding: 8px 12px; }")
               .arg(fontCss(m_textTheme.style(TextRole::titleSmall)), c(onVariant));
    css << QStringLiteral("QTabBar::tab:selected { color: %1; border-bottom: 2px solid %1; }").arg(c(s.primary));

    // Item views: a selected row is a soft tint of primary, so the row's own colours (muted
    // lines, pills, balances) stay readable on it.
    css << QStringLiteral("QAbstractItemView { selection-background-color: %1; selection-color: %2; }")
               .arg(c(blendOver(field, s.primary, s.brightness == Brightness::dark ? 0.24 : 0.14)), c(s.onSurface));

    // Scroll bars: a rounded handle that stands out from the page, no arrows.
    const QColor handle = withOpacity(onVariant, 0.45);
    // Both opacities multiply the colour's own alpha, so the handle remains a tint of the muted
    // text colour and darkens or lightens with the theme.
    const QColor handleHover = withOpacity(onVariant, 0.7);
    css << QStringLiteral("QScrollBar:vertical { background: transparent; width: 12px; margin: 0; border: none; }");
    css << QStringLiteral("QScrollBar:horizontal { background: transparent; height: 12px; margin: 0; border: none; }");
    // The 2 px margins leave 8 px of the 12 px bar, so a radius of 4 makes the ends fully round.
    // The minimum length keeps the handle easy to grab on very long pages.
    css << QStringLiteral("QScrollBar::handle:vertical { background-color: %1; min-height: 32px; border-radius: 4px;"
                          " margin: 2px; }")
               .arg(c(handle));
    css << QStringLiteral("QScrollBar::handle:horizontal { background-color: %1; min-width: 32px; border-radius: 4px;"
                          " margin: 2px; }")
               .arg(c(handle));
    css << QStringLiteral("QScrollBar::handle:hover, QScrollBar::handle:pressed { background-color: %1; }")
               .arg(c(handleHover));
    // The arrow buttons are collapsed to nothing, and with the bars' zero margin the groove takes
    // the full length.
    css << QStringLiteral("QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none;"
                          " background: none; }");
    // Keeps the track on both sides of the handle empty, so the page shows through.
    css << QStringLiteral("QScrollBar::add-page, QScrollBar::sub-page { background: none; }");

    // Tooltips: inverse surface, radius 4, labelMedium.
    css << QStringLiteral("QToolTip { background-color: %1; color: %2; border: none; border-radius: 4px;"
                          " padding: 4px 8px; %3 }")
               .arg(c(orElse(s.inverseSurface, s.onSurface)), c(orElse(s.onInverseSurface, s.surface)),
                    fontCss(m_textTheme.style(TextRole::labelMedium)));
    // Joining preserves the order in which the rules were added, on which the cascade depends.
    return css.join(QLatin1Char('\n'));
}

} // namespace tallyra
