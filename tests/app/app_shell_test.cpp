/*
 * Drives the application shell through real Qt events: mouse clicks on the rail, key presses sent
 * to whichever widget has the focus, and waits that spin the event loop. Most cases hand the shell
 * a set of ports made of lambdas that count their calls, so what the shell did is read from
 * counters, run flags and captured log records; one case runs on real providers over a temporary
 * home. The ports and flags are locals passed by reference or address, so they are declared before
 * the shell that uses them. The start-up cases wait for the shell's signals, the palette cases for
 * its list to reach a known size, and the last two cases exercise the rail alone.
 */
#include "app_test_support.h"
#include "shared/logging/scoped_log_capture.h"
#include "app/providers.h"
#include "app/router/router.h"
#include "app/router/router_frame.h"
#include "app/run_state.h"
#include "app/shell/app_shell.h"
#include "app/shell/nav_sidebar.h"
#include "design_system/theme/theme.h"
#include "client/domain/client_repository.h"
#include "schema/tallyra_database.h"
#include "platform/in_memory_secure_store.h"
#include "platform/url_opener.h"
#include "settings/application/preference_notifiers.h"
#include "settings/domain/app_preferences_repository.h"
#include "settings/settings_module.h"
#include "settings/settings_module_internals.h"
#include "shared/logging/scoped_log_capture.h"
#include "support/run_task.h"
#include "support/temp_home.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QDir>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include <cstdlib>
#include <stdexcept>

using namespace tallyra;

namespace {

// The smallest set of ports a shell starts with here: no vault, no client list, no change watcher.
// The returned struct holds the addresses of the router and of the flags and a reference to the
// counter, so all three must outlive every shell built from it. The flags sit outside the shell on
// purpose: a second shell given the same ones sees what the first already did.
ShellDependencies plainDependencies(Router& router, RunFlags& flags, int& backups)
{
    ShellDependencies deps;
    deps.router = &router;
    deps.startup.catchupDialogShown = &flags.catchupDialogShown;
    deps.startup.autoBackupRunInSession = &flags.autoBackupRunInSession;
    // The capture lives in the closure and not in the coroutine's frame, so the stored function
    // has to exist for as long as a task started from it may still run.
    deps.startup.autoBackup = [&backups]() -> QCoro::Task<void> {
        ++backups;
        co_return;
    };
    return deps;
}

// Connects first and then spins the event loop until the signal arrives or 30 seconds pass, in
// which case it returns false. It cannot see a signal emitted earlier, so call it right after
// building the shell, before anything else processes events.
bool waitForStartup(AppShell& shell)
{
    bool finished = false;
    QObject::connect(&shell, &AppShell::startupTasksFinished, [&finished] { finished = true; });
    return QTest::qWaitFor([&] { return finished; }, 30000);
}

// A first page that reports when its data reached the screen, as the clients list does.
class LoadingPage final : public QWidget {
    Q_OBJECT
Q_SIGNALS:
    // The test emits this itself, which lets it choose the moment the page counts as loaded.
    // Declaring a signal in a .cpp file is why the .moc file is included at the very end.
    void loadFinished();
};

} // namespace

// The automatic backup holds the database worker: it waits for the first page's reads, and
// runs anyway when the page never reports them.
TEST(AppShellTest, TheStartupBackupWaitsForTheFirstPagesData)
{
    for (const bool pageReports : {true, false}) {
        SCOPED_TRACE(pageReports ? "page reports its load" : "page never reports");
        Router router;
        RunFlags flags;
        int backups = 0;
        ShellDependencies deps = plainDependencies(router, flags, backups);
        // The two limits make the cause unambiguous. 60000 ms is longer than the 30000 ms the test
        // waits below, so in the first case only the page's signal can release the backup in time;
        // 20 ms lets the second case reach the limit quickly, with no signal at all.
        deps.firstScreenWait = pageReports ? std::chrono::milliseconds(60000) : std::chrono::milliseconds(20);
        AppShell shell(std::move(deps));
        auto* page = new LoadingPage;
        shell.setPage(page);
        bool started = false;
        bool finished = false;
        QObject::connect(&shell, &AppShell::startupTasksStarted, [&started] { started = true; });
        QObject::connect(&shell, &AppShell::startupTasksFinished, [&finished] { finished = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return shell.isReady(); }, 30000));
        if (pageReports) {
            // One round of events gives a backup that does not wait the chance to show itself. The
            // check is left out of the other case, where the 20 ms may already be over by now.
            QCoreApplication::processEvents();
            EXPECT_FALSE(started);
            EXPECT_EQ(backups, 0);
            Q_EMIT page->loadFinished();
        }
        // In the second case nothing was emitted, so getting here rests on the time limit alone.
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 30000));
        EXPECT_TRUE(started);
        EXPECT_EQ(backups, 1);
    }
}

// The vault's start-up ports: counts the initialisations and keeps the delays handed on.
ShellDependencies withVault(ShellDependencies deps, RunFlags& flags, int& inits, QList<int>& delays,
                            std::function<QCoro::Task<int>()> readDelay)
{
    // Kept with the run's other flags, so that rebuilding the shell does not initialise the vault
    // again.
    deps.startup.vaultStartupInitDone = &flags.vaultStartupInitDone;
    deps.startup.initVault = [&inits]() -> QCoro::Task<void> {
        ++inits;
        co_return;
    };
    deps.startup.readAutoLockSeconds = std::move(readDelay);
    // Records the value instead of applying it: a delay read as 120 shows up as the list {120},
    // and an empty list means that nothing was handed on.
    deps.startup.applyAutoLockSeconds = [&delays](int seconds) { delays.append(seconds); };
    return deps;
}

TEST(AppShellTest, StartupTasksRunOncePerRunEvenWhenTheShellIsBuiltAgain)
{
    ScopedLogCapture log;
    Router router;
    RunFlags flags;
    int backups = 0;
    int vaultInits = 0;
    QList<int> delays;
    auto readDelay = []() -> QCoro::Task<int> { co_return 120; };
    {
        // The first shell is destroyed at the end of this block while the flags and counters stay,
        // which is the state a rebuilt shell finds within the same run.
        AppShell first(withVault(plainDependencies(router, flags, backups), flags, vaultInits, delays, readDelay));
        // Readiness needs the event loop: straight after construction the shell is not ready yet.
        EXPECT_FALSE(first.isReady());
        ASSERT_TRUE(waitForStartup(first));
        EXPECT_TRUE(first.isReady());
    }
    EXPECT_EQ(backups, 1);
    EXPECT_TRUE(flags.catchupDialogShown.value());
    EXPECT_TRUE(flags.autoBackupRunInSession.value());

    AppShell second(withVault(plainDependencies(router, flags, backups), flags, vaultInits, delays, readDelay));
    // The finished signal comes from the second shell too, although its once-per-run steps are
    // skipped; otherwise this wait would time out.
    ASSERT_TRUE(waitForStartup(second));
    EXPECT_EQ(backups, 1);
    EXPECT_EQ(vaultInits, 1);
    EXPECT_EQ(delays, QList<int>{120});
    EXPECT_TRUE(flags.vaultStartupInitDone.value());

    // The steps whose features are missing say so in the log rather than pass silently.
    QStringList messages;
    for (const LogRecord& record : log.recordsOf(QStringLiteral("tallyra.app.shell")))
        messages << record.message;
    // One record from two shells, because the catch-up step is a once-per-run step. The timer
    // message below appears twice, once for each shell, since that step is reached every time the
    // tasks run.
    EXPECT_EQ(messages.filter(QStringLiteral("catch-up prompt skipped")).size(), 1);
    EXPECT_EQ(messages.filter(QStringLiteral("template sync timer not started")).size(), 2);
}

TEST(AppShellTest, AnUnreadableDelayKeepsTheVaultsDefaultAndAFailingVaultStopsTheTasks)
{
    ScopedLogCapture log;
    Router router;
    {
        RunFlags flags;
        int backups = 0;
        int inits = 0;
        QList<int> delays;
        // With no co_await or co_return in its body this lambda is an ordinary function, not a
        // coroutine: the exception leaves the call itself instead of being stored in a task and
        // rethrown when awaited. The start-up code has to catch it at the call as well.
        AppShell shell(withVault(plainDependencies(router, flags, backups), flags, inits, delays,
                                 []() -> QCoro::Task<int> { throw std::runtime_error("preferences unreadable"); }));
        ASSERT_TRUE(waitForStartup(shell));
        EXPECT_EQ(inits, 1);
        // The failed read must not turn into some made-up number such as 0: no delay is applied,
        // and the tasks still reach their end.
        EXPECT_TRUE(delays.isEmpty());
    }
    // Fresh flags, because the ones of the block above already say that the vault was initialised
    // and this shell would skip the step under test.
    RunFlags flags;
    int backups = 0;
    ShellDependencies deps = plainDependencies(router, flags, backups);
    deps.startup.vaultStartupInitDone = &flags.vaultStartupInitDone;
    deps.startup.initVault = []() -> QCoro::Task<void> { throw std::runtime_error("master key row unreadable"); };
    AppShell shell(std::move(deps));
    bool finished = false;
    QObject::connect(&shell, &AppShell::startupTasksFinished, [&finished] { finished = true; });
    // The finished signal is expected not to come, so the flag serves as the point to wait for. It
    // becomes true even though the initialisation throws.
    ASSERT_TRUE(QTest::qWaitFor([&] { return flags.vaultStartupInitDone.value(); }, 30000));
    // An absence cannot be waited for, so ten rounds of events give the tasks the opportunity to
    // carry on wrongly before the check.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(finished);
    QStringList messages;
    for (const LogRecord& record : log.recordsOf(QStringLiteral("tallyra.app.shell")))
        messages << record.message;
    // The capture spans both shells. The single record belongs to the first one, which reached the
    // timer step; the second stopped at the vault and added none.
    EXPECT_EQ(messages.filter(QStringLiteral("template sync timer not started")).size(), 1);
}

TEST(AppShellTest, AFailingBackupIsSwallowedAndTheTasksCarryOn)
{
    Router router;
    RunFlags flags;
    ShellDependencies deps;
    deps.router = &router;
    deps.startup.catchupDialogShown = &flags.catchupDialogShown;
    deps.startup.autoBackupRunInSession = &flags.autoBackupRunInSession;
    deps.startup.autoBackup = []() -> QCoro::Task<void> { throw std::runtime_error("disk full"); };
    AppShell shell(std::move(deps));
    EXPECT_TRUE(waitForStartup(shell));
    // A failed attempt still counts as this run's backup: the flag is set, whatever the outcome.
    EXPECT_TRUE(flags.autoBackupRunInSession.value());
}

TEST(AppShellTest, RailFollowsTheLocationAndItsTapsReplaceIt)
{
    Router router;
    RunFlags flags;
    int backups = 0;
    AppShell shell(plainDependencies(router, flags, backups));
    shell.resize(1000, 700);
    shell.show();
    NavSidebar* rail = shell.sidebar();

    // The rail's id and the route differ here: "services" leads to /master-fee, and the selection
    // below must map that path back to the same item.
    QTest::mouseClick(rail->itemButton(QStringLiteral("services")), Qt::LeftButton);
    EXPECT_EQ(router.location(), QStringLiteral("/master-fee"));
    EXPECT_TRUE(rail->itemButton(QStringLiteral("services"))->isSelected());
    EXPECT_FALSE(rail->itemButton(QStringLiteral("clients"))->isSelected());

    // A path below a section selects the section's item. Clicking the item that is already
    // selected is not ignored: it replaces /settings/backup with /settings.
    router.go(QStringLiteral("/settings/backup"));
    EXPECT_TRUE(rail->itemButton(QStringLiteral("settings"))->isSelected());
    QTest::mouseClick(rail->itemButton(QStringLiteral("settings")), Qt::LeftButton);
    EXPECT_EQ(router.location(), QStringLiteral("/settings"));

    EXPECT_EQ(locationForSidebarId(QStringLiteral("templates")), QStringLiteral("/templates"));
    // An unknown id gives no location, rather than an empty path or a default page.
    EXPECT_EQ(locationForSidebarId(QStringLiteral("nope")), std::nullopt);
}

TEST(AppShellTest, EscapeGoesBackOnlyFromAChildPageAndCtrlKOpensOnePalette)
{
    Router router;
    RunFlags flags;
    int backups = 0;
    QList<ClientIdentity> clients = {ClientIdentity{.id = 9, .businessName = QStringLiteral("Ana")}};
    ShellDependencies deps = plainDependencies(router, flags, backups);
    int loads = 0;
    // Counts the reads as well as answering them. Both captures are references, so every copy of
    // the ports made by the frame's factory below shares the same counter and list.
    deps.loadClients = [&clients, &loads]() -> QCoro::Task<QList<ClientIdentity>> {
        ++loads;
        co_return clients;
    };
    QWidget window;
    window.resize(1000, 700);
    auto* frame = new RouterFrame(router, [deps] { return deps; }, PageContext{}, &window);
    frame->resize(1000, 700);
    window.show();
    // The keys below go to QApplication::focusWidget(), which is null without an active window, so
    // activation has to succeed first.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    AppShell* shell = frame->shell();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->isReady(); }, 30000));
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);

    // Focus inside a page that goes comes back to the shell, so the keys keep working.
    auto* field = new QLineEdit;
    shell->setPage(field);
    field->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), field);
    // Replaces the page that holds the focused field. Without a new focus widget inside the shell
    // the next key press would have no receiver.
    router.go(QStringLiteral("/clients/9?tab=datos"));
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_TRUE(shell->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // Escape drops the last segment together with the query: /clients/9?tab=datos becomes
    // /clients. From there, as from /settings further down, it has nowhere to go and the location
    // stays.
    EXPECT_EQ(router.location(), QStringLiteral("/clients"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(router.location(), QStringLiteral("/clients"));
    router.go(QStringLiteral("/settings"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(router.location(), QStringLiteral("/settings"));

    // Keys without an action change nothing.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::ControlModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Slash);
    EXPECT_EQ(shell->palette(), nullptr);

    // Only exactly Ctrl or Meta with K opens it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(shell->palette(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->palette() != nullptr; }, 30000));
    CommandPalette* palette = shell->palette();
    // Eight is seven fixed entries plus the one client, and the client comes last, at index 7.
    ASSERT_TRUE(QTest::qWaitFor([&] { return palette->visible().size() == 8; }, 30000));
    EXPECT_EQ(palette->visible().title(7), QStringLiteral("Ana"));
    // Asking again while a palette is open keeps the same object and starts no second read.
    shell->openCommandPalette();
    QCoreApplication::processEvents();
    EXPECT_EQ(shell->palette(), palette);
    EXPECT_EQ(loads, 1);
    palette->reject();

    // The clients are loaded anew each time the palette opens.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A closed palette disappears with its deferred deletion, which the line above delivers by
    // hand. Until then palette() may still return the old one, and the waits for a new palette
    // would succeed too early.
    ASSERT_EQ(shell->palette(), nullptr);
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_TRUE(shell->isAncestorOf(QApplication::focusWidget()));
    // Also from inside a text field of the page, which would take Ctrl+K for itself.
    auto* search = new QLineEdit(QStringLiteral("texto"));
    shell->setPage(search);
    search->setFocus();
    // On some platforms QLineEdit binds Ctrl+K to deleting up to the end of the line. With the
    // cursor at 0 that would empty the field, so finding "texto" intact later proves that the key
    // never reached it.
    search->setCursorPosition(0);
    ASSERT_EQ(QApplication::focusWidget(), search);
    QTest::keyClick(search, Qt::Key_K, Qt::MetaModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->palette() != nullptr; }, 30000));
    // No change watcher was given to this shell, so the second opening reads again and the counter
    // goes from 1 to 2.
    EXPECT_TRUE(QTest::qWaitFor([&] { return loads == 2 && shell->palette()->visible().size() == 8; }, 30000));
    shell->palette()->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    search->setFocus();
    QTest::keyClick(search, Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->palette() != nullptr; }, 30000));
    EXPECT_EQ(search->text(), QStringLiteral("texto"));
    shell->palette()->reject();
    // "/" and Ctrl+N reach the field as usual.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    search->setFocus();
    // Position 5 is the end of "texto", so the slash typed next gives "texto/".
    search->setCursorPosition(5);
    QTest::keyClick(search, Qt::Key_Slash);
    EXPECT_EQ(search->text(), QStringLiteral("texto/"));
}

// A page that deletes the widget holding the focus (a reload rebuilding its content) does not
// leave the window deaf: the focus comes back to the page and Ctrl+K answers.
TEST(AppShellTest, FocusLostWithAWidgetOfThePageComesBackToThePage)
{
    Router router;
    RunFlags flags;
    int backups = 0;
    ShellDependencies deps = plainDependencies(router, flags, backups);
    deps.loadClients = []() -> QCoro::Task<QList<ClientIdentity>> { co_return QList<ClientIdentity>{}; };
    QWidget window;
    window.resize(1000, 700);
    auto* frame = new RouterFrame(router, [deps] { return deps; }, PageContext{}, &window);
    frame->resize(1000, 700);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    AppShell* shell = frame->shell();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->isReady(); }, 30000));

    auto* page = new QWidget;
    auto* button = new QLineEdit(page);
    shell->setPage(page);
    button->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), button);
    // Deleting the focused widget leaves the application without a focus widget for a moment; the
    // wait below allows the focus to return in a later turn of the event loop.
    delete button;
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() != nullptr; }, 30000));
    // Either the page itself or something inside it may take the focus. Landing elsewhere in the
    // shell would not do.
    EXPECT_TRUE(page->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == page);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shell->palette() != nullptr; }, 30000));
}

// The palette's clients are read and prepared when first needed and again only after a change to
// them, not at each opening; a change while the palette is open reaches the results shown, and a
// read that failed is tried again at the next opening.
TEST(AppShellTest, ThePalettesClientsAreReadOnceAndAgainOnlyAfterTheyChange)
{
    Router router;
    RunFlags flags;
    int backups = 0;
    ShellDependencies deps = plainDependencies(router, flags, backups);
    QList<ClientIdentity> clients = {ClientIdentity{.id = 9, .businessName = QStringLiteral("Ana")}};
    int loads = 0;
    bool failing = false;
    // Reads the list and the failure switch at the time of each call, so the test steers later
    // reads by changing its locals. The co_return makes this a real coroutine: here the exception
    // is stored in the task and surfaces where the task is awaited.
    deps.loadClients = [&]() -> QCoro::Task<QList<ClientIdentity>> {
        ++loads;
        if (failing)
            throw std::runtime_error("database locked");
        co_return QList<ClientIdentity>(clients);
    };
    std::function<void()> changed;
    // Keeps the shell's callback so that the test can announce a change whenever it likes. The
    // context object is ignored because the callback is not called after the shell has gone.
    deps.watchClients = [&changed](QObject*, std::function<void()> onChange) { changed = std::move(onChange); };
    ScopedLogCapture capture;
    QWidget window;
    window.resize(1000, 700);
    // The window owns the shell and is declared after everything the ports refer to, so the shell
    // is destroyed first.
    auto* shell = new AppShell(std::move(deps), &window);
    window.show();
    // The shell has to register its callback before anyone opens the palette; calling an empty
    // std::function would throw.
    ASSERT_TRUE(changed);
    // Closes any open palette, delivers its pending deletion and opens a new one. Without the
    // middle step the old palette could still be in place and no new one would be made.
    const auto reopen = [&] {
        if (shell->palette())
            shell->palette()->reject();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        shell->openCommandPalette();
        return QTest::qWaitFor([&] { return shell->palette() != nullptr; }, 30000);
    };
    // Fetches the palette on each call, since reopening replaces the object and a kept pointer
    // would dangle.
    const auto titles = [&] {
        QStringList shown;
        for (qsizetype i = 0; i < shell->palette()->visible().size(); ++i)
            shown << shell->palette()->visible().title(i);
        return shown;
    };

    // Before the palette is used a change reads nothing.
    changed();
    QCoreApplication::processEvents();
    EXPECT_EQ(loads, 0);
    ASSERT_TRUE(reopen());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->palette()->visible().size() == 8; }, 30000));
    EXPECT_EQ(loads, 1);
    ASSERT_TRUE(reopen());
    EXPECT_EQ(loads, 1) << "opened again without a change, the clients are not read again";
    // Checked without waiting: the clients read earlier are there as soon as the palette opens.
    EXPECT_EQ(shell->palette()->visible().size(), 8);

    // A client added while the palette is open shows in the results of the typed text.
    QTest::keyClicks(shell->palette()->searchField(), QStringLiteral("bru"));
    // Neither a fixed entry nor "Ana" matches "bru", so whatever appears next can only come from
    // the new read.
    EXPECT_TRUE(titles().isEmpty());
    clients.append(ClientIdentity{.id = 10, .businessName = QStringLiteral("Bruno")});
    changed();
    EXPECT_TRUE(QTest::qWaitFor([&] { return titles() == QStringList{QStringLiteral("Bruno")}; }, 30000));
    EXPECT_EQ(loads, 2);
    ASSERT_TRUE(reopen());
    // The change was already dealt with while the palette was open, so this opening reads nothing.
    // The next line counts seven fixed entries and two clients.
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(shell->palette()->visible().size(), 9);

    // A failed read leaves the fixed entries, and the next opening reads again.
    failing = true;
    changed();
    // The list falls from 9 to 7: clients from the earlier read are dropped when a newer read
    // fails, not shown as if they were current.
    ASSERT_TRUE(QTest::qWaitFor([&] { return loads == 3 && shell->palette()->visible().size() == 7; }, 30000));
    failing = false;
    ASSERT_TRUE(reopen());
    // No change was announced since the failure, so this fourth read comes from the opening alone.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shell->palette()->visible().size() == 9; }, 30000));
    EXPECT_EQ(loads, 4);
}

// Ctrl+K opens the palette at once with its screens, however long the register takes to read: the
// clients join the open palette when they are ready, filtered by what was typed meanwhile.
TEST(AppShellTest, ThePaletteOpensAtOnceAndTheClientsJoinItOnceRead)
{
    Router router;
    RunFlags flags;
    int backups = 0;
    ShellDependencies deps = plainDependencies(router, flags, backups);
    // A plain object used as a gate: its name change is the signal that lets the read finish, so
    // the test decides how long the register takes.
    QObject read;
    deps.loadClients = [&read]() -> QCoro::Task<QList<ClientIdentity>> {
        co_await qCoro(&read, &QObject::objectNameChanged);
        co_return QList<ClientIdentity>{{.id = 9, .businessName = QStringLiteral("Ana")},
                                        {.id = 10, .businessName = QStringLiteral("Bruno")}};
    };
    QWidget window;
    window.resize(1000, 700);
    auto* frame = new RouterFrame(router, [deps] { return deps; }, PageContext{}, &window);
    frame->resize(1000, 700);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    AppShell* shell = frame->shell();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->isReady() && QApplication::focusWidget(); }, 30000));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_K, Qt::ControlModifier);
    // Fetched right after the key press with no wait in between; a palette that opened only after
    // the read would still be null here.
    CommandPalette* palette = shell->palette();
    ASSERT_NE(palette, nullptr) << "the palette waits for the clients";
    EXPECT_TRUE(palette->isVisible());
    EXPECT_EQ(palette->visible().size(), 7);
    EXPECT_TRUE(palette->searchField()->hasFocus());
    QTest::keyClicks(palette->searchField(), QStringLiteral("ana"));
    // None of the seven fixed entries matches "ana", so the list is empty until the clients
    // arrive.
    EXPECT_EQ(palette->visible().size(), 0);

    // The signal is emitted only when the name really changes, here from empty to "read". The
    // suspended read then returns both clients, and the typed text lets through "Ana" but not
    // "Bruno".
    read.setObjectName(QStringLiteral("read"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return palette->visible().size() == 1; }, 30000));
    EXPECT_EQ(palette->visible().title(0), QStringLiteral("Ana"));
    EXPECT_EQ(palette->searchField()->text(), QStringLiteral("ana"));
}

TEST(AppShellTest, AFailingClientListGivesThePaletteItsFixedEntriesOnly)
{
    Router router;
    RunFlags flags;
    int backups = 0;
    ShellDependencies deps = plainDependencies(router, flags, backups);
    // Another ordinary function that throws at the call, before any task exists.
    deps.loadClients = []() -> QCoro::Task<QList<ClientIdentity>> { throw std::runtime_error("database locked"); };
    ScopedLogCapture capture;
    QWidget window;
    auto* shell = new AppShell(std::move(deps), &window);
    window.show();
    shell->openCommandPalette();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->palette() != nullptr; }, 30000));
    EXPECT_EQ(shell->palette()->visible().size(), 7);
    shell->palette()->reject();
    const QList<LogRecord> records = capture.recordsOf(QStringLiteral("tallyra.screen_write"));
    // Stops the test here if nothing was logged, because last() on an empty list is not allowed.
    ASSERT_FALSE(records.isEmpty());
    EXPECT_TRUE(records.last().message.contains(QStringLiteral("database locked"))) << records.last().message.toStdString();
}

TEST(AppShellTest, TheCollapsedRailIsRememberedInThePreferences)
{
    // Outlives both provider containers below, so the second one opens the data that the first one
    // wrote.
    test::TempHome home;
    {
        Providers providers(overridesFor(home));
        Router router;
        AppShell shell(ShellDependencies::from(providers, router));
        bool finished = false;
        QObject::connect(&shell, &AppShell::startupTasksFinished, [&finished] { finished = true; });
        shell.resize(1000, 700);
        shell.show();
        NavSidebarCollapsedNotifier& notifier = providers.settings().navSidebarCollapsed();
        // The notifier holds no value until the stored preference has been read. Clicking before
        // that would test the initial state rather than the loaded one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return notifier.value().has_value(); }, 30000));
        EXPECT_FALSE(shell.sidebar()->isCollapsed());
        EXPECT_EQ(shell.sidebar()->width(), NavSidebar::expandedWidth);

        // With no animation the rail reaches its final width within the click, so the widths can
        // be checked on the next lines.
        shell.sidebar()->setAnimationDuration(0);
        QTest::mouseClick(shell.sidebar()->collapseButton(), Qt::LeftButton);
        EXPECT_TRUE(shell.sidebar()->isCollapsed());
        EXPECT_EQ(shell.sidebar()->width(), NavSidebar::collapsedWidth);
        EXPECT_TRUE(shell.sidebar()->isCompact());
        EXPECT_EQ(shell.sidebar()->collapseButton()->accessibleName(), QStringLiteral("Expandir menú"));
        // Asks the repository for the stored value instead of the notifier, which could already
        // show a choice that has not been written.
        auto stored = [&providers] {
            return test::runTask(internals(providers.settings())
                                     .appPreferencesRepository()
                                     ->getNavSidebarCollapsed(providers.database()));
        };
        // The click does not wait for the write, so the stored value is polled until it turns
        // true.
        ASSERT_TRUE(QTest::qWaitFor(stored, test::kPatienceMs));
        // The real automatic backup of this first run ends before the container goes.
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 30000));
        // The shell's first run wrote the automatic backup through the real service.
        EXPECT_EQ(QDir(home.productDir() + QStringLiteral("/backups/auto")).entryList(QDir::Files).size(), 1);
    }
    // The next run shows it collapsed as soon as the preference has loaded.
    Providers providers(overridesFor(home));
    Router router;
    AppShell shell(ShellDependencies::from(providers, router));
    shell.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return providers.settings().navSidebarCollapsed().value().has_value(); }, 30000));
    EXPECT_TRUE(shell.sidebar()->isCollapsed());
    EXPECT_EQ(shell.sidebar()->width(), NavSidebar::collapsedWidth);
    // A compact rail has no room for labels, so the tooltip carries the item's name.
    EXPECT_FALSE(shell.sidebar()->itemButton(QStringLiteral("clients"))->toolTip().isEmpty());
}

TEST(AppShellTest, TheRailLaysItselfOutForItsWidthNotForTheFlag)
{
    NavSidebar rail(shellSidebarSections(), shellSidebarFooter());
    rail.resize(200, 600);
    rail.show();
    EXPECT_FALSE(rail.isCompact());
    EXPECT_EQ(rail.collapseButton()->accessibleName(), QStringLiteral("Colapsar menú"));
    EXPECT_EQ(rail.searchButton()->accessibleName(), QStringLiteral("Buscar — Ctrl + K"));
    EXPECT_TRUE(rail.searchButton()->toolTip().isEmpty());

    // Mid-animation widths: the labels go below 160 while the flag still says expanded.
    rail.setRailWidth(160);
    // The limit itself still counts as wide: 160 keeps the labels and 159 drops them.
    EXPECT_FALSE(rail.isCompact());
    rail.setRailWidth(159);
    EXPECT_TRUE(rail.isCompact());
    EXPECT_FALSE(rail.isCollapsed());
    // The button's name follows the width as well: it offers to expand although isCollapsed() is
    // still false.
    EXPECT_EQ(rail.collapseButton()->accessibleName(), QStringLiteral("Expandir menú"));
    EXPECT_EQ(rail.searchButton()->toolTip(), QStringLiteral("Buscar — Ctrl K"));
    EXPECT_EQ(rail.itemButton(QStringLiteral("reports"))->toolTip(), QStringLiteral("Reportes"));

    // With animations off the width changes at once.
    rail.setAnimationDuration(0);
    rail.setCollapsed(true);
    EXPECT_EQ(rail.width(), NavSidebar::collapsedWidth);
    rail.setCollapsed(false);
    EXPECT_EQ(rail.width(), NavSidebar::expandedWidth);
    EXPECT_FALSE(rail.isCompact());
}

// The rail's right edge shows the translucent hairline laid over the rail, as Qt draws the two one
// over the other. The theme in place is used as it is: applying one here would restyle the
// application for the tests that follow.
TEST(AppShellTest, TheRailsEdgeShowsTheHairlineOverTheRail)
{
    const BrivantTokens tokens = Theme::current().tokens();
    // With an opaque hairline the colour beneath would not matter, and the comparison could not
    // tell a blended line from a plain one.
    ASSERT_LT(tokens.hairline.alpha(), 255);
    NavSidebar rail(shellSidebarSections(), shellSidebarFooter());
    rail.resize(NavSidebar::expandedWidth, 900);
    const QImage picture = rail.grab().toImage();

    QImage drawn(1, 1, QImage::Format_ARGB32_Premultiplied);
    // Starts from the window colour and lays the other two on it in painting order, so Qt's own
    // blending gives the expected value and no formula is repeated here.
    drawn.fill(rail.palette().color(QPalette::Window));
    {
        QPainter painter(&drawn);
        painter.fillRect(0, 0, 1, 1, tokens.surfaceSunken);
        painter.fillRect(0, 0, 1, 1, tokens.hairline);
    }
    const QColor expected = drawn.pixelColor(0, 0);
    const QColor edge = picture.pixelColor(picture.width() - 1, picture.height() / 2);
    // The neighbouring pixel must differ; otherwise a rail without a visible line could pass.
    EXPECT_NE(edge, picture.pixelColor(picture.width() - 2, picture.height() / 2));
    // One step per channel is allowed for rounding, as the rail and this single pixel may be
    // blended along different paths.
    EXPECT_LE(std::abs(edge.red() - expected.red()), 1);
    EXPECT_LE(std::abs(edge.green() - expected.green()), 1);
    EXPECT_LE(std::abs(edge.blue() - expected.blue()), 1);
}

#include "app_shell_test.moc"
