#pragma once

#include <QString>

class QAbstractItemDelegate;
class QAbstractItemModel;
class QLabel;
class QListView;
class QStackedWidget;
class QWidget;

namespace tallyra {

// Shows `text` as the failed load of `stack`, in place of the error shown before (if any).
QLabel* showLoadError(QStackedWidget* stack, QWidget*& shownError, const QString& text, const QString& objectName);

// A list of painted rows over `model`: no frame or selection, hover shown, scrolled by pixel.
QListView* makeRowList(const QString& objectName, QAbstractItemModel* model, QAbstractItemDelegate* delegate,
                       const QString& accessibleName, QWidget* parent);

} // namespace tallyra
