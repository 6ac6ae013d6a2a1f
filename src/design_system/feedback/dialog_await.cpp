#include "design_system/feedback/dialog_await.h"

#include "design_system/feedback/dialog_await.h"

namespace tallyra {

QCoro::Task<int> openAndWait(QDialog* dialog)
{
    return awaitDialog(dialog);
}

} // namespace tallyra
