#pragma once

#include <QWidget>

class QButtonGroup;
class QStackedWidget;

namespace tallyra {

// The WhatsApp section of the settings: a two-segment selector, "Datos" (key icon) and
// "Templates" (message icon), over a stack that keeps both tabs alive. It opens on "Datos" and
// keeps its tab while it lives.
// Children: "whatsAppTabDatos", "whatsAppTabTemplates", "whatsAppTabs".
class WhatsAppPanel final : public QWidget {
    Q_OBJECT
public:
    enum class Tab { datos, templates };

    WhatsAppPanel(QWidget* datos, QWidget* templates, QWidget* parent = nullptr);

    Tab currentTab() const;
    void selectTab(Tab tab);

private:
    void refreshIcons();

    QButtonGroup* m_segments;
    QStackedWidget* m_stack;
};

} // namespace tallyra
