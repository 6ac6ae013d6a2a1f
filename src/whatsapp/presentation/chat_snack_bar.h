#pragma once

#include <QString>

class QWidget;

namespace tallyra {

enum class SnackBarKind;

// The chat's and the consent section's messages: a snack bar in the given look for 4 seconds.
void showChatSnackBar(QWidget* context, const QString& message, SnackBarKind kind);

} // namespace tallyra
