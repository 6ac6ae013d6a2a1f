#pragma once

#include <QCoro/QCoroTask>

class QDialog;

namespace tallyra {

// Opens the dialog window-modally (no nested event loop) and completes with its result when it
// finishes; at once with 0 when the dialog is already gone.
QCoro::Task<int> openAndWait(QDialog* dialog);

} // namespace tallyra
