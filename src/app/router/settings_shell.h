#pragma once

#include "settings/presentation/settings_section.h"

#include <QWidget>

class QVBoxLayout;

namespace tallyra {

class RailButton;
class Router;

// The settings frame: the heading, the navigation card of the twelve sections and the page of
// the current settings path beside it. It stays while the location moves between settings paths.
class SettingsShell : public QWidget {
    Q_OBJECT
public:
    explicit SettingsShell(Router& router, QWidget* parent = nullptr);

    void setSection(SettingsSection section);
    SettingsSection section() const { return m_section; }
    // Replaces the page; the shell owns it.
    void setPage(QWidget* page);
    QWidget* page() const { return m_page; }

private:
    QList<RailButton*> m_entries;
    QVBoxLayout* m_pageHost;
    QWidget* m_page = nullptr;
    SettingsSection m_section = SettingsSection::studio;
};

} // namespace tallyra
