#include "design_system/components/button_content.h"

#include <QLayout>
#include <QPushButton>

namespace tallyra {

void fitButtonToContent(QPushButton* button)
{
    QLayout* layout = button->layout();
    if (!layout)
        return;
    // The texts take their style sheet fonts now, so the layout measures the real lines.
    button->ensurePolished();
    for (QWidget* child : button->findChildren<QWidget*>())
        child->ensurePolished();
    layout->invalidate();
    button->setMinimumHeight(layout->minimumSize().height());
}

} // namespace tallyra
