#pragma once

#include <QString>
#include <QStringView>

namespace tallyra {

// The interface size; stored as its code in app_preferences.ui_size.
enum class UiSize { small, medium, large };

constexpr UiSize kDefaultUiSize = UiSize::medium;

// "small", "medium" or "large".
QString codeOf(UiSize value);
// The value whose code equals `code` exactly; otherwise an ArgumentValueError naming "code"
// with the message "unknown UiSize".
UiSize uiSizeFromCode(QStringView code);

} // namespace tallyra
