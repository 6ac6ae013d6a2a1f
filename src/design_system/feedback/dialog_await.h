#pragma once

#include <QCoro/QCoroTask>

class QDialog;

namespace tallyra {

// Opens the dialog window-modally (no nested event loop) and completes with its result when it
// finishes; with 0 when it is destroyed without finishing, or at once when it is already gone.
QCoro::Task<int> awaitDialog(QDialog* dialog);

} // namespace tallyra
