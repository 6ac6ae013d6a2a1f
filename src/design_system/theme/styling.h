#pragma once

#include "design_system/theme/text_theme.h"

#include <Qt>

class QAbstractButton;
class QFrame;
class QWidget;

namespace tallyra {

// Hooks into the application style sheet: each sets a dynamic property that the theme's
// selectors match, so the look follows every theme change without further code.

// The text style of a label (or any text widget).
void setTextRole(QWidget* widget, TextRole role);

// A text colour other than the default onSurface.
enum class TextTone { variant, muted, primary, error, success, warning, info };
void setTextTone(QWidget* widget, TextTone tone);

// Push buttons are outlined by default; `danger` is filled in the error colour (an irreversible
// deletion).
enum class ButtonVariant { outlined, filled, tonal, text, danger };
void setButtonVariant(QAbstractButton* button, ButtonVariant variant);

// A card: raised container colour, hairline edge, corners of radius 8.
void setCard(QFrame* frame);
// A chip: sunken background, hairline edge, labelMedium.
void setChip(QWidget* widget);
// An input field drawn in the error colour.
void setFieldError(QWidget* field, bool error);

// A hairline divider.
QFrame* makeDivider(Qt::Orientation orientation, QWidget* parent = nullptr);

// Re-reads the style sheet rules of a widget after one of its properties changed.
void repolish(QWidget* widget);

} // namespace tallyra
