/*
 * Builds two widgets: an error label that becomes a stack's current page, and a list view that
 * owns its delegate.
 */
#include "documents/presentation/screen_parts.h"

#include "design_system/theme/styling.h"

#include <QLabel>
#include <QListView>
#include <QStackedWidget>

namespace tallyra {

QLabel* showLoadError(QStackedWidget* stack, QWidget*& shownError, const QString& text, const QString& objectName)
{
    // Deletion waits for the event loop, so the old label stays in the stack until then.
    if (shownError)
        shownError->deleteLater();
    auto* error = new QLabel(text, stack);
    error->setObjectName(objectName);
    error->setAlignment(Qt::AlignCenter);
    error->setWordWrap(true);
    setTextTone(error, TextTone::error);
    shownError = error;
    stack->addWidget(error);
    stack->setCurrentWidget(error);
    return error;
}

QListView* makeRowList(const QString& objectName, QAbstractItemModel* model, QAbstractItemDelegate* delegate,
                       const QString& accessibleName, QWidget* parent)
{
    auto* view = new QListView(parent);
    view->setObjectName(objectName);
    view->setModel(model);
    // setItemDelegate takes no ownership; parenting makes the view delete the delegate, so each
    // list needs its own.
    delegate->setParent(view);
    view->setItemDelegate(delegate);
    view->setFrameShape(QFrame::NoFrame);
    view->setMouseTracking(true);
    // The view takes one item's size hint for all, so every row must be equally tall.
    view->setUniformItemSizes(true);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setAccessibleName(accessibleName);
    view->viewport()->setAutoFillBackground(false);
    return view;
}

} // namespace tallyra
