/*
 * Shows a load failure as a page of a QStackedWidget, in place of the label left by the previous
 * failure.
 */
#include "documents/presentation/load_states.h"

#include "design_system/theme/styling.h"

#include <QLabel>
#include <QStackedWidget>

namespace tallyra {

QLabel* showLoadError(QStackedWidget* stack, QWidget*& shownError, const QString& text, const QString& objectName)
{
    if (shownError)
        shownError->deleteLater();
    auto* error = new QLabel(text, stack);
    error->setObjectName(objectName);
    error->setAlignment(Qt::AlignCenter);
    error->setWordWrap(true);
    setTextTone(error, TextTone::error);
    // Handed back through the caller's pointer, so the next failure can find this page and delete
    // it.
    shownError = error;
    stack->addWidget(error);
    stack->setCurrentWidget(error);
    return error;
}

} // namespace tallyra
