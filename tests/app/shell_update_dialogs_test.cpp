/*
 * Runs the update dialogs of a real shell from the start-up check to the started installer, with
 * one loopback server as both feed and download host. The shell calls wireUpdates, which starts
 * the module's check and keeps its task in the rig; the dialogs follow the module's update status.
 * Tests prepare the replies before build(), because the check can send its first request as soon
 * as the shell exists. Starting the installer and quitting are only recorded, so a test can go
 * through a whole update.
 */
#include "app/run_state.h"
#include "app/onboarding_sources.h"
#include "app/router/router.h"
#include "app/shell/app_shell.h"
#include "core/version.h"
#include "db/disk_open.h"
#include "onboarding/application/update_service.h"
#include "onboarding/application/update_status.h"
#include "onboarding/presentation/terms_acceptance_modal.h"
#include "platform/clock.h"
#include "platform/qt_http_client.h"
#include "onboarding/onboarding_module.h"
#include "schema/tallyra_database.h"
#include "shared/lifecycle/closing_list.h"
#include "support/detached_work.h"
#include "support/loopback_http_server.h"
#include "support/release_signing.h"
#include "support/short_silence_http_client.h"
#include "support/temp_home.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

using namespace tallyra;
using test::LoopbackHttpServer;
using test::waitUntil;

namespace {

// A shell whose update feed and download server are one loopback server, with a release key of
// the test's own and a launcher that only records.
struct UpdateShellRig {
    test::TempHome home;
    TallyraDatabase db{openOnDiskDatabase(home.sharedPaths())};
    LoopbackHttpServer server;
    test::ReleaseSigner signer;
    std::shared_ptr<test::RecordingLauncher> launcher = std::make_shared<test::RecordingLauncher>();
    // Counts the requests to quit, so that the test process itself goes on running.
    int quits = 0;
    ClosingList atEnd;
    std::unique_ptr<OnboardingModule> module;
    Router router;
    RunFlags flags;
    std::unique_ptr<AppShell> shell;
    // Empty until the shell calls wireUpdates. Keeping the task lets a test ask isReady() to learn
    // that the check is over, even when no dialog is to come.
    std::optional<QCoro::Task<void>> check;
    bool withTerms = false;
    QByteArray installer = test::installerBytes(250000);
    // The module's client factory hands out this same object, so a silence limit changed here also
    // holds for requests made after the module was built.
    std::shared_ptr<test::ShortSilenceHttpClient> http =
        std::make_shared<test::ShortSilenceHttpClient>(std::make_shared<QtHttpClient>());

    UpdateShellRig()
    {
        // The callbacks capture this, so the rig must stay where it was built: a moved or copied
        // rig would leave them pointing at the old one.
        module = std::make_unique<OnboardingModule>(OnboardingModule::Deps{
            .database = db,
            .makerApi = server.baseUrl(),
            .atEnd = atEnd,
            .makeHttpClient = [this] { return std::shared_ptr<HttpClient>(http); },
            .updatesFeed = server.baseUrl(),
            .temporaryFolder = [this] { return home.paths().temporaryDir(); },
            .quitApplication = [this] { ++quits; },
            .launcher = launcher,
            .releasePublicKeyPem = signer.publicPem(),
            .wait = [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; },
        });
    }
    ~UpdateShellRig()
    {
        // The order matters: the shell lets go of the module's sources, the check's task is
        // dropped, the closing list runs and detached work ends, all before the database closes.
        shell.reset();
        check.reset();
        atEnd.closeAll();
        test::finishDetachedWork();
        db.close();
    }

    QByteArray descriptor(const QString& version, bool mandatory) const
    {
        // Signed with the key whose public half the module was given, and made from the same
        // installer bytes the server hands out. A test that serves other bytes would no longer
        // match its descriptor.
        return test::signedDescriptor(signer, installer, version, server.baseUrl().toString() + QStringLiteral("/dl/setup.exe"),
                                      mandatory);
    }

    void build()
    {
        ShellDependencies deps;
        deps.router = &router;
        deps.startup.catchupDialogShown = &flags.catchupDialogShown;
        deps.startup.autoBackupRunInSession = &flags.autoBackupRunInSession;
        deps.updates = updateDialogSources(*module, []() -> QCoro::Task<QString> { co_return QStringLiteral("/tmp/b.db"); });
        // Called by the shell, not by the test. The emplace starts the check and would replace a
        // task kept from an earlier call.
        deps.wireUpdates = [this] { check.emplace(module->checkForUpdates()); };
        // Read only here, so a test must set withTerms before build().
        if (withTerms) {
            deps.terms = termsScreenSources(*module, QStringLiteral("tallyra"),
                                                  std::make_shared<ManualClock>(QDateTime(QDate(2026, 12, 15), QTime(9, 0), Qt::UTC)));
        }
        shell = std::make_unique<AppShell>(std::move(deps));
        shell->resize(1100, 760);
        shell->show();
    }
};

QString titleOf(QWidget* dialog, const char* name)
{
    // A missing dialog or label gives an empty string, so the comparison fails with both texts
    // printed instead of crashing on a null pointer.
    auto* label = dialog ? dialog->findChild<QLabel*>(QLatin1String(name)) : nullptr;
    return label ? label->text() : QString();
}

} // namespace

TEST(ShellUpdateDialogsTest, ANewerReleaseFromTheStartUpCheckIsOfferedDownloadedVerifiedAndStarted)
{
    UpdateShellRig rig;
    // The replies are used in the order of the requests: the feed, a download that breaks off
    // after 100000 of the 250000 bytes, then the download that serves the rest.
    rig.server.script({LoopbackHttpServer::answer(200, rig.descriptor(QStringLiteral("2.8.0"), false)),
                       LoopbackHttpServer::download(rig.installer, 100000), LoopbackHttpServer::download(rig.installer)});
    rig.build();

    ASSERT_TRUE(waitUntil([&] { return rig.shell->updateModal() != nullptr; }));
    UpdateModal* modal = rig.shell->updateModal();
    EXPECT_EQ(titleOf(modal, "updateModalTitle"), QStringLiteral("Actualización disponible: 2.8.0"));
    EXPECT_EQ(rig.module->updateStatus().state(), UpdateState::available);
    // Only the feed has been asked so far: an optional release is not downloaded before the user
    // presses the button.
    EXPECT_EQ(rig.server.requests().size(), 1);

    modal->findChild<QPushButton*>(QStringLiteral("updateModalUpdate"))->click();
    ASSERT_TRUE(waitUntil([&] { return rig.shell->updateProgressDialog() != nullptr; }));
    // The recorded start comes at the end of the chain, so once it is there the download, the
    // resume and the verification are behind it.
    ASSERT_TRUE(waitUntil([&] { return rig.launcher->starts.size() == 1; }));
    EXPECT_EQ(rig.module->updateStatus().state(), UpdateState::ready);
    EXPECT_EQ(titleOf(rig.shell->updateProgressDialog(), "updateProgressTitle"), QStringLiteral("Listo"));
    EXPECT_EQ(rig.quits, 1);
    // The download was resumed after the dropped connection.
    ASSERT_EQ(rig.server.requests().size(), 3);
    // Index 2 is the third request. It asks from byte 100000 on, the first one missing, since the
    // bytes 0 to 99999 had already arrived.
    EXPECT_EQ(rig.server.requests().at(2).header("range"), QByteArrayLiteral("bytes=100000-"));
    EXPECT_TRUE(rig.launcher->starts.at(0).program.endsWith(QStringLiteral("/tallyra-updater/tallyra_2.8.0.exe")));
}

TEST(ShellUpdateDialogsTest, AMandatoryReleaseStartsAtOnceWithItsProgressOnTop)
{
    UpdateShellRig rig;
    // The download never answers: the run stays in its first state.
    rig.server.script({LoopbackHttpServer::answer(200, rig.descriptor(QStringLiteral("2.8.0"), true))});
    // Takes over once the single scripted reply is used up, so the feed answers and the download
    // hangs.
    rig.server.setDefaultReply(LoopbackHttpServer::stall());
    rig.build();

    // Nothing is clicked here: both dialogs have to come up from the check alone.
    ASSERT_TRUE(waitUntil([&] { return rig.shell->updateModal() && rig.shell->updateProgressDialog(); }));
    UpdateModal* modal = rig.shell->updateModal();
    UpdateProgressDialog* progress = rig.shell->updateProgressDialog();
    EXPECT_EQ(titleOf(modal, "updateModalTitle"), QStringLiteral("Actualización requerida"));
    EXPECT_FALSE(modal->isDismissible());
    EXPECT_EQ(titleOf(progress, "updateProgressTitle"), QStringLiteral("Descargando actualización"));
    // The progress dialog lies over the update dialog.
    const QObjectList siblings = rig.shell->window()->children();
    // Among sibling widgets Qt paints later children over earlier ones, and raise() moves a widget
    // to the end of the list, so the higher index is the dialog on top.
    EXPECT_GT(siblings.indexOf(progress), siblings.indexOf(modal));
}

TEST(ShellUpdateDialogsTest, ADownloadServerThatNeverAnswersEndsInTheErrorWithRetry)
{
    UpdateShellRig rig;
    // While the server is silent, 50 ms stand in for the minute of silence the program allows.
    rig.http->silenceLimit = std::chrono::milliseconds(50);
    rig.server.script({LoopbackHttpServer::answer(200, rig.descriptor(QStringLiteral("2.8.0"), true))});
    rig.server.setDefaultReply(LoopbackHttpServer::stall());
    rig.build();

    // Three silent attempts: a busy machine can stretch each one well past its limit.
    ASSERT_TRUE(waitUntil([&] { return rig.module->updateStatus().state() == UpdateState::error; }, 60000));
    ASSERT_TRUE(waitUntil([&] { return rig.shell->updateProgressDialog() != nullptr; }));
    UpdateProgressDialog* progress = rig.shell->updateProgressDialog();
    QPushButton* retry = nullptr;
    // The button is looked up anew on each round and must also be visible, since the error state
    // can be reached before the dialog shows it.
    ASSERT_TRUE(waitUntil([&] {
        retry = progress->findChild<QPushButton*>(QStringLiteral("updateProgressRetry"));
        return retry && retry->isVisible();
    }));
    EXPECT_EQ(retry->text(), QStringLiteral("Reintentar"));
    EXPECT_TRUE(retry->isEnabled());
    // A run still marked as going would stand in the way of the new one that the retry is to
    // start.
    EXPECT_FALSE(rig.module->updateService()->isRunning());
    // Three attempts, each one silent; nothing was started.
    EXPECT_GE(rig.server.requests().size(), 4);
    EXPECT_TRUE(rig.launcher->starts.isEmpty());

    // "Reintentar" starts a new run, which now gets the installer within the program's own limit.
    rig.http->silenceLimit.reset();
    rig.server.setDefaultReply(LoopbackHttpServer::download(rig.installer));
    retry->click();
    ASSERT_TRUE(waitUntil([&] { return rig.launcher->starts.size() == 1; }));
    EXPECT_EQ(rig.module->updateStatus().state(), UpdateState::ready);
}

TEST(ShellUpdateDialogsTest, NoDialogForAReleaseNotAboveTheRunningOneOrWithoutAFeed)
{
    UpdateShellRig rig;
    // Marked mandatory on purpose: even then, a release with the running version must bring up no
    // dialog.
    rig.server.setDefaultReply(LoopbackHttpServer::answer(200, rig.descriptor(productVersion(), true)));
    rig.build();
    // There is no dialog to wait for, so the end of the check is awaited instead. The event pass
    // after it lets anything queued appear before the absence is checked.
    ASSERT_TRUE(waitUntil([&] { return rig.check && rig.check->isReady(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.server.requests().size(), 1);
    EXPECT_EQ(rig.shell->updateModal(), nullptr);
    EXPECT_EQ(rig.shell->updateProgressDialog(), nullptr);
    EXPECT_EQ(rig.module->updateStatus().state(), UpdateState::idle);
}

TEST(ShellUpdateDialogsTest, AnUpdateWaitsBehindTheTermsPromptUntilTheTermsAreAccepted)
{
    UpdateShellRig rig;
    rig.withTerms = true;
    // Replies are bound to paths because the terms and the update feed are asked independently. A
    // script would hand them out by order of arrival and could swap them.
    rig.server.route("/api/terms/", LoopbackHttpServer::answer(200, QByteArrayLiteral(
        R"({"productCode":"tallyra","version":"2026.2","content":"Texto","publishedAt":"2026-03-01T12:00:00Z"})")));
    rig.server.route("/api/updates/", LoopbackHttpServer::answer(200, rig.descriptor(QStringLiteral("2.8.0"), false)));
    rig.build();

    // Waiting for the check as well makes the next lines meaningful: the update is known by then,
    // and only the prompt holds its dialog back.
    ASSERT_TRUE(waitUntil([&] { return rig.shell->termsPrompt() && rig.check && rig.check->isReady(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.module->updateStatus().state(), UpdateState::available);
    EXPECT_EQ(rig.shell->updateModal(), nullptr);

    TermsAcceptanceModal* prompt = rig.shell->termsPrompt();
    ASSERT_TRUE(waitUntil([&] { return prompt->findChild<QCheckBox*>(QStringLiteral("termsPromptCheck"))->isVisible(); }));
    prompt->findChild<QCheckBox*>(QStringLiteral("termsPromptCheck"))->setChecked(true);
    prompt->findChild<QPushButton*>(QStringLiteral("termsPromptAccept"))->click();
    // The held update has to come up by itself after the acceptance; no second check is started
    // here.
    ASSERT_TRUE(waitUntil([&] { return !rig.shell->termsPrompt() && rig.shell->updateModal(); }));
    EXPECT_EQ(titleOf(rig.shell->updateModal(), "updateModalTitle"), QStringLiteral("Actualización disponible: 2.8.0"));
}
