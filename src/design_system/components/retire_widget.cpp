/*
 * Detaches a widget from its screen now and leaves its deletion to the event loop.
 */
#include "design_system/components/retire_widget.h"

#include <QWidget>

namespace tallyra {

void retireWidget(QWidget* part)
{
    if (!part)
        return;
    part->hide();
    part->setParent(nullptr);
    part->deleteLater();
}

} // namespace tallyra
