/*
 * Lays out the settings frame: heading, navigation card and a host layout for one page at a time.
 * A click on an entry only asks the router to go to its path; the selection and the page change
 * when the owner calls setSection and setPage in response.
 */
#include "app/router/settings_shell.h"

#include "app/router/route_pages.h"
#include "app/router/router.h"
#include "app/shell/nav_sidebar.h"
#include "app/shell/shell_colors.h"
#include "design_system/theme/styling.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace tallyra {

SettingsShell::SettingsShell(Router& router, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("settingsShell"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(4);
    auto* heading = new QLabel(QStringLiteral("Ajustes"), this);
    setTextRole(heading, TextRole::headlineMedium);
    layout->addWidget(heading);
    auto* subtitle = new QLabel(QStringLiteral("Configuración general del estudio y de las integraciones"), this);
    setTextTone(subtitle, TextTone::muted);
    layout->addWidget(subtitle);
    layout->addSpacing(16);

    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    auto* card = new HairlineCard(QStringLiteral("settingsNavCard"), 8, this);
    card->setFixedWidth(220);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(8, 8, 8, 8);
    cardLayout->setSpacing(2);
    // The buttons may outlive the router, so each click checks the guarded pointer first.
    QPointer<Router> guarded = &router;
    // The order on screen, which is not the order of the enumeration.
    for (const SettingsNavItem& entry : settingsNavItems()) {
        // The section's name serves as the item id, and setSection compares against that same name
        // to find the entry to select.
        SidebarItem item{settingsSectionName(entry.section), entry.label, entry.icon};
        auto* button = new RailButton(RailButton::Kind::item, item, card);
        button->setObjectName(QStringLiteral("settingsNav_") + item.id);
        const QString path = entry.path;
        // Replacing navigation: no page is stacked.
        connect(button, &QAbstractButton::clicked, this, [guarded, path] {
            if (guarded)
                guarded->go(path);
        });
        cardLayout->addWidget(button);
        m_entries.append(button);
    }
    cardLayout->addStretch(1);
    row->addWidget(card, 0, Qt::AlignTop);
    m_pageHost = new QVBoxLayout;
    m_pageHost->setContentsMargins(0, 0, 0, 0);
    row->addLayout(m_pageHost, 1);
    layout->addLayout(row, 1);
    setSection(SettingsSection::studio);
}

void SettingsShell::setSection(SettingsSection section)
{
    m_section = section;
    for (RailButton* entry : m_entries)
        entry->setSelected(entry->item().id == settingsSectionName(section));
}

// Takes ownership of a new page; null leaves the host empty. Passing the page already shown would
// schedule it for deletion. The held pointer is not guarded, so nothing else may delete the page
// meanwhile.
void SettingsShell::setPage(QWidget* page)
{
    if (m_page) {
        m_pageHost->removeWidget(m_page);
        // Deferred, since the change may start in a signal handler of the old page, which must
        // finish first.
        m_page->deleteLater();
    }
    m_page = page;
    if (page) {
        page->setParent(this);
        m_pageHost->addWidget(page);
        // Changing the parent hides a widget, so it has to be shown again.
        page->show();
    }
}

} // namespace tallyra
