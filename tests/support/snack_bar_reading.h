#pragma once

#include "design_system/feedback/snack_bar.h"

#include <QStringList>

namespace tallyra::test {

// The snack bars queued on the widget's window, oldest first; they are dismissed.
inline QStringList takeSnackBars(QWidget* widget)
{
    QStringList messages;
    SnackBarHost* host = SnackBarHost::of(widget);
    while (SnackBar* bar = host->current()) {
        messages << bar->request().message;
        host->dismissCurrent();
    }
    return messages;
}

} // namespace tallyra::test
