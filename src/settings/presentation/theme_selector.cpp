/*
 * Builds the palette cards and mode buttons, paints the cards by hand and ties them to the two
 * preferences. A click asks the notifier to store the choice, then refresh() sets the checked
 * states from what the notifiers report, so the notifiers and not the buttons hold the truth.
 * Their changed signals lead to the same refresh(). A theme change takes another path,
 * refreshIcons(), because icon pixmaps have their colours baked in while the painted parts look
 * them up on each paint.
 */
#include "settings/presentation/theme_selector.h"

#include "design_system/components/glyphs.h"
#include "design_system/theme/scheme_and_tokens.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "settings/application/preference_notifiers.h"
#include "settings/presentation/appearance_choices.h"
#include "shared/logging/fire_and_forget.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace tallyra {

namespace {

QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

QString nameOf(Palette palette)
{
    return palette == Palette::cool ? QStringLiteral("Cool") : QStringLiteral("Warm");
}

QString descriptionOf(Palette palette)
{
    return palette == Palette::cool ? QStringLiteral("Neutros fríos. Estilo Linear / Vercel.")
                                    : QStringLiteral("Neutros cálidos. Estilo Notion / Mercury.");
}

// The circular selection mark of a palette card.
class SelectionMark final : public QWidget {
public:
    explicit SelectionMark(QAbstractButton* card)
        : QWidget(card)
        , m_card(card)
    {
        setFixedSize(16, 16);
        // Lets clicks on the mark go through to the card, which is the real button.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const ColorScheme& scheme = Theme::current().scheme();
        const bool selected = m_card->isChecked();
        // The selected mark is a thick ring: in the 16 pixel square a 5 pixel pen leaves a hole 6
        // pixels wide.
        const qreal width = selected ? 5.0 : 1.0;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(selected ? scheme.primary : scheme.outline, width));
        painter.setBrush(Qt::NoBrush);
        // A pen is centred on its path, so the ellipse moves in by half the width; otherwise the
        // stroke would be cut off at the widget's edge.
        painter.drawEllipse(QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2));
    }

private:
    QAbstractButton* m_card;
};

// One mode button. The constructor and refreshIcons() both walk these rows and find the button by
// its mode.
struct ModeSegment {
    ThemeModeChoice mode;
    const char* objectName;
    const char* label;
    Glyph icon;
    const char* position;
};

// Rows run from left to right, and position has to match that order. Each mode that shownMode()
// can return needs a row, because refresh() uses the button it looks up without a null check.
const ModeSegment kSegments[] = {
    {ThemeModeChoice::light, "themeModeLight", "Claro", Glyph::lightMode, "first"},
    {ThemeModeChoice::dark, "themeModeDark", "Oscuro", Glyph::darkMode, "middle"},
    {ThemeModeChoice::system, "themeModeSystem", "Auto", Glyph::brightnessAuto, "last"},
};

QLabel* sectionLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    setTextRole(label, TextRole::labelSmall);
    setTextTone(label, TextTone::variant);
    return label;
}

} // namespace

PalettePreview::PalettePreview(Palette palette, QWidget* parent)
    : QWidget(parent)
    , m_palette(palette)
{
    setFixedHeight(56);
    // Without this the preview would take the mouse events over its area and clicks there would
    // not reach the card.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

Brightness PalettePreview::brightness() const
{
    return Theme::current().brightness();
}

QSize PalettePreview::sizeHint() const
{
    return QSize(160, 56);
}

void PalettePreview::paintEvent(QPaintEvent*)
{
    // The brightness comes from the theme in use but the colours from this card's own palette, so
    // the cool card looks cool even while warm is applied.
    const SchemeAndTokens colours = buildSchemeAndTokens(brightness(), themePaletteOf(m_palette));
    const ColorScheme& s = colours.scheme;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half pixel inset puts the 1 pixel outline drawn at the end on whole pixels and keeps it
    // inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(box, 6, 6);
    painter.fillPath(outline, s.surface);
    // The clip keeps the strip within the rounded corners. It is lifted before the outline is
    // drawn, since it would cut away the outer half of that stroke.
    painter.save();
    painter.setClipPath(outline);
    painter.fillRect(QRectF(box.left(), box.top(), 28, box.height()), colours.tokens.surfaceSunken);
    const qreal left = box.left() + 28 + 10;
    // At a width of 160, left is 38.5 and room is 159.5 - 10 - 38.5 = 111, which makes the title
    // bar about 61 wide and the text bar about 89. The clamp to 0 keeps a very narrow card from
    // getting bars of negative width.
    const qreal room = std::max<qreal>(box.right() - 10 - left, 0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(s.onSurface, 0.7));
    painter.drawRoundedRect(QRectF(left, box.top() + 10, room * 0.55, 6), 2, 2);
    painter.setBrush(withOpacity(orElse(s.onSurfaceVariant, s.onSurface), 0.5));
    painter.drawRoundedRect(QRectF(left, box.top() + 22, room * 0.8, 4), 2, 2);
    painter.setBrush(s.primary);
    painter.drawRoundedRect(QRectF(left, box.top() + 34, std::min<qreal>(34, room), 12), 3, 3);
    painter.restore();
    painter.setPen(QPen(colours.tokens.hairline, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
}

PaletteCard::PaletteCard(Palette palette, QWidget* parent)
    : QAbstractButton(parent)
    , m_palette(palette)
{
    setObjectName(palette == Palette::cool ? QStringLiteral("paletteCardCool") : QStringLiteral("paletteCardWarm"));
    // Qt flips the checked state on each click before it emits clicked, so clicking the chosen
    // card unchecks it for a moment. ThemeSelector::refresh() puts it right.
    setCheckable(true);
    setAutoExclusive(false);
    // paintEvent() does not draw the button text; the label created below shows the name.
    setText(nameOf(palette));
    setAccessibleName(QStringLiteral("Paleta ") + nameOf(palette));
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the card when the pointer enters or leaves, which the underMouse() test in
    // paintEvent() relies on.
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(4);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new SelectionMark(this));
    auto* name = new QLabel(nameOf(palette), this);
    setTextRole(name, TextRole::titleMedium);
    header->addWidget(name, 1);
    layout->addLayout(header);
    auto* description = new QLabel(descriptionOf(palette), this);
    description->setWordWrap(true);
    setTextRole(description, TextRole::bodySmall);
    setTextTone(description, TextTone::variant);
    layout->addWidget(description);
    layout->addSpacing(6);
    layout->addWidget(new PalettePreview(palette, this));
}

void PaletteCard::paintEvent(QPaintEvent*)
{
    const Theme& theme = Theme::current();
    const ColorScheme& s = theme.scheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal width = isChecked() ? 1.5 : 0.5;
    // Inset by half the pen, so both the 1.5 and the 0.5 wide border stay whole inside the card.
    const QRectF box = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    painter.setBrush(orElse(s.surfaceContainer, s.surface));
    painter.setPen(QPen(isChecked() ? s.primary : s.outlineVariant, width));
    painter.drawRoundedRect(box, 8, 8);
    // The hover tint goes over the finished card as a faint layer, so it works the same whether
    // the card is checked or not.
    if (underMouse()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(s.onSurface, 0.04));
        painter.drawRoundedRect(box, 8, 8);
    }
}

// Either notifier may be null. Its half then shows the default, and a click on it changes nothing
// lasting because refresh() restores that default.
ThemeSelector::ThemeSelector(PaletteNotifier* palette, ThemeModeNotifier* mode, QWidget* parent)
    : QWidget(parent)
    , m_paletteNotifier(palette)
    , m_modeNotifier(mode)
    , m_cool(new PaletteCard(Palette::cool, this))
    , m_warm(new PaletteCard(Palette::warm, this))
    , m_modes(new QButtonGroup(this))
{
    setObjectName(QStringLiteral("themeSelector"));
    setAccessibleName(QStringLiteral("Selector de tema Brivant"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    layout->addWidget(sectionLabel(QStringLiteral("Paleta"), this));
    auto* cards = new QHBoxLayout;
    cards->setSpacing(12);
    cards->addWidget(m_cool, 1);
    cards->addWidget(m_warm, 1);
    layout->addLayout(cards);
    layout->addSpacing(12);

    layout->addWidget(sectionLabel(QStringLiteral("Modo"), this));
    auto* segments = new QWidget(this);
    segments->setObjectName(QStringLiteral("themeModeSegments"));
    segments->setAccessibleName(QStringLiteral("Modo de color"));
    auto* row = new QHBoxLayout(segments);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_modes->setExclusive(true);
    for (const ModeSegment& segment : kSegments) {
        auto* button = new QPushButton(QString::fromUtf8(segment.label), segments);
        button->setObjectName(QString::fromLatin1(segment.objectName));
        button->setCheckable(true);
        button->setIconSize(QSize(16, 16));
        button->setProperty("brivantSegment", QString::fromLatin1(segment.position));
        // The enum value serves as the button id; the click handler casts it back and refresh()
        // and refreshIcons() look buttons up by it.
        m_modes->addButton(button, static_cast<int>(segment.mode));
        row->addWidget(button);
    }
    row->addStretch(1);
    layout->addWidget(segments);

    auto* note = new QLabel(QStringLiteral("Auto sigue la preferencia del sistema operativo."), this);
    note->setObjectName(QStringLiteral("themeModeNote"));
    setTextRole(note, TextRole::labelMedium);
    setTextTone(note, TextTone::variant);
    layout->addWidget(note);

    for (PaletteCard* card : {m_cool, m_warm}) {
        // The refresh() after the save request undoes Qt's own toggle. Without it, a click on the
        // chosen card could leave neither card marked.
        connect(card, &QAbstractButton::clicked, this, [this, card] {
            if (m_paletteNotifier)
                fireAndForget(m_paletteNotifier->set(card->palette()));
            refresh();
        });
    }
    // idClicked comes from clicks only, so the setChecked() in refresh() does not write the
    // preference back.
    connect(m_modes, &QButtonGroup::idClicked, this, [this](int id) {
        if (m_modeNotifier)
            fireAndForget(m_modeNotifier->set(static_cast<ThemeModeChoice>(id)));
        refresh();
    });
    if (palette)
        connect(palette, &PreferenceNotifierBase::changed, this, &ThemeSelector::refresh);
    if (mode)
        connect(mode, &PreferenceNotifierBase::changed, this, &ThemeSelector::refresh);
    connect(ThemeSignals::instance(), &ThemeSignals::changed, this, &ThemeSelector::refreshIcons);
    refreshIcons();
    refresh();
}

// The QPointer turns null when the notifier is destroyed, so the selector then falls back to the
// default instead of following a dead pointer.
Palette ThemeSelector::shownPalette() const
{
    return m_paletteNotifier ? m_paletteNotifier->valueOrFallback() : kDefaultPalette;
}

ThemeModeChoice ThemeSelector::shownMode() const
{
    return m_modeNotifier ? m_modeNotifier->valueOrFallback() : kDefaultThemeMode;
}

void ThemeSelector::refresh()
{
    const Palette palette = shownPalette();
    // The cards belong to no exclusive group, so both states are set. For the mode, checking one
    // button is enough, as the group unchecks the previous one.
    m_cool->setChecked(palette == Palette::cool);
    m_warm->setChecked(palette == Palette::warm);
    m_modes->button(static_cast<int>(shownMode()))->setChecked(true);
    update();
}

void ThemeSelector::refreshIcons()
{
    const ColorScheme& s = Theme::current().scheme();
    for (const ModeSegment& segment : kSegments) {
        // Off is drawn for an unchecked button and On for a checked one, so the colour changes
        // with the selection without building the icon again.
        QIcon icon;
        icon.addPixmap(glyphPixmap(segment.icon, 16, s.onSurface, devicePixelRatioF()), QIcon::Normal, QIcon::Off);
        icon.addPixmap(glyphPixmap(segment.icon, 16, orElse(s.onSecondaryContainer, s.onSecondary), devicePixelRatioF()),
                       QIcon::Normal, QIcon::On);
        m_modes->button(static_cast<int>(segment.mode))->setIcon(icon);
    }
}

} // namespace tallyra
