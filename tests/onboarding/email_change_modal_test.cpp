/*
 * Drives the e-mail code dialog with key presses and clicks against a loopback account that gives
 * two unusable answers and then a good one. The requests to the confirm endpoint are counted along
 * the way, which tells a question put to the user from a code really sent. The steps depend on
 * their order: the first unusable answer brings the modal to the state in which it asks, and the
 * later steps send the code still standing in its field.
 */
#include "onboarding_test_support.h"

#include "onboarding/application/profile_update_service.h"
#include "onboarding/presentation/email_change_confirmation_modal.h"
#include "support/shown_dialog.h"
#include "support/wait_until.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace tallyra;
using test::LoopbackHttpServer;
using test::waitUntil;

// A code that reached the account and came back without a usable answer may have confirmed the
// change: sending a code again, by Enter or by "Confirmar", asks first.
TEST(EmailChangeModalTest, ACodeAnsweredUnusablyIsSentAgainOnlyAfterAsking)
{
    test::OnboardingRig rig;
    // Counts over the server's whole log at each call, so the figures are running totals: 1 after
    // the first try, still 1 after two refusals, then 2 and 3.
    const auto confirms = [&rig] {
        qsizetype sent = 0;
        for (const test::ReceivedRequest& request : rig.server.requests())
            sent += request.path == "/api/confirm-email-change" ? 1 : 0;
        return sent;
    };
    QWidget host;
    host.resize(600, 500);
    host.show();
    QPointer<EmailChangeConfirmationModal> modal = new EmailChangeConfirmationModal(
        rig.account().profileUpdateService(), QStringLiteral("nuevo@estudio.com"), &host);
    // Returns at once, so the test can go on driving the modal; exec() would hold it here in an
    // event loop of its own.
    modal->QDialog::show();
    QSignalSpy finished(modal.data(), &EmailChangeConfirmationModal::submitFinished);
    const auto errorText = [&modal] { return modal->findChild<QLabel*>(QStringLiteral("emailCodeError"))->text(); };

    // The status says success but the body is no JSON, which gives an unreadable answer rather
    // than a refusal.
    rig.server.setDefaultReply(LoopbackHttpServer::answer(200, "<html>ok</html>"));
    QTest::keyClicks(modal->codeField(), QStringLiteral("123456"));
    QTest::keyClick(modal->codeField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    EXPECT_EQ(errorText(),
              QStringLiteral("La respuesta de tu cuenta no se pudo leer: no se sabe si recibió el código."));
    EXPECT_EQ(confirms(), 1);

    // Enter and "Confirmar" each ask; a no sends nothing and keeps the code.
    QTest::keyClick(modal->codeField(), Qt::Key_Return);
    QDialog* question = test::waitForDialog(modal, QStringLiteral("reconfirmEmailCodeConfirm"));
    ASSERT_NE(question, nullptr);
    question->findChild<QPushButton*>(QStringLiteral("confirmCancel"))->click();
    QTest::mouseClick(modal->confirmButton(), Qt::LeftButton);
    question = test::waitForDialog(modal, QStringLiteral("reconfirmEmailCodeConfirm"));
    ASSERT_NE(question, nullptr);
    question->findChild<QPushButton*>(QStringLiteral("confirmCancel"))->click();
    // Runs the events that the refusals left queued, so a request started from one of them has its
    // chance to show in the count below.
    QCoreApplication::processEvents();
    EXPECT_EQ(confirms(), 1);
    EXPECT_EQ(modal->codeField()->text(), QStringLiteral("123456"));

    // Said yes: a 504 is no usable answer either; then the account confirms.
    rig.server.setDefaultReply(LoopbackHttpServer::answer(504));
    QTest::mouseClick(modal->confirmButton(), Qt::LeftButton);
    question = test::waitForDialog(modal, QStringLiteral("reconfirmEmailCodeConfirm"));
    ASSERT_NE(question, nullptr);
    // The signal has already fired for the first try. Waiting for more than this count keeps that
    // old signal from ending the wait early, and isSubmitting() must drop too so that the next
    // click finds the modal idle.
    const int before = finished.count();
    question->findChild<QPushButton*>(QStringLiteral("confirmAccept"))->click();
    ASSERT_TRUE(waitUntil([&] { return finished.count() > before && !modal->isSubmitting(); }));
    EXPECT_EQ(errorText(),
              QStringLiteral("El servidor de tu cuenta respondió con un error: no se sabe si recibió el código."));
    EXPECT_EQ(confirms(), 2);

    rig.server.setDefaultReply(
        LoopbackHttpServer::answer(200, R"({"email":"nuevo@estudio.com","emailVerifiedAt":"2026-03-02T15:30:00Z"})"));
    QTest::mouseClick(modal->confirmButton(), Qt::LeftButton);
    question = test::waitForDialog(modal, QStringLiteral("reconfirmEmailCodeConfirm"));
    ASSERT_NE(question, nullptr);
    question->findChild<QPushButton*>(QStringLiteral("confirmAccept"))->click();
    // Success shows as the modal closing, so its result is read only after that.
    ASSERT_TRUE(waitUntil([&] { return !modal->isVisible(); }));
    EXPECT_EQ(modal->result(), QDialog::Accepted);
    EXPECT_EQ(confirms(), 3);
}
