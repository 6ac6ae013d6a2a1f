/*
 * Runs the whole application twice against a temporary home and a loopback server, once flagged as
 * crashed and once not, and watches the shell's start-up. Each pass waits for the database, then
 * for the shell, and only then reads the pending flag. In the crashed pass the remaining start-up
 * tasks finish only after the dialog is answered.
 */
#include "app_test_support.h"
#include "app/providers.h"
#include "app/shell/app_shell.h"
#include "app/tallyra_app.h"
#include "onboarding/application/support_state.h"
#include "onboarding/account_services.h"
#include "onboarding/onboarding_module.h"
#include "onboarding/presentation/crash_prompt_dialog.h"
#include "support/loopback_http_server.h"
#include "support/temp_home.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QMainWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace tallyra;

// The flag the running marker gives the composition root reaches the shell's start-up: after
// an unclean end the window offers the report once; after a clean one it offers nothing.
TEST(CrashOfferTest, TheStartAfterAnUncleanEndOffersTheReportOnce)
{
    for (const bool crashed : {true, false}) {
        SCOPED_TRACE(crashed);
        test::TempHome home;
        test::LoopbackHttpServer server;
        Providers::Overrides overrides = test::overridesFor(home, server);
        overrides.crashDetected = crashed;
        Providers providers(std::move(overrides));
        TallyraApp app(providers);
        app.start();
        ASSERT_TRUE(test::waitForState(app.databaseInit(), DatabaseInit::State::succeeded));
        AppShell* shell = nullptr;
        // The shell is looked up by polling because a succeeded database state doesn't mean the
        // window holds it yet; the lambda stores the pointer as it tests it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return (shell = app.window()->findChild<AppShell*>()) != nullptr; },
                                    test::kPatienceMs));
        QSignalSpy finished(shell, &AppShell::startupTasksFinished);
        CrashReportFlag& flag = providers.onboarding().account().crashFlag();
        EXPECT_EQ(flag.isPending(), crashed);

        if (!crashed) {
            ASSERT_TRUE(finished.wait(20000));
            EXPECT_EQ(app.window()->findChild<CrashPromptDialog*>(), nullptr);
            continue;
        }
        CrashPromptDialog* dialog = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (dialog = app.window()->findChild<CrashPromptDialog*>()) != nullptr && dialog->isVisible(); },
            test::kPatienceMs));
        // The spy was attached before the dialog was awaited, so an early finish would already be
        // recorded here.
        EXPECT_TRUE(finished.isEmpty()) << "the other start-up tasks wait for the offer";
        auto* ignore = dialog->findChild<QPushButton*>(QStringLiteral("crash_ignore_button"));
        ASSERT_NE(ignore, nullptr);
        ignore->click();
        // Checked with no event processing after the click, so the button's handler must clear the
        // flag synchronously.
        EXPECT_FALSE(flag.isPending());
        ASSERT_TRUE(finished.wait(20000));
    }
}
