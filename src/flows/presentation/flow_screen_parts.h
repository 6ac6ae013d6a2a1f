#pragma once

#include <QString>

#include <functional>

class QHBoxLayout;
class QLabel;
class QPainter;
class QPushButton;
class QStackedWidget;
class QStyleOptionViewItem;
class QWidget;

namespace tallyra {

// The top row of a flow page: a back arrow with its tooltip, then the title ("pageBack",
// "pageTitle").
QHBoxLayout* flowPageHeader(QWidget* page, const QString& title, const QString& backTooltip,
                            std::function<void()> onBack);

// A filled button with the plus icon.
QPushButton* addButton(const QString& text, const QString& objectName, QWidget* parent);

QLabel* mutedText(const QString& text, QWidget* parent);

// The faint wash of a list row under the pointer.
void paintRowHover(QPainter* painter, const QStyleOptionViewItem& option);

// A page's states before its content: a spinner ("spinnerName", shown first) and an error
// ("errorName" with `errorText`); the page adds its own after them.
QStackedWidget* loadingStates(QWidget* parent, const QString& spinnerName, const QString& errorName,
                              const QString& errorText);

} // namespace tallyra
