/*
 * Stacks an icon, a message and an optional retry button in a column, centred by a stretch at each
 * end. The icon is a pixmap rendered in the theme's error colour, so it has to be drawn again on
 * each theme change.
 */
#include "design_system/feedback/error_state.h"

#include "design_system/components/glyphs.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tallyra {

ErrorState::ErrorState(const QString& message, std::function<void()> onRetry, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("errorState"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);
    column->addStretch(1);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("errorStateIcon"));
    icon->setFixedSize(48, 48);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addSpacing(16);

    auto* text = new QLabel(message, this);
    text->setObjectName(QStringLiteral("errorStateMessage"));
    text->setAlignment(Qt::AlignHCenter);
    text->setWordWrap(true);
    setTextRole(text, TextRole::bodyLarge);
    column->addWidget(text);

    // Without a callback there is no button, and so nothing here that emits retryRequested().
    if (onRetry) {
        column->addSpacing(16);
        auto* retry = new QPushButton(QStringLiteral("Reintentar"), this);
        retry->setObjectName(QStringLiteral("errorStateRetry"));
        setButtonVariant(retry, ButtonVariant::tonal);
        connect(retry, &QPushButton::clicked, this, [this, onRetry = std::move(onRetry)] {
            Q_EMIT retryRequested();
            onRetry();
        });
        column->addWidget(retry, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);

    // Has to follow the creation of the icon label, which refreshIcon() looks up by object name
    // and uses without a null check.
    refreshIcon();
    connect(ThemeSignals::instance(), &ThemeSignals::changed, this, &ErrorState::refreshIcon);
}

void ErrorState::refreshIcon()
{
    auto* icon = findChild<QLabel*>(QStringLiteral("errorStateIcon"));
    // Rendered at the widget's current pixel ratio, to fill the label's fixed 48 by 48 pixels.
    icon->setPixmap(glyphPixmap(Glyph::error, 48, Theme::current().scheme().error, devicePixelRatioF()));
}

} // namespace tallyra
