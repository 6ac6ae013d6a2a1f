/*
 * Asks a confirmation question three times and answers it by the confirming button, the cancelling
 * button and Escape. A small coroutine awaits the answer and stores it in an optional owned by the
 * test, which finds the open dialog by its object name and drives it with simulated input. An
 * empty optional means that no answer has come yet, which keeps it apart from a no.
 */
#include "design_system/feedback/confirm_dialog.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <optional>

namespace tallyra {
namespace {

// A QCoro task starts running when it is called, so the dialog is already open when this first
// returns to the test. `answer` is written later and must outlive the wait.
QCoro::Task<void> ask(QWidget* parent, std::optional<bool>* answer)
{
    Confirmation question{QStringLiteral("question"), QStringLiteral("Eliminar precio"),
                          QStringLiteral("¿Eliminar el precio?"), QStringLiteral("Eliminar"), ButtonVariant::danger};
    auto asking = askConfirmation(parent, std::move(question));
    *answer = co_await std::move(asking);
}

QDialog* shownQuestion(QWidget& window)
{
    QDialog* dialog = window.findChild<QDialog*>(QStringLiteral("question"));
    return dialog && dialog->isVisible() ? dialog : nullptr;
}

// Only the confirming button answers yes; "Cancelar" and Escape answer no. Each question is gone
// once answered.
TEST(ConfirmDialogTest, OnlyTheConfirmingButtonAnswersYes)
{
    enum class Way { confirm, cancel, escape };
    for (const Way way : {Way::confirm, Way::cancel, Way::escape}) {
        QWidget window;
        window.show();
        std::optional<bool> answer;
        auto running = ask(&window, &answer);
        QDialog* dialog = shownQuestion(window);
        ASSERT_NE(dialog, nullptr);
        // The dialog may be deleted later than the answer arrives, so the guard lets the wait
        // below cover both events without touching a dead pointer.
        QPointer<QDialog> guard(dialog);
        EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("confirmTitle"))->text(), QStringLiteral("Eliminar precio"));
        EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("confirmText"))->text(), QStringLiteral("¿Eliminar el precio?"));
        auto* accept = dialog->findChild<QPushButton*>(QStringLiteral("confirmAccept"));
        EXPECT_EQ(accept->property("brivantVariant").toString(), QStringLiteral("danger"));
        switch (way) {
        case Way::confirm:
            QTest::mouseClick(accept, Qt::LeftButton);
            break;
        case Way::cancel:
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("confirmCancel")), Qt::LeftButton);
            break;
        case Way::escape:
            QTest::keyClick(dialog, Qt::Key_Escape);
            break;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value() && guard.isNull(); }, 30000));
        EXPECT_EQ(*answer, way == Way::confirm);
    }
}

} // namespace
} // namespace tallyra
