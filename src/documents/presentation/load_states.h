#pragma once

#include <QString>

class QLabel;
class QStackedWidget;
class QWidget;

namespace tallyra {

// Shows `text` as the failed load of `stack`, in place of the error shown before (if any).
QLabel* showLoadError(QStackedWidget* stack, QWidget*& shownError, const QString& text, const QString& objectName);

} // namespace tallyra
