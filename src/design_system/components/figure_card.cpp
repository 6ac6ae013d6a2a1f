#include "design_system/components/figure_card.h"

#include "design_system/theme/styling.h"

#include <QLabel>
#include <QSizePolicy>
#include <QVBoxLayout>

namespace tallyra {

FigureCard::FigureCard(const QString& caption, const QString& figure, const QIcon& icon, QWidget* parent)
    : QFrame(parent)
{
    setCard(this);
    // As wide as the figure in the font the theme gives it (the layout's hint follows a theme
    // change), never narrower than the row's usual card.
    setMinimumWidth(kMinimumWidth);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(0);
    auto* glyph = new QLabel(this);
    glyph->setPixmap(icon.pixmap(22, 22));
    layout->addWidget(glyph);
    layout->addSpacing(8);
    m_caption = new QLabel(caption, this);
    setTextRole(m_caption, TextRole::bodySmall);
    setTextTone(m_caption, TextTone::variant);
    layout->addWidget(m_caption);
    layout->addSpacing(4);
    m_figure = new QLabel(figure, this);
    setTextRole(m_figure, TextRole::titleSmall);
    m_figure->setStyleSheet(QStringLiteral("font-weight: bold;"));
    m_figure->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_figure);
}

} // namespace tallyra
