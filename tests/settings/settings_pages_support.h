#pragma once

#include "design_system/feedback/feedback_dialog.h"
#include "settings/presentation/page_feedback.h"
#include "support/shown_dialog.h"
#include "support/wait_until.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>

#include <functional>

namespace tallyra::test {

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

// The message of the open progress card over the page's window, or empty.
inline QString overlayMessage(QWidget* page)
{
    for (QLabel* label : page->window()->findChildren<QLabel*>(QStringLiteral("loadingOverlayMessage"))) {
        if (label->isVisible())
            return label->text();
    }
    return {};
}

// The open outcome dialog (success or error) over the page's window.
inline FeedbackDialog* waitForFeedback(QWidget* page)
{
    FeedbackDialog* found = nullptr;
    waitUntil([&] {
        for (FeedbackDialog* dialog : page->window()->findChildren<FeedbackDialog*>()) {
            if (dialog->isVisible())
                found = dialog;
        }
        return found != nullptr;
    });
    return found;
}

inline QString childText(QWidget* dialog, const char* name)
{
    auto* label = dialog->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QString();
}

inline QString feedbackTitle(QWidget* dialog) { return childText(dialog, "feedbackDialogTitle"); }
inline QString feedbackMessage(QWidget* dialog) { return childText(dialog, "feedbackDialogMessage"); }
inline QString feedbackDetails(QWidget* dialog) { return childText(dialog, "feedbackDialogDetails"); }

// Presses "Aceptar" and lets the page carry on.
inline void acceptFeedback(QWidget* dialog)
{
    if (auto* accept = dialog->findChild<QAbstractButton*>(QStringLiteral("feedbackDialogAccept")))
        accept->click();
    QCoreApplication::processEvents();
}

} // namespace tallyra::test
