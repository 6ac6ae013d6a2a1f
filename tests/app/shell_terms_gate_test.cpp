/*
 * Checks when the terms prompt covers the shell, with the terms fetched from a loopback server and
 * the acceptance kept in a real database file. A test sets the server's reply, and stores any
 * earlier acceptance, before it calls build(), since the shell then reads both. It next waits on
 * the event loop for the prompt or for settled(), and only after that looks at the prompt, the
 * sidebar and the requests the server has counted.
 */
#include "app/run_state.h"
#include "app/onboarding_sources.h"
#include "app/router/router.h"
#include "app/shell/app_shell.h"
#include "db/disk_open.h"
#include "onboarding/application/terms_service.h"
#include "onboarding/onboarding_module.h"
#include "onboarding/presentation/terms_acceptance_modal.h"
#include "platform/clock.h"
#include "schema/tallyra_database.h"
#include "shared/lifecycle/closing_list.h"
#include "support/loopback_http_server.h"
#include "support/run_task.h"
#include "support/temp_home.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QPushButton>

using namespace tallyra;
using test::LoopbackHttpServer;
using test::runTask;
using test::waitUntil;

namespace {

const QDateTime kNow(QDate(2026, 3, 2), QTime(15, 0), Qt::UTC);

// The version goes into the JSON text unescaped, so it must not hold a quote or a backslash.
// Spaces are kept as given, which the "abc " case depends on.
QByteArray termsBody(const QString& version)
{
    return QStringLiteral(R"({"productCode":"tallyra","version":"%1","content":"Texto","publishedAt":"2026-03-01T12:00:00Z"})")
        .arg(version)
        .toUtf8();
}

// A shell whose terms come from the maker's API played on loopback and a real database file.
struct GateRig {
    test::TempHome home;
    TallyraDatabase db{openOnDiskDatabase(home.sharedPaths())};
    LoopbackHttpServer server;
    ClosingList atEnd;
    // Members are built in the order they are declared, so the database, the server and the
    // closing list must stand above the module that takes them.
    OnboardingModule module{OnboardingModule::Deps{.database = db, .makerApi = server.baseUrl(), .atEnd = atEnd}};
    Router router;
    RunFlags flags;
    std::unique_ptr<AppShell> shell;

    ~GateRig()
    {
        // The shell goes first because it holds pointers to the router and the flags and sources
        // over the module. The closing list then runs while the database is still open.
        shell.reset();
        atEnd.closeAll();
        db.close();
    }

    void build()
    {
        ShellDependencies deps;
        deps.router = &router;
        deps.startup.catchupDialogShown = &flags.catchupDialogShown;
        deps.startup.autoBackupRunInSession = &flags.autoBackupRunInSession;
        deps.terms = termsScreenSources(module, QStringLiteral("tallyra"), std::make_shared<ManualClock>(kNow));
        shell = std::make_unique<AppShell>(std::move(deps));
        shell->resize(1000, 700);
        shell->show();
    }

    // Both values settled (loaded or failed) and the shell has answered them.
    bool settled()
    {
        // An error counts as settled too. Without that, the offline and server error cases would
        // wait until the time limit.
        const auto done = [](const CachedFutureBase& cache) {
            return cache.state() == CachedFutureBase::State::data || cache.state() == CachedFutureBase::State::error;
        };
        return shell->isReady() && done(module.currentTerms(QStringLiteral("tallyra")))
               && done(module.localTermsAcceptance());
    }
};

TEST(ShellTermsGateTest, NeverAcceptedTermsShowOnlyThePromptUntilAccepted)
{
    GateRig rig;
    // A default reply answers every request, which matters here because the terms are fetched a
    // second time after the acceptance.
    rig.server.setDefaultReply(LoopbackHttpServer::answer(200, termsBody(QStringLiteral("2026.2"))));
    rig.build();
    ASSERT_TRUE(waitUntil([&] { return rig.shell->termsPrompt() && rig.shell->termsPrompt()->isVisible(); }));
    EXPECT_FALSE(rig.shell->sidebar()->isVisible());
    // Ctrl+K cannot reach the palette over the prompt.
    rig.shell->openCommandPalette();
    // Gives a palette whose opening was only queued the chance to appear before its absence is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.shell->palette(), nullptr);

    TermsAcceptanceModal* prompt = rig.shell->termsPrompt();
    ASSERT_TRUE(waitUntil([&] { return prompt->findChild<QCheckBox*>(QStringLiteral("termsPromptCheck"))->isVisible(); }));
    prompt->findChild<QCheckBox*>(QStringLiteral("termsPromptCheck"))->setChecked(true);
    prompt->findChild<QPushButton*>(QStringLiteral("termsPromptAccept"))->click();
    // The prompt alone is not enough to wait for: the second fetch must also have ended before the
    // requests are counted. The prompt pointer must not be used after this.
    ASSERT_TRUE(waitUntil([&] { return !rig.shell->termsPrompt() && rig.settled(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.shell->termsPrompt(), nullptr);
    EXPECT_TRUE(rig.shell->sidebar()->isVisible());
    // The exact comparison works because the shell's clock is a ManualClock standing at kNow.
    EXPECT_EQ(runTask(rig.module.termsService()->getLocalAcceptance()),
              (TermsAcceptance{QStringLiteral("2026.2"), kNow}));
    // Fetched again after the acceptance, to compare anew.
    EXPECT_EQ(rig.server.requests().size(), 2);
}

TEST(ShellTermsGateTest, NoPromptWhenTheTermsCannotBeFetchedOrDifferOnlyInCaseAndSpaces)
{
    struct Case {
        const char* name;
        LoopbackHttpServer::Reply reply;
        std::optional<QString> accepted;
        bool prompt;
    };
    // The third case stores " ABC" and serves "abc ": trimmed and in one case both read "abc", so
    // no prompt is due. Stored "2026.1" against served "2026.2" does differ and brings it up.
    const Case cases[] = {
        {"offline", LoopbackHttpServer::closeConnection(), std::nullopt, false},
        {"server error", LoopbackHttpServer::answer(500), std::nullopt, false},
        {"only case and spaces differ", LoopbackHttpServer::answer(200, termsBody(QStringLiteral("abc "))),
         QStringLiteral(" ABC"), false},
        {"same version", LoopbackHttpServer::answer(200, termsBody(QStringLiteral("2026.2"))),
         QStringLiteral("2026.2"), false},
        {"newer version", LoopbackHttpServer::answer(200, termsBody(QStringLiteral("2026.2"))),
         QStringLiteral("2026.1"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GateRig rig;
        rig.server.setDefaultReply(c.reply);
        // Stored before the shell exists, so that its first comparison already finds this
        // acceptance.
        if (c.accepted)
            runTask(rig.module.termsService()->accept(kNow, *c.accepted));
        rig.build();
        ASSERT_TRUE(waitUntil([&] { return rig.settled(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(rig.shell->termsPrompt() != nullptr, c.prompt);
        EXPECT_EQ(rig.shell->sidebar()->isVisible(), !c.prompt);
    }
}

} // namespace
