/*
 * Builds a two-button selector above a stack of two pages supplied by the caller. The enum value
 * of a tab serves as both its button id and its page index, so a click goes through one selection
 * method that updates both widgets. The icons are painted in a theme colour and therefore drawn
 * again at each theme change.
 */
#include "whatsapp/presentation/whatsapp_panel.h"

#include "design_system/components/glyphs.h"
#include "design_system/theme/theme.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tallyra {

WhatsAppPanel::WhatsAppPanel(QWidget* datos, QWidget* templates, QWidget* parent)
    : QWidget(parent), m_segments(new QButtonGroup(this)), m_stack(new QStackedWidget)
{
    setObjectName(QStringLiteral("whatsAppPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    m_segments->setExclusive(true);
    const struct {
        const char* label;
        const char* name;
        const char* position;
        Tab tab;
    } segments[] = {{"Datos", "whatsAppTabDatos", "first", Tab::datos},
                    {"Templates", "whatsAppTabTemplates", "last", Tab::templates}};
    // The position property ("first" or "last") tells the two joined segments apart; the button id
    // is the tab's number, 0 for datos and 1 for templates.
    for (const auto& segment : segments) {
        auto* button = new QPushButton(QString::fromUtf8(segment.label));
        button->setObjectName(QString::fromLatin1(segment.name));
        button->setCheckable(true);
        button->setIconSize(QSize(16, 16));
        button->setProperty("brivantSegment", QString::fromLatin1(segment.position));
        m_segments->addButton(button, static_cast<int>(segment.tab));
        row->addWidget(button);
    }
    row->addStretch(1);
    layout->addLayout(row);

    m_stack->setObjectName(QStringLiteral("whatsAppTabs"));
    // Pages must be added in the order of the enum, because selectTab() and currentTab() use the
    // enum value as the page index. The stack becomes the parent of both pages.
    m_stack->addWidget(datos);
    m_stack->addWidget(templates);
    layout->addWidget(m_stack, 1);

    connect(m_segments, &QButtonGroup::idClicked, this, [this](int id) { selectTab(static_cast<Tab>(id)); });
    connect(ThemeSignals::instance(), &ThemeSignals::changed, this, [this] { refreshIcons(); });
    selectTab(Tab::datos);
    refreshIcons();
}

WhatsAppPanel::Tab WhatsAppPanel::currentTab() const
{
    return static_cast<Tab>(m_stack->currentIndex());
}

void WhatsAppPanel::selectTab(Tab tab)
{
    // Checking a button from code does not emit idClicked, so this cannot call back into
    // selectTab(). The exclusive group unchecks the other button.
    m_segments->button(static_cast<int>(tab))->setChecked(true);
    m_stack->setCurrentIndex(static_cast<int>(tab));
}

void WhatsAppPanel::refreshIcons()
{
    const QColor color = Theme::current().scheme().onSurface;
    m_segments->button(static_cast<int>(Tab::datos))->setIcon(glyphIcon(Glyph::key, color));
    m_segments->button(static_cast<int>(Tab::templates))->setIcon(glyphIcon(Glyph::sms, color));
}

} // namespace tallyra
