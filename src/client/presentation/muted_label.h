#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace tallyra {

// A wrapped note in the theme's muted tone, named `name` for the tests and the style sheet.
QLabel* mutedWrappedLabel(const QString& text, QWidget* parent, const QString& name = {});

} // namespace tallyra
