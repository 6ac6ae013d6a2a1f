/*
 * Builds the small pieces that flow pages share: the header row, the add button, the muted label,
 * the wash of a hovered row and the stack shown before a page's content. Widgets are parented to
 * the widget passed in, and placing them is left to the caller. Colours come from the theme that
 * is current at the call.
 */
#include "flows/presentation/flow_screen_parts.h"

#include "design_system/components/glyphs.h"
#include "design_system/feedback/error_state.h"
#include "design_system/feedback/loading_overlay.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyleOptionViewItem>
#include <QToolButton>

namespace tallyra {

QHBoxLayout* flowPageHeader(QWidget* page, const QString& title, const QString& backTooltip,
                            std::function<void()> onBack)
{
    // The row itself has no parent: the caller must add it to the page's layout.
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* back = new QToolButton(page);
    back->setObjectName(QStringLiteral("pageBack"));
    back->setAutoRaise(true);
    back->setIcon(glyphIcon(Glyph::arrowBack, Theme::current().scheme().onSurface));
    back->setIconSize(QSize(24, 24));
    back->setToolTip(backTooltip);
    back->setAccessibleName(backTooltip);
    // The page is the connection's context, so the callback cannot fire once the page is gone. An
    // empty callback leaves the arrow without effect.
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
    // An explicit minimum overrides the label's own size hint, so a single long unbroken word
    // cannot hold the page wide either.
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

void paintRowHover(QPainter* painter, const QStyleOptionViewItem& option)
{
    if (!(option.state & QStyle::State_MouseOver))
        return;
    const QColor ink = Theme::current().scheme().onSurface;
    painter->fillRect(option.rect, QColor(ink.red(), ink.green(), ink.blue(), 15));
}


QStackedWidget* loadingStates(QWidget* parent, const QString& spinnerName, const QString& errorName,
                              const QString& errorText)
{
    auto* states = new QStackedWidget(parent);
    // The order fixes the indexes: spinner 0, error 1, so the first state a page adds itself is 2.
    states->addWidget(centredSpinner(spinnerName, states));
    auto* error = new ErrorState(errorText, {}, states);
    error->setObjectName(errorName);
    states->addWidget(error);
    return states;
}

} // namespace tallyra
