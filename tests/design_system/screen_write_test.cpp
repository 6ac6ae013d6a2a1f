/*
 * Drives runScreenWrite, runScreenWriteFor and runScreenRead through success, failure and a screen
 * that dies midway, then checks the buttons, the busy callback, the error display and the log. A
 * Gate suspends a write in the middle, so a test can look at the screen before calling release().
 * The wrapper keep() awaits the task under test and moves its result into an optional, which stays
 * empty until the task is done. QCoro tasks start as soon as they are created, so each run has
 * already reached its first real suspension when the call returns.
 */
#include "design_test_support.h"

#include "design_system/feedback/feedback_dialog.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/feedback/start_inside.h"
#include "design_system/feedback/snack_bar.h"
#include "core/error.h"
#include "shared/logging/scoped_log_capture.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include <coroutine>
#include <stdexcept>

namespace tallyra {
namespace {

// The type's name is part of what is tested: the log and the error dialog are expected to show
// "DiskFull: " before the message.
TALLYRA_DECLARE_ERROR(DiskFull, Error)

// Holds the write until the test lets it finish.
class Gate {
public:
    // await_ready() is false, so co_await suspends even when release() was called earlier; a
    // release with nobody waiting is not remembered.
    struct Awaiter {
        Gate* gate;
        bool await_ready() const noexcept { return false; }
        // There is room for one waiter. A second wait() before release() would overwrite the first
        // handle, and that coroutine would never resume.
        void await_suspend(std::coroutine_handle<> handle) { gate->m_waiter = handle; }
        void await_resume() const noexcept {}
    };
    Awaiter wait() { return Awaiter{this}; }
    void release()
    {
        // The handle is taken out before resuming, so a second release() does nothing and a
        // coroutine that waits again while being resumed can store its new handle. The coroutine
        // runs inside this call, up to its next suspension or its end.
        if (auto waiter = std::exchange(m_waiter, {}))
            waiter.resume();
    }

private:
    // Not owned: the gate resumes the coroutine but never destroys it. A null handle means nobody
    // is waiting.
    std::coroutine_handle<> m_waiter;
};

// Counts a write only after the gate has opened and the failure branch was not taken, so *writes
// stays 0 for a failed write. Both pointers are used after the suspension and must outlive the
// task.
QCoro::Task<void> gatedWrite(Gate* gate, bool fail, int* writes)
{
    co_await gate->wait();
    if (fail)
        throw DiskFull(QStringLiteral("database or disk is full"));
    ++*writes;
}

QCoro::Task<int> gatedValue(Gate* gate)
{
    co_await gate->wait();
    co_return 42;
}

// Takes the task by value so that it lives in this coroutine's frame while it is awaited. T cannot
// be void, because the result goes into std::optional<T>; out must stay valid until the task ends.
template <typename T>
QCoro::Task<void> keep(QCoro::Task<T> task, std::optional<T>* out)
{
    out->emplace(co_await std::move(task));
}

// The window is a direct member and the widgets are its descendants, so destroying a Screen
// deletes them as well. It has to be declared first, since the initialisers below it use its
// address.
struct Screen {
    QWidget window;
    QWidget* screen = new QWidget(&window);
    QPushButton* save = new QPushButton(QStringLiteral("Guardar"), screen);
    QPushButton* cancel = new QPushButton(QStringLiteral("Cancelar"), screen);
    // Disabled before a write starts, to tell "restore the earlier state" apart from "enable every
    // button".
    QPushButton* alreadyOff = new QPushButton(QStringLiteral("Otro"), screen);
    QLabel* error = new QLabel(screen);
    SnackBarHost* host = nullptr;
    // The values onBusy was called with, in order: {true} during a write and {true, false} once
    // the screen is given back.
    QList<bool> busy;

    Screen()
    {
        // The manual timer fires only when told to, so a snack bar cannot time out between the
        // write and the check.
        host = SnackBarHost::install(&window, std::make_unique<test::ManualOneShotTimer>(), nullptr);
        alreadyOff->setEnabled(false);
        error->setText(QStringLiteral("error anterior"));
        window.show();
    }

    // Fills in the label, the buttons and the callback whatever the display is, so a test can also
    // check that the display not chosen stayed untouched.
    ScreenWrite write(WriteErrorDisplay display)
    {
        ScreenWrite w;
        w.context = QStringLiteral("TestScreen.save");
        w.errorText = QStringLiteral("No se pudo guardar.");
        w.display = display;
        w.errorLabel = error;
        w.buttons = {save, cancel, alreadyOff};
        // Captures this, so the request must not report to a Screen that has been destroyed; the
        // test that destroys one puts its own callback here.
        w.onBusy = [this](bool on) { busy.append(on); };
        return w;
    }

    // An empty string stands for "no snack bar is showing".
    QString snackText() const
    {
        SnackBar* bar = host->current();
        return bar ? bar->findChild<QLabel*>(QStringLiteral("snackBarMessage"))->text() : QString();
    }
};

TEST(ScreenWrite, ButtonsAreOffDuringTheAwaitAndTheOutcomeIsShownOnlyOnFailure)
{
    struct Case {
        const char* name;
        bool fail;
        WriteErrorDisplay display;
    };
    const Case cases[] = {
        {"success", false, WriteErrorDisplay::snackBar},
        {"failure in a snack bar", true, WriteErrorDisplay::snackBar},
        {"failure in the error line", true, WriteErrorDisplay::errorLabel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::applyTheme(Brightness::light);
        Screen s;
        ScopedLogCapture log;
        Gate gate;
        int writes = 0;
        std::optional<bool> outcome;
        // Runs up to the gate before it returns, so the checks below see the screen in the middle
        // of the write without an event loop.
        auto task = runScreenWrite(s.screen, s.write(c.display), gatedWrite(&gate, c.fail, &writes));
        auto kept = keep(std::move(task), &outcome);

        EXPECT_FALSE(s.save->isEnabled());
        EXPECT_FALSE(s.cancel->isEnabled());
        EXPECT_EQ(s.busy, QList<bool>{true});
        if (c.display == WriteErrorDisplay::errorLabel) {
            // The label still held the text of an earlier failure, so starting a new write has to
            // hide it.
            EXPECT_TRUE(s.error->isHidden());
        }
        EXPECT_FALSE(outcome.has_value());

        // The write, the clean-up and keep() finish inside this call, which is why the outcome can
        // be checked on the next line.
        gate.release();
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(*outcome, !c.fail);
        EXPECT_TRUE(s.save->isEnabled());
        EXPECT_TRUE(s.cancel->isEnabled());
        EXPECT_FALSE(s.alreadyOff->isEnabled()) << "a button that was off stays off";
        EXPECT_EQ(s.busy, (QList<bool>{true, false}));
        EXPECT_EQ(writes, c.fail ? 0 : 1);

        const QList<LogRecord> records = log.recordsOf(QStringLiteral("tallyra.screen_write"));
        if (!c.fail) {
            EXPECT_TRUE(records.isEmpty());
            EXPECT_TRUE(s.snackText().isEmpty());
            continue;
        }
        // An assertion rather than an expectation: records[0] below must exist.
        ASSERT_EQ(records.size(), 1);
        EXPECT_EQ(records[0].level, LogLevel::warning);
        EXPECT_TRUE(records[0].message.contains(QStringLiteral("TestScreen.save")));
        EXPECT_TRUE(records[0].message.contains(QStringLiteral("DiskFull: database or disk is full")));
        EXPECT_EQ(records[0].errorText(), QStringLiteral("DiskFull: database or disk is full"));
        if (c.display == WriteErrorDisplay::snackBar) {
            EXPECT_EQ(s.snackText(), QStringLiteral("No se pudo guardar."));
        } else {
            EXPECT_FALSE(s.error->isHidden());
            EXPECT_EQ(s.error->text(), QStringLiteral("No se pudo guardar."));
            EXPECT_TRUE(s.snackText().isEmpty());
        }
    }
}

// errorTextFor may give a text for a particular error; an empty one falls back to errorText. The
// runtime_error therefore shows "No se pudo guardar.", while the ArgumentError shows its own "El
// nombre ya existe.".
TEST(ScreenWrite, AFailureTextForAKnownErrorAndAnyExceptionTypeIsLogged)
{
    test::applyTheme(Brightness::light);
    Screen s;
    ScopedLogCapture log;
    ScreenWrite write = s.write(WriteErrorDisplay::callback);
    QString shown;
    write.onError = [&shown](const QString& text) { shown = text; };
    write.errorTextFor = [](const std::exception_ptr& e) {
        try {
            // An exception_ptr cannot be inspected directly; rethrowing it lets the catch clauses
            // choose by type.
            std::rethrow_exception(e);
        } catch (const ArgumentError& a) {
            return a.message();
        } catch (...) {
            return QString();
        }
    };
    auto failing = []() -> QCoro::Task<void> {
        throw std::runtime_error("bad_alloc somewhere");
        // Never reached, but it makes the lambda a coroutine. Without it the exception would
        // escape from failing() itself instead of being stored in the task.
        co_return;
    };
    auto task = failing();
    std::optional<bool> outcome;
    // The request is passed without std::move because the second run below uses it again.
    auto kept = keep(runScreenWrite(s.screen, write, std::move(task)), &outcome);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(*outcome);
    EXPECT_EQ(shown, QStringLiteral("No se pudo guardar."));
    const auto records = log.recordsOf(QStringLiteral("tallyra.screen_write"));
    ASSERT_EQ(records.size(), 1);
    EXPECT_TRUE(records[0].message.contains(QStringLiteral("runtime_error")));
    EXPECT_TRUE(records[0].message.contains(QStringLiteral("bad_alloc somewhere")));

    auto refused = []() -> QCoro::Task<void> {
        throw ArgumentError(QStringLiteral("El nombre ya existe."));
        co_return;
    };
    auto second = refused();
    auto kept2 = keep(runScreenWrite(s.screen, write, std::move(second)), &outcome);
    EXPECT_EQ(shown, QStringLiteral("El nombre ya existe."));
}

TEST(ScreenWrite, AScreenDestroyedDuringTheAwaitIsNotTouchedAndTheFailureIsStillLogged)
{
    const std::pair<bool, WriteErrorDisplay> cases[] = {
        {false, WriteErrorDisplay::errorLabel},
        {true, WriteErrorDisplay::errorLabel},
        {true, WriteErrorDisplay::errorDialog}, // no dialog over a window that is gone
    };
    for (const auto& [fail, display] : cases) {
        SCOPED_TRACE(fail ? (display == WriteErrorDisplay::errorDialog ? "failure, dialog" : "failure") : "success");
        test::applyTheme(Brightness::light);
        // On the heap, so that it can be destroyed while the write is suspended.
        auto s = std::make_unique<Screen>();
        ScopedLogCapture log;
        Gate gate;
        int writes = 0;
        std::optional<bool> outcome;
        ScreenWrite write = s->write(display);
        bool touched = false;
        // Replaces the callback that appends to the Screen's own list. Only a call with false
        // counts, because onBusy(true) rightly comes before the screen is destroyed.
        write.onBusy = [&touched](bool on) {
            if (!on)
                touched = true;
        };
        auto task = runScreenWrite(s->screen, std::move(write), gatedWrite(&gate, fail, &writes));
        auto kept = keep(std::move(task), &outcome);
        // The order matters: the screen must be gone before the gate opens, so that the write ends
        // with nothing left to report to.
        s.reset();
        gate.release();
        ASSERT_TRUE(outcome.has_value());
        // False even when the write itself succeeded; here the result tells the caller whether it
        // may continue with the screen, not just whether the data was written.
        EXPECT_FALSE(*outcome) << "the caller must not go on with a dead screen";
        EXPECT_FALSE(touched);
        EXPECT_EQ(log.recordsOf(QStringLiteral("tallyra.screen_write")).size(), fail ? 1 : 0);
    }
}

// A weighty write (a backup, a restore) reports its failure in the error dialog: the screen
// stays busy until the user has closed it, and the cause is in the log before that.
TEST(ScreenWrite, AnErrorDialogIsWaitedForBeforeTheScreenIsGivenBack)
{
    test::applyTheme(Brightness::light);
    Screen s;
    ScopedLogCapture log;
    Gate gate;
    ScreenWrite write = s.write(WriteErrorDisplay::errorDialog);
    write.errorTitle = QStringLiteral("No se pudo guardar");
    write.errorTextFor = [](const std::exception_ptr& e) { return exceptionText(e); };
    // Two levels: the outer optional says whether the run has finished, the inner one whether the
    // write gave a value. A failed run ends as an engaged outer optional holding an empty inner
    // one.
    std::optional<std::optional<int>> outcome;
    // The gate comes as a parameter, which is copied into the coroutine frame; a capture would
    // stay in the lambda object and depend on its lifetime.
    auto failing = [](Gate* g) -> QCoro::Task<int> {
        co_await g->wait();
        throw DiskFull(QStringLiteral("database or disk is full"));
    };
    auto task = failing(&gate);
    auto kept = keep(runScreenWriteFor(s.screen, std::move(write), std::move(task)), &outcome);
    EXPECT_EQ(s.window.findChild<FeedbackDialog*>(), nullptr);
    gate.release();

    auto* dialog = s.window.findChild<FeedbackDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    const auto text = [dialog](const char* name) { return dialog->findChild<QLabel*>(QString::fromLatin1(name))->text(); };
    EXPECT_EQ(text("feedbackDialogTitle"), QStringLiteral("No se pudo guardar"));
    EXPECT_EQ(text("feedbackDialogMessage"), QStringLiteral("DiskFull: database or disk is full"));
    EXPECT_EQ(log.recordsOf(QStringLiteral("tallyra.screen_write")).size(), 1);
    EXPECT_FALSE(outcome.has_value());
    EXPECT_FALSE(s.save->isEnabled()) << "still busy while the dialog is open";
    EXPECT_EQ(s.busy, QList<bool>{true});
    EXPECT_TRUE(s.snackText().isEmpty());

    dialog->findChild<QPushButton*>(QStringLiteral("feedbackDialogAccept"))->click();
    // Lets events pending after the click be handled before the outcome is checked.
    QCoreApplication::processEvents();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(outcome->has_value());
    EXPECT_TRUE(s.save->isEnabled());
    EXPECT_EQ(s.busy, (QList<bool>{true, false}));
    EXPECT_EQ(log.recordsOf(QStringLiteral("tallyra.screen_write")).size(), 1) << "logged once";
}

TEST(ScreenWrite, AWriteWithAResultGivesItOnlyWhenItSucceeded)
{
    test::applyTheme(Brightness::light);
    Screen s;
    Gate gate;
    std::optional<std::optional<int>> outcome;
    auto task = runScreenWriteFor(s.screen, s.write(WriteErrorDisplay::snackBar), gatedValue(&gate));
    auto kept = keep(std::move(task), &outcome);
    EXPECT_FALSE(s.save->isEnabled());
    gate.release();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(*outcome, std::optional<int>(42));
    EXPECT_TRUE(s.save->isEnabled());
}

// Never suspends, so a read built on it is complete as soon as it has been started.
QCoro::Task<int> readValue(bool fail)
{
    if (fail)
        throw DiskFull(QStringLiteral("database or disk is full"));
    co_return 7;
}

QCoro::Task<void> readNothing(bool fail)
{
    if (fail)
        throw std::runtime_error("socket closed");
    co_return;
}

TEST(ScreenRead, AFailedReadGivesItsCauseAndLogsItOnceAtTheLevelAsked)
{
    const LogLevel previous = Logger::rootLevel();
    // The level is process-wide. It is lowered so that the case logged at fine is not filtered
    // out, and the previous level is put back at the end.
    Logger::setRootLevel(LogLevel::finest);
    struct Case {
        const char* name;
        bool fail;
        LogLevel level;
    };
    const Case cases[] = {
        {"read succeeds", false, LogLevel::warning},
        {"read fails, warned", true, LogLevel::warning},
        {"read fails, the screen shows it", true, LogLevel::fine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedLogCapture log;
        std::optional<ScreenRead<int>> value;
        auto valueRead = runScreenRead(QStringLiteral("TestScreen.load"), readValue(c.fail), c.level);
        auto keptValue = keep(std::move(valueRead), &value);
        // A read without a result uses std::monostate as its value, so success still shows as an
        // engaged optional.
        std::optional<ScreenRead<std::monostate>> nothing;
        auto plainRead = runScreenRead(QStringLiteral("TestScreen.refresh"), readNothing(c.fail), c.level);
        auto keptNothing = keep(std::move(plainRead), &nothing);
        ASSERT_TRUE(value.has_value());
        ASSERT_TRUE(nothing.has_value());
        EXPECT_EQ(value->value, c.fail ? std::nullopt : std::optional<int>(7));
        EXPECT_EQ(static_cast<bool>(value->failure), c.fail);
        EXPECT_EQ(static_cast<bool>(nothing->failure), c.fail);
        EXPECT_EQ(nothing->value.has_value(), !c.fail);
        const auto records = log.recordsOf(QStringLiteral("tallyra.screen_write"));
        if (!c.fail) {
            EXPECT_TRUE(records.isEmpty());
            continue;
        }
        // One record for each of the two failed reads, in the order they ran.
        ASSERT_EQ(records.size(), 2);
        EXPECT_EQ(records[0].level, c.level);
        EXPECT_TRUE(records[0].message.startsWith(QStringLiteral("TestScreen.load failed: DiskFull")))
            << records[0].message.toStdString();
        EXPECT_EQ(records[1].level, c.level);
        EXPECT_TRUE(records[1].message.contains(QStringLiteral("TestScreen.refresh failed: ")));
        EXPECT_TRUE(records[1].message.contains(QStringLiteral("socket closed")));
    }
    Logger::setRootLevel(previous);
}

TEST(ScreenRead, AStarterThatThrowsBeforeGivingItsTaskFailsTheReadInstead)
{
    ScopedLogCapture log;
    // Not a coroutine: it throws while the caller asks it for its task.
    std::function<QCoro::Task<int>()> starter = []() -> QCoro::Task<int> { throw std::runtime_error("no reader"); };
    std::optional<ScreenRead<int>> read;
    // startInside moves the call of the starter into a task. Calling starter() here directly would
    // throw while the argument is evaluated, before runScreenRead could catch or log anything.
    auto reading = runScreenRead(QStringLiteral("TestScreen.load"), startInside<int>(starter));
    auto kept = keep(std::move(reading), &read);
    ASSERT_TRUE(read.has_value());
    EXPECT_FALSE(read->value.has_value());
    EXPECT_TRUE(read->failure);
    const auto records = log.recordsOf(QStringLiteral("tallyra.screen_write"));
    ASSERT_EQ(records.size(), 1);
    EXPECT_TRUE(records[0].message.contains(QStringLiteral("no reader")));

    std::function<QCoro::Task<void>()> fine = []() -> QCoro::Task<void> { co_return; };
    std::optional<ScreenRead<std::monostate>> plain;
    auto plainReading = runScreenRead(QStringLiteral("TestScreen.refresh"), startInside<void>(fine));
    auto keptPlain = keep(std::move(plainReading), &plain);
    ASSERT_TRUE(plain.has_value());
    EXPECT_TRUE(plain->value.has_value());
}

} // namespace
} // namespace tallyra
