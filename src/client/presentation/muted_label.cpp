/*
 * Builds a word-wrapped label in the muted tone. `parent` owns it; with a null parent the caller
 * does.
 */
#include "client/presentation/muted_label.h"

#include "design_system/theme/styling.h"

#include <QLabel>

namespace tallyra {

QLabel* mutedWrappedLabel(const QString& text, QWidget* parent, const QString& name)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    setTextTone(label, TextTone::muted);
    return label;
}

} // namespace tallyra
