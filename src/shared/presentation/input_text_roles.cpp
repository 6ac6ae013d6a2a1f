/*
 * Sets the colour in the label's own palette, so it applies without a theme rule too.
 */
#include "shared/presentation/input_text_roles.h"

#include <QLabel>

namespace tallyra {

void markAsErrorText(QLabel* label)
{
    label->setProperty("role", QStringLiteral("error"));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0xB3, 0x26, 0x1E));
    label->setPalette(palette);
}

} // namespace tallyra
