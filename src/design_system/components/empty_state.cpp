/*
 * Builds the column of icon, title, optional message and optional button that stands in for
 * missing content. The constructor lays out the children once, between two equal stretches that
 * keep them centred vertically, and ends by drawing the icon. The icon is a pixmap with its colour
 * painted in, so refreshIcon() runs again on each ThemeSignals change, and takes the colour from
 * iconColor() each time.
 */
#include "design_system/components/empty_state.h"

#include "design_system/components/glyphs.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tallyra {

namespace {
constexpr int kIconSize = 36;

Glyph iconOf(EmptyStateVariant variant)
{
    switch (variant) {
    case EmptyStateVariant::empty:
        return Glyph::inbox;
    case EmptyStateVariant::filter:
        return Glyph::searchOff;
    case EmptyStateVariant::error:
        return Glyph::error;
    }
    // Reached only by a value outside the three enumerators. Leaving out a default case lets the
    // compiler warn when a new variant has no icon.
    return Glyph::inbox;
}
} // namespace

EmptyState::EmptyState(EmptyStateOptions options, QWidget* parent)
    : QWidget(parent)
    , m_variant(options.variant)
    , m_customIcon(std::move(options.icon))
    , m_icon(new QLabel(this))
{
    setObjectName(QStringLiteral("emptyState"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(32, 32, 32, 32);
    outer->setSpacing(0);
    outer->addStretch(1);

    m_icon->setObjectName(QStringLiteral("emptyStateIcon"));
    m_icon->setFixedSize(kIconSize, kIconSize);
    outer->addWidget(m_icon, 0, Qt::AlignHCenter);
    outer->addSpacing(12);

    auto* title = new QLabel(options.title, this);
    title->setObjectName(QStringLiteral("emptyStateTitle"));
    title->setAlignment(Qt::AlignHCenter);
    title->setWordWrap(true);
    setTextRole(title, TextRole::titleMedium);
    // Word-wrapped labels get their height for the width only without an alignment in the layout.
    outer->addWidget(title);

    if (!options.message.isEmpty()) {
        outer->addSpacing(4);
        auto* message = new QLabel(options.message, this);
        message->setObjectName(QStringLiteral("emptyStateMessage"));
        message->setAlignment(Qt::AlignHCenter);
        message->setWordWrap(true);
        message->setMaximumWidth(320);
        setTextRole(message, TextRole::bodySmall);
        setTextTone(message, TextTone::variant);
        auto* centred = new QHBoxLayout;
        centred->addStretch(1);
        // The factor of 100 against 1 on each side gives the message nearly all the width until it
        // reaches its maximum of 320; the side stretches then share the rest. In a 600 wide row
        // that leaves about 140 on each side.
        centred->addWidget(message, 100);
        centred->addStretch(1);
        outer->addLayout(centred);
    }
    if (options.action) {
        outer->addSpacing(16);
        // The placeholder becomes the button's parent and deletes it with its other children, so
        // the caller must not delete it afterwards.
        options.action->setParent(this);
        outer->addWidget(options.action, 0, Qt::AlignHCenter);
    }
    outer->addStretch(1);

    // The signal reports only later changes, so the first drawing has to be asked for here.
    refreshIcon();
    connect(ThemeSignals::instance(), &ThemeSignals::changed, this, &EmptyState::refreshIcon);
}

QColor EmptyState::iconColor() const
{
    const Theme& theme = Theme::current();
    return m_variant == EmptyStateVariant::error ? theme.scheme().error : theme.tokens().textMuted;
}

void EmptyState::refreshIcon()
{
    const QColor color = iconColor();
    const qreal ratio = devicePixelRatioF();
    // A caller's icon is tinted with the same colour as a glyph would be, so its own colours do
    // not show.
    m_icon->setPixmap(m_customIcon.isNull() ? glyphPixmap(iconOf(m_variant), kIconSize, color, ratio)
                                            : tintedPixmap(m_customIcon, kIconSize, color, ratio));
}

} // namespace tallyra
