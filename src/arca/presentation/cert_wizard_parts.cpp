/*
 * Builds the small widgets the wizard's views are put together from: wrapped text, icons, numbered
 * steps, captioned values and a clickable card. The builders hand back widgets already owned by
 * the parent they were given, so callers lay them out and do not delete them. Colours come from
 * the current theme through one accessor; the number circles fix theirs when built, while the card
 * reads them again at each paint.
 */
#include "arca/presentation/cert_wizard_parts.h"

#include "design_system/components/glyph_label.h"
#include "design_system/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace tallyra::cert_wizard {

const ColorScheme& colors()
{
    return Theme::current().scheme();
}

QLabel* paragraph(const QString& text, QWidget* parent, TextRole role)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    setTextRole(label, role);
    return label;
}

QLabel* iconLabel(Glyph icon, int size, const QColor& color, QWidget* parent)
{
    auto* label = new GlyphLabel(icon, size, color, parent);
    label->setFixedSize(size, size);
    return label;
}

// Numbering starts at first: two items with first = 3 show 3 and 4.
QWidget* numberedList(const QStringList& items, QWidget* parent, int first)
{
    auto* list = new QWidget(parent);
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    for (int i = 0; i < items.size(); ++i) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        auto* number = new QLabel(QString::number(first + i), list);
        number->setAlignment(Qt::AlignCenter);
        number->setFixedSize(22, 22);
        setTextRole(number, TextRole::labelMedium);
        // The 11px radius is half of the fixed 22px side, which turns the square label into a
        // circle; change both together.
        number->setStyleSheet(QStringLiteral("border-radius: 11px; background: %1; color: %2;")
                                  .arg(cssColor(colors().primaryContainer), cssColor(colors().onPrimaryContainer)));
        auto* text = paragraph(items.at(i), list);
        text->setObjectName(QStringLiteral("listItem"));
        // Only an item holding a link is read as rich text; the others show characters such as <
        // literally. Callers can tell link items apart by this format.
        if (items.at(i).contains(QLatin1String("<a ")))
            text->setTextFormat(Qt::RichText);
        else
            text->setTextFormat(Qt::PlainText);
        row->addWidget(number, 0, Qt::AlignTop);
        row->addWidget(text, 1);
        column->addLayout(row);
    }
    return list;
}

QWidget* infoRow(const QString& label, const QString& value, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* name = new QLabel(label, row);
    // The fixed width lines up the values of rows stacked under one another.
    name->setFixedWidth(120);
    name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTextTone(name, TextTone::muted);
    auto* shown = new QLabel(value, row);
    shown->setObjectName(QStringLiteral("infoValue"));
    shown->setWordWrap(true);
    // Values can come from user input, so markup in them is shown as typed.
    shown->setTextFormat(Qt::PlainText);
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->addWidget(name);
    line->addWidget(shown, 1);
    return row;
}

QWidget* centred(QWidget* widget, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(0, 0, 0, 0);
    line->addStretch(1);
    line->addWidget(widget);
    line->addStretch(1);
    return holder;
}

SelectorCard::SelectorCard(QWidget* parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    // Hover tracking makes Qt repaint the card when the pointer enters or leaves, which paintEvent
    // needs to change the surface colour.
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QSize SelectorCard::sizeHint() const
{
    return layout() ? layout()->totalSizeHint() : QSize();
}

QSize SelectorCard::minimumSizeHint() const
{
    return layout() ? layout()->totalMinimumSize() : QSize();
}

// The wrapped labels inside grow taller as the card narrows, so the height has to follow the
// width; without this their text could be cut off.
bool SelectorCard::hasHeightForWidth() const
{
    return layout() && layout()->hasHeightForWidth();
}

int SelectorCard::heightForWidth(int width) const
{
    // -1 tells Qt there is no height that depends on the width.
    return layout() ? layout()->totalHeightForWidth(width) : -1;
}

void SelectorCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool hovered = underMouse() || isDown();
    // The border colour is the card's focus cue for keyboard users, as nothing else is drawn for
    // focus.
    painter.setPen(QPen(hasFocus() ? colors().primary : colors().outlineVariant, 1));
    painter.setBrush(hovered ? colors().surfaceContainerHigh : colors().surfaceContainerLow);
    // A 1px pen is centred on its path, so the half-pixel inset keeps the border inside the
    // widget: at a width of 100 the outline runs from 0.5 to 99.5 and covers whole pixels.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

} // namespace tallyra::cert_wizard
