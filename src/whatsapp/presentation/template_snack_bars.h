#pragma once

#include "design_system/feedback/snack_bar.h"

#include <QString>

#include <chrono>

class QWidget;

namespace tallyra {

// A snack bar of the template screens on the window of `context`: advice and success for 4
// seconds, failures on the error colour.
void showTemplateSnackBar(QWidget* context, const QString& message, SnackBarKind kind = SnackBarKind::plain,
                          std::chrono::milliseconds duration = std::chrono::seconds(4));
// A failure that stays, on the error colour, until its "OK" is pressed.
void showTemplateFailureUntilOk(QWidget* context, const QString& message);

} // namespace tallyra
