#pragma once

#include "settings/presentation/page_feedback.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>

#include <functional>

namespace tallyra::test {

// Lets the event loop and the database worker run until `done` holds (false after 5 s).
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// The open dialog of that object name under `root`, or null.
inline QDialog* openDialog(QWidget* root, const QString& objectName = {})
{
    for (QDialog* dialog : root->findChildren<QDialog*>()) {
        if (dialog->isVisible() && (objectName.isEmpty() || dialog->objectName() == objectName))
            return dialog;
    }
    return nullptr;
}

inline QDialog* waitForDialog(QWidget* root, const QString& objectName = {})
{
    QDialog* found = nullptr;
    waitUntil([&] { return (found = openDialog(root, objectName)) != nullptr; });
    return found;
}

inline QString dialogText(QDialog* dialog)
{
    auto* label = dialog->findChild<QLabel*>(QStringLiteral("dialogText"));
    return label ? label->text() : QString();
}

inline QString dialogTitle(QDialog* dialog)
{
    return dialog->windowTitle();
}

// Presses the dialog's button with that text; false when there is none.
inline bool pressButton(QWidget* root, const QString& text)
{
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        if (button->text() == text && button->isVisible()) {
            button->click();
            return true;
        }
    }
    return false;
}

// Closes the dialog and lets the page carry on.
inline void closeDialog(QDialog* dialog, const QString& button)
{
    pressButton(dialog, button);
    QCoreApplication::processEvents();
}

inline QString overlayMessage(QWidget* page)
{
    auto* label = page->window()->findChild<QLabel*>(QStringLiteral("loadingMessage"));
    return label ? label->text() : QString();
}

} // namespace tallyra::test
