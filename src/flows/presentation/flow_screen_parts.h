#pragma once

#include <QString>

#include <functional>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QWidget;

namespace tallyra {

// The top row of a flow page: a back arrow with its tooltip, then the title ("pageBack",
// "pageTitle").
QHBoxLayout* flowPageHeader(QWidget* page, const QString& title, const QString& backTooltip,
                            std::function<void()> onBack);

// A filled button with the plus icon.
QPushButton* addButton(const QString& text, const QString& objectName, QWidget* parent);

QLabel* mutedText(const QString& text, QWidget* parent);

} // namespace tallyra
