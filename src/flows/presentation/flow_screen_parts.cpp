#include "flows/presentation/flow_screen_parts.h"

#include "design_system/components/glyphs.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace tallyra {

QHBoxLayout* flowPageHeader(QWidget* page, const QString& title, const QString& backTooltip,
                            std::function<void()> onBack)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* back = new QToolButton(page);
    back->setObjectName(QStringLiteral("pageBack"));
    back->setAutoRaise(true);
    back->setIcon(glyphIcon(Glyph::arrowBack, Theme::current().scheme().onSurface));
    back->setIconSize(QSize(24, 24));
    back->setToolTip(backTooltip);
    back->setAccessibleName(backTooltip);
    QObject::connect(back, &QToolButton::clicked, page, [onBack = std::move(onBack)] {
        if (onBack)
            onBack();
    });
    row->addWidget(back);
    auto* heading = new QLabel(title, page);
    heading->setObjectName(QStringLiteral("pageTitle"));
    setTextRole(heading, TextRole::titleLarge);
    // A long flow name wraps instead of pushing the page wider than its panel.
    heading->setWordWrap(true);
    heading->setMinimumWidth(1);
    row->addWidget(heading, 1);
    return row;
}

QPushButton* addButton(const QString& text, const QString& objectName, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    setButtonVariant(button, ButtonVariant::filled);
    button->setIcon(glyphIcon(Glyph::add, Theme::current().scheme().onPrimary));
    return button;
}

QLabel* mutedText(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    setTextTone(label, TextTone::muted);
    return label;
}

} // namespace tallyra
