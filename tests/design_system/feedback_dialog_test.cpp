/*
 * Opens error and success dialogs over a window and checks what they show and when the task
 * returned by the show call becomes ready. The tests find the dialog as a child of the window,
 * close it by its button, a click outside, Escape or destruction of the window, then process
 * events before reading isReady(). DialogFixture owns the window, so it has to outlive the dialog
 * pointers taken from it.
 */
#include "design_test_support.h"

#include "design_system/components/glyphs.h"
#include "design_system/feedback/feedback_dialog.h"
#include "core/error.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace tallyra {
namespace {

// The type name becomes part of the visible text: an error built with "disco lleno" is expected to
// read "BackupFailed: disco lleno" in the dialog.
TALLYRA_DECLARE_ERROR(BackupFailed, Error)

struct DialogFixture {
    QWidget window;
    DialogFixture()
    {
        test::applyTheme(Brightness::light, ThemePalette::warm);
        window.resize(800, 600);
        window.show();
    }
    // Searches the window again on each call, so it gives null once the dialog is deleted, where a
    // pointer saved earlier would dangle.
    FeedbackDialog* dialog() const { return window.findChild<FeedbackDialog*>(); }
    QString text(const char* name) const
    {
        auto* label = dialog()->findChild<QLabel*>(QString::fromLatin1(name));
        return label ? label->text() : QStringLiteral("<none>");
    }
};

TEST(FeedbackDialogs, ErrorDialogShowsTheErrorsTextFormAndCompletesWhenClosed)
{
    DialogFixture f;
    auto task = showErrorDialog(&f.window, std::make_exception_ptr(BackupFailed(QStringLiteral("disco lleno"))),
                                QStringLiteral("No se pudo generar el backup"));
    FeedbackDialog* dialog = f.dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->isModal() || dialog->windowModality() != Qt::NonModal);
    EXPECT_EQ(f.text("feedbackDialogTitle"), QStringLiteral("No se pudo generar el backup"));
    EXPECT_EQ(f.text("feedbackDialogMessage"), QStringLiteral("BackupFailed: disco lleno"));
    EXPECT_EQ(f.text("feedbackDialogDetails"), QStringLiteral("<none>"));
    EXPECT_EQ(dialog->icon(), Glyph::error);
    EXPECT_EQ(dialog->iconColor(), QColor(0xC0, 0x39, 0x2B));
    const QList<QPushButton*> buttons = dialog->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->text(), QStringLiteral("Aceptar"));
    EXPECT_FALSE(task.isReady());

    buttons[0]->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(task.isReady());
    // processEvents() alone does not deliver deferred deletions here, so they are sent by hand;
    // without this the lookup below could still find the closed dialog.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(f.dialog(), nullptr);
}

TEST(FeedbackDialogs, AnEmptyErrorTextKeepsTheTitleAndAnEmptyMessageLine)
{
    DialogFixture f;
    auto task = showErrorDialog(&f.window, QString(), QStringLiteral("Error"));
    auto* message = f.dialog()->findChild<QLabel*>(QStringLiteral("feedbackDialogMessage"));
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->text().isEmpty());
    // Visibility and height are checked as well as the text, since an empty label could be hidden
    // or collapse while the text check still passed.
    EXPECT_TRUE(message->isVisible());
    EXPECT_GT(message->height(), 0);
    EXPECT_EQ(f.text("feedbackDialogTitle"), QStringLiteral("Error"));
    f.dialog()->findChild<QPushButton*>()->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(task.isReady());
}

TEST(FeedbackDialogs, SuccessDialogWithSelectableDetailsClosesOnAClickOutside)
{
    DialogFixture f;
    auto task = showSuccessDialog(&f.window, QStringLiteral("El backup se guardó."), QStringLiteral("Backup listo"),
                                  QStringLiteral("/home/estudio/Documentos/tallyra/backups/tallyra_2024.db"));
    FeedbackDialog* dialog = f.dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->icon(), Glyph::checkCircleFilled);
    EXPECT_EQ(dialog->iconColor(), Theme::current().tokens().success);
    EXPECT_EQ(f.text("feedbackDialogMessage"), QStringLiteral("El backup se guardó."));
    auto* details = dialog->findChild<QLabel*>(QStringLiteral("feedbackDialogDetails"));
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->text(), QStringLiteral("/home/estudio/Documentos/tallyra/backups/tallyra_2024.db"));
    EXPECT_TRUE(details->textInteractionFlags() & Qt::TextSelectableByMouse);
    // The dialog spans the whole 800x600 window, so the barrier around the card is part of the
    // dialog and the point (5, 5) used below lands on it.
    EXPECT_EQ(dialog->geometry().size(), f.window.size());

    // A click on the card does nothing; one on the barrier closes.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, dialog->card()->geometry().center());
    QCoreApplication::processEvents();
    EXPECT_FALSE(task.isReady());
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
    QCoreApplication::processEvents();
    EXPECT_TRUE(task.isReady());
}

TEST(FeedbackDialogs, EscapeClosesAndAClosedWindowEndsTheWait)
{
    DialogFixture f;
    auto task = showSuccessDialog(&f.window, QStringLiteral("Listo"), QStringLiteral("Guardado"));
    QTest::keyClick(f.dialog(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_TRUE(task.isReady());

    auto window = std::make_unique<QWidget>();
    window->show();
    auto orphan = showErrorDialog(window.get(), QStringLiteral("x"), QStringLiteral("y"));
    // Destroying the window takes its child dialog along with no button pressed. The waiting task
    // must still complete, or its caller would stay suspended.
    window.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(orphan.isReady());
}

} // namespace
} // namespace tallyra
